#pragma once
// The configuration record: every setting of the payload's configuration stream, read once,
// front to back, right after the payload header and before anything is shown.
//
// Members are declared in stream order; the comment before each names its field number and the
// encoding it has in the stream. Text members:
//   std::u16string  UTF-16 text (counted texts unless marked otherwise, wide C texts)
//   std::string     narrow text (ANSI code page / Windows-1252, or the narrow path form for paths)
//                   or raw bytes (blocks, "raw bytes" counted texts)
// The writer (payload/configuration_writer.h) serialises exactly these members in the same order,
// so a record read back equals the record written (apart from the defaults the reader applies).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/language_tables.h"

namespace rp {

// ---- option bit sets ----------------------------------------------------------------------------

// 64-bit option set, the first field of the stream. The low word is "flags", the high word
// "flags-high". Both words are also stored under the uninstall key.
struct ProductFlags {
  std::uint32_t flags = 0;
  std::uint32_t flagsHigh = 0;

  bool has(std::uint32_t bit) const { return (flags & bit) != 0; }
  bool hasHigh(std::uint32_t bit) const { return (flagsHigh & bit) != 0; }
  std::uint64_t value() const { return (std::uint64_t(flagsHigh) << 32) | flags; }
  static ProductFlags fromValue(std::uint64_t v) {
    return ProductFlags{static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
  }
  friend bool operator==(const ProductFlags&, const ProductFlags&) = default;
};

// Bits of ProductFlags::flags.
namespace flags {
inline constexpr std::uint32_t kUninstallPreviousFirst = 0x1;     // previous version must be uninstalled first
inline constexpr std::uint32_t kUninstallerStartMenuShortcut = 0x2;
inline constexpr std::uint32_t kUninstallSupport = 0x4;
inline constexpr std::uint32_t kGreetingInAutomaticMode = 0x8;
inline constexpr std::uint32_t kAskBeforeRemovingFonts = 0x10;       // uninstaller: ask for each font
inline constexpr std::uint32_t kCompressedArchive = 0x20;         // archive blocks are deflated
inline constexpr std::uint32_t kAlwaysWriteInstallLog = 0x40;     // "Install.log" also after a successful install
inline constexpr std::uint32_t kChooseDestination = 0x80;         // destination page
inline constexpr std::uint32_t kSingleInstaller = 0x100;          // mutex "Ramparton TRS"
inline constexpr std::uint32_t kUninstallerAutomatic = 0x200;     // the uninstaller runs in automatic mode
inline constexpr std::uint32_t kDeleteInstallFolderTree = 0x400;  // the uninstaller deletes the whole tree
inline constexpr std::uint32_t kReplaceLockedAtRestart = 0x800;   // any locked file is replaced at restart
inline constexpr std::uint32_t kAddToPath = 0x1000;               // PATH addition (and its removal)
inline constexpr std::uint32_t kRestartRequired = 0x4000;         // run-time state: a restart is required
inline constexpr std::uint32_t kWriteBackgroundBitmap = 0x8000;   // "Installer Background.bmp"
inline constexpr std::uint32_t kRequiresMasterProduct = 0x10000;  // master product fields present
inline constexpr std::uint32_t kAskBeforeRemovingSharedFiles = 0x20000;  // uninstaller: count reached zero
inline constexpr std::uint32_t kVerifyWrittenFiles = 0x40000;
inline constexpr std::uint32_t kOverwriteReadOnly = 0x80000;
inline constexpr std::uint32_t kLogEveryFile = 0x100000;
inline constexpr std::uint32_t kCancelNotAllowed = 0x200000;   // the progress page's Cancel is greyed out
inline constexpr std::uint32_t kNoCompletionMessage = 0x400000;
inline constexpr std::uint32_t kHidePreInstallationBatch = 0x800000;
inline constexpr std::uint32_t kHidePostInstallationBatch = 0x1000000;
inline constexpr std::uint32_t kHideInstallationExitBatch = 0x2000000;
inline constexpr std::uint32_t kHideUninstallBatch1 = 0x4000000;
inline constexpr std::uint32_t kHideUninstallBatch2 = 0x8000000;
inline constexpr std::uint32_t kNoConfirmationQuestion = 0x10000000;
inline constexpr std::uint32_t kNoBackgroundWindow = 0x20000000;
inline constexpr std::uint32_t kConfirmDestination = 0x80000000u;
}  // namespace flags

// Bits of ProductFlags::flagsHigh.
namespace flags_high {
inline constexpr std::uint32_t kVerifyStubChecksum = 0x1;
inline constexpr std::uint32_t kUninstallerDesktopShortcut = 0x2;
inline constexpr std::uint32_t kChooseStartMenu = 0x4;
inline constexpr std::uint32_t kErrorBoxesInAutomaticMode = 0x8;
inline constexpr std::uint32_t kCompareVersions = 0x10;
inline constexpr std::uint32_t kNoNetworkInstallFolder = 0x20;
inline constexpr std::uint32_t kUninstallerShortcutInUninstallFolder = 0x40;
inline constexpr std::uint32_t kMaximisedBackground = 0x100;
inline constexpr std::uint32_t kAskRestartInAutomaticMode = 0x200;  // automatic runs still ask before a restart
inline constexpr std::uint32_t kSkipGreeting = 0x800;
inline constexpr std::uint32_t kAskBeforeUpgrade = 0x1000;
inline constexpr std::uint32_t kUninstallRestartRequired = 0x2000;  // run-time state of the uninstall run
inline constexpr std::uint32_t kWriteReadmeFiles = 0x4000;
inline constexpr std::uint32_t kWriteLicenceFiles = 0x8000;
inline constexpr std::uint32_t kHideFileNames = 0x20000;  // no file names in the progress window
inline constexpr std::uint32_t kGrantInstallFolderRights = 0x40000;
inline constexpr std::uint32_t kShowProgressWindow = 0x80000;
inline constexpr std::uint32_t kProgramIconsOnPages = 0x100000;  // pages and the progress page get the program's icons
inline constexpr std::uint32_t kWriteRestartMarker = 0x200000;  // "reboot.dat"
inline constexpr std::uint32_t kKeepInstallLog = 0x400000;      // the uninstaller keeps "Install.log"
inline constexpr std::uint32_t kNoRemovableInstallFolder = 0x800000;
inline constexpr std::uint32_t kNoUninstallWhenPortable = 0x1000000;
inline constexpr std::uint32_t kSummaryPage = 0x2000000;  // the install ends with the summary page
inline constexpr std::uint32_t kDesktopFolderDefaultsToProduct = 0x4000000;
inline constexpr std::uint32_t kInstallLogStartMenuShortcut = 0x8000000;
inline constexpr std::uint32_t kHideUpgradeBatch = 0x10000000;
inline constexpr std::uint32_t kHideReinstallBatch = 0x20000000;
inline constexpr std::uint32_t kGrantSharedFolderRights = 0x40000000;
}  // namespace flags_high

// The payload header's flag word (also stored under the uninstall key).
struct ProductFlags2 {
  std::uint32_t bits = 0;
  bool has(std::uint32_t bit) const { return (bits & bit) != 0; }
  void set(std::uint32_t bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); }
  friend bool operator==(const ProductFlags2&, const ProductFlags2&) = default;
};

namespace flags2 {
inline constexpr std::uint32_t kReinstallBatchSameVersionOnly = 0x1;
inline constexpr std::uint32_t kRestorePoint = 0x2;
inline constexpr std::uint32_t kUninstallerFromImage = 0x20;       // uninstaller = image without payload
inline constexpr std::uint32_t kNamedPreInstallationBatch = 0x40;
inline constexpr std::uint32_t kNamedPostInstallationBatch = 0x80;
inline constexpr std::uint32_t kNamedUpgradeBatch = 0x100;
inline constexpr std::uint32_t kNamedReinstallBatch = 0x200;
inline constexpr std::uint32_t kButtonPictures = 0x400;
inline constexpr std::uint32_t kNoStartMenuPageWhenPortable = 0x800;
inline constexpr std::uint32_t kEnciphered = 0x1000;               // cipher key present; blocks enciphered
inline constexpr std::uint32_t kRecordInstallFolderValue = 0x2000;
inline constexpr std::uint32_t kNoRegistryEntriesWhenPortable = 0x8000;  // with the product key (the merge file still runs)
inline constexpr std::uint32_t kAsciiInstallFolder = 0x10000;
inline constexpr std::uint32_t kNoAssociationsWhenPortable = 0x20000;
inline constexpr std::uint32_t kUninstallCompletionMessage = 0x40000;  // language strings 34 and 15
inline constexpr std::uint32_t kNoFirewallWhenPortable = 0x80000;
inline constexpr std::uint32_t kFinishProgramDirectly = 0x100000;  // not through the desktop user's shell
}  // namespace flags2

// Silent-mode adjustment applied right after field 1 when /silent was given.
inline constexpr std::uint32_t kSilentFlagsKeep = 0x7FFFFF7F;
inline constexpr std::uint32_t kSilentFlagsSet = 0x30600000;
inline constexpr std::uint32_t kSilentFlagsHighClear = 0x8121C;
inline constexpr std::uint32_t kSilentFlagsHighSet = 0x800;
inline ProductFlags silentAdjusted(ProductFlags f) {
  f.flags = (f.flags & kSilentFlagsKeep) | kSilentFlagsSet;
  f.flagsHigh = (f.flagsHigh & ~kSilentFlagsHighClear) | kSilentFlagsHighSet;
  return f;
}

// ---- small value types --------------------------------------------------------------------------

// Six signed 32-bit values as stored in the payload: year, month (0 = no date), day,
// hour (-1 = no time), minute, second. Used by the uninstaller time stamp and by file records.
struct PayloadTimestamp {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = -1;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  bool hasDate() const { return month != 0; }
  bool hasTime() const { return hour != -1; }
  friend bool operator==(const PayloadTimestamp&, const PayloadTimestamp&) = default;
};

// One conditional deletion rule (field 79; also "[ConditionalDelete]" of the uninstall data file).
struct FileDeletion {
  std::string path;            // C text, narrow path form; may hold path variables and wildcards
  std::int8_t condition = 0;   // raw 1: 0 or below none; 1..3 date =, >=, <=; 4..6 size =, >=, <=
  std::string value;           // C text: date or decimal byte count
  std::uint8_t flags = 0;      // raw 1: 1 at restart, 2 restart as fall-back, 4 install, 8 uninstall
  friend bool operator==(const FileDeletion&, const FileDeletion&) = default;
};
inline constexpr const char* kFileDeletionEndMarker = "~~THE END~~";
inline constexpr int kMaxFileDeletions = 1001;

// One file association (field 80; texts 8-bit except the language name).
struct FileAssociation {
  std::int32_t kind = 0;       // 1 default verb, 2 "Open With" only, other: verb without default
  std::string extension;
  std::string label;           // programmatic identifier; empty or "!..." see the association rules
  std::string description;
  std::string verb;
  std::string verbText;
  std::string command;         // narrow path form
  std::u16string language;     // wide C text; empty = every language
  std::string icon;            // narrow path form
  friend bool operator==(const FileAssociation&, const FileAssociation&) = default;
};

// One configured shortcut (field 81). The engine turns it into a ShortcutRequest with its
// expand-target switch set and its quiet switch clear.
struct ShortcutRecord {
  std::u16string target;       // counted text
  std::u16string name;         // counted text
  std::string icon;            // C text, narrow path form
  std::u16string arguments;    // counted text
  std::string workingFolder;   // C text, narrow path form
  std::uint8_t desktop = 0;
  std::uint8_t startMenu = 0;
  std::uint8_t startup = 0;
  std::string extraFolder;     // C text, narrow path form
  std::uint8_t showMode = 0;   // 0 normal, 1 minimised, 2 maximised
  std::uint8_t noUninstallEntries = 0;
  friend bool operator==(const ShortcutRecord&, const ShortcutRecord&) = default;
};

// One extra value of the uninstall registry entry (field 84).
struct UninstallValue {
  std::string name;            // C text
  std::uint8_t type = 0;       // raw 1
  std::u16string data;         // counted text
  friend bool operator==(const UninstallValue&, const UninstallValue&) = default;
};

// One AutoClose rule (field 87; 8-bit texts).
struct AutoCloseRule {
  std::string windowClass;     // empty = not tested; leading "*" = contains
  std::string windowTitle;
  std::string programName;
  std::uint8_t action = 0;     // 0 close, 1 quit, 2 ask the user, 3 end the process
  std::uint8_t option = 0;     // 0x1 before installing, 0x2 keep for the uninstaller
  friend bool operator==(const AutoCloseRule&, const AutoCloseRule&) = default;
};
inline constexpr const char* kAutoCloseEndMarker = "~~THE~END~~";
inline constexpr int kMaxAutoCloseRules = 1000;

// Page style numbers of field 77, in stream order.
enum class WizardPage : int { Greeting, Language, Licence, Readme, Destination, StartMenu, Progress, Summary };
inline constexpr int kWizardPageCount = 8;

// Limits of the stream.
inline constexpr int kMaxDocumentTexts = 20;      // licence and readme counts
inline constexpr int kMaxConfigurationList = 1000; // associations, shortcuts, extra uninstall values
inline constexpr int kMaxStatusPause = 9999;
inline constexpr std::uint32_t kConfigurationEndMarker = 0xD3E82B97u;

// ---- the record ---------------------------------------------------------------------------------

struct ConfigurationRecord {
  // 1, raw 8. After the silent-mode adjustment when /silent was given.
  ProductFlags productFlags;
  // 2, raw 1. 1: automatic mode on; 2: automatic mode off unless /silent; other: command line's choice.
  std::uint8_t startMode = 0;
  // 3, counted text. Background window caption.
  std::u16string TaskbarText;
  // 4, counted text. Title drawn on the background window.
  std::u16string DisplayTitle;
  // 5, raw 8 double.
  double TitleSize = 1.0;
  // 6, raw 4. Position code of the progress window.
  std::int32_t progressWindowPosition = 0;
  //    (background window created here, then the configuration checksum is tested: code 25)
  // 7, raw 2. Milliseconds; above 9,999 is code 19.
  std::uint16_t statusPause = 0;
  // 8, raw 1. 1: shortcuts and shell folders for all users.
  std::uint8_t ShortcutMode = 0;
  // 9, raw 24. Given to the uninstaller file when it is written.
  PayloadTimestamp uninstallerTimestamp;
  // 10, counted text. %CompanyName%.
  std::u16string Publisher;
  // 11, counted text. %ProductName%; replaced by the /n: override after reading.
  std::u16string DisplayName;
  // 12, counted text. Default: the product name. "<description>".
  std::u16string productDescription;
  // 13, raw 1. 0 any system, 1 64-bit installation, 2 32-bit-only installation.
  std::uint8_t Bitness = 0;
  // 14, raw 1. 1 all users' application data; 2 32-bit common files; 3 64-bit common files;
  //     other: common files matching Bitness.
  std::uint8_t sharedFolderBase = 0;
  // 15, counted text. Default: company name, or product name when that is empty.
  std::u16string SharedPath;
  // 16, counted text. Used instead of SharedPath in a portable installation.
  std::u16string portableSharedSubfolder;
  // 17, counted text. Relative to the programs folder; default: the product name.
  std::u16string ProductStartMenu;
  // 18, counted text, narrow. %Version% is its UTF-16 form.
  std::string DisplayVersion;
  // 19, counted text, as stored ("<os>", path variables, "<master>", "HKLM\..."/"HKCU\..." forms).
  std::u16string defaultInstallFolderText;
  //     The default install folder after the reading rules (product name when empty, "<os>" and
  //     path variables replaced, joined to the programs folder unless "<master>" or a registry form).
  std::u16string defaultInstallFolder;
  // 20, counted text. Product key below "Software\".
  std::u16string ProductRegistry;
  // 21, block holding UTF-16 text. Registry entries to create.
  std::u16string registryEntryText;
  // 22, counted text, raw bytes. Registry file to import.
  std::string registryMergeText;
  // 23, raw 4. 0..100, else code 39.
  std::int32_t BitmapSize = 0;
  // 24, raw 4.
  std::int32_t StretchMode = 2;
  // 25, word-counted text holding UTF-16. Address opened by the greeting page's link.
  std::u16string greetingLinkAddress;
  // 26, raw 4 count 0..20 (else code 24), then that many blocks. Empty blocks are kept.
  std::vector<std::string> licenceTexts;
  // 27, raw 4 count 0..20 (else code 26), then that many blocks.
  std::vector<std::string> readmeTexts;
  // 28, counted text. Uninstall data folder relative to the install folder.
  std::u16string UninstallSubdir;
  // 29, C text. Narrow file name of the uninstaller inside the uninstall data folder.
  std::string uninstallerFileName;
  // 30, counted text. Uninstall registry entry name and /u: argument; default: the product name.
  std::u16string uninstallKeyName;
  // 31, C text. Root prefix, key and value of the install-folder registry value.
  std::string installFolderRegistryValue;
  // 32, counted text. Wizard page header text (placeholders replaced after field 89).
  std::u16string headerText;
  // 33, raw 1.
  std::uint8_t dialogTransition = 0;
  // 34, raw 4 COLORREF.
  std::uint32_t TitleColor = 0xFFFEF7;
  // 35, raw 1.
  std::uint8_t TitleShadow = 1;
  // 36, raw 1. 0 none, 1..6 positions.
  std::uint8_t TitlePosition = 0;
  // 37, C text. Font face names separated by commas.
  std::string TitleFont;
  // 38, raw 4 COLORREF.
  std::uint32_t TopColor = 0xFFFFFFFFu;
  // 39, raw 4 COLORREF. MonoColor = (BottomColor == TopColor), set by the reader.
  std::uint32_t BottomColor = 0xFFFFFFFFu;
  bool MonoColor = false;
  // 40, raw 4 length n, then n bytes of bitmap file data and, only when n > 0, raw 4 BitmapTPI.
  std::string backgroundBitmap;
  std::int32_t BitmapTPI = -1;
  // 41, raw 1. 0: no copyright line and fields 42-45 absent.
  std::uint8_t CopyrightPos = 0;
  // 42, raw 4 (only when CopyrightPos != 0).
  std::uint32_t CopyrightColor = 0xFEFCEC;
  // 43, raw 8 double (only when CopyrightPos != 0).
  double CopyrightSize = 1.0;
  // 44, counted text (only when CopyrightPos != 0).
  std::u16string CopyrightText;
  // 45, counted text (only when CopyrightPos != 0).
  std::u16string CopyrightFont;
  // 46, three counted texts, present only when flags 0x10000 is set.
  std::u16string masterUninstallKeyName;   // default: the product name
  std::u16string masterDisplayName;        // default: the product name
  std::string masterMinimumVersion;        // narrow (Windows-1252)
  // 47, counted text, raw bytes. Wave data played at start.
  std::string startSound;
  // 48, counted text. Default: the product name when flags-high 0x4000000 is set.
  std::u16string DesktopFolder;
  // 49, block. Icon file data for the desktop folder.
  std::string desktopFolderIcon;
  // 50..56, counted texts, narrow. Batch texts.
  std::string preInstallationBatch;
  std::string postInstallationBatch;
  std::string installationExitBatch;
  std::string UninstallBatch1;
  std::string UninstallBatch2;
  std::string upgradeBatch;
  std::string reinstallBatch;
  // 57, raw 20. Read and not used.
  std::array<std::uint8_t, 20> reserved{};
  // 58, raw 4. System version bits on which the installation refuses to run.
  std::uint32_t excludedSystems = 0;
  // 59, raw 1. Non-zero: the archive is read from the executable file, not the mapped section.
  std::uint8_t archiveInFile = 0;
  // 60..62, counted texts.
  std::u16string endProgram;
  std::u16string endFile1;
  std::u16string endFile2;
  // 63..70, counted texts, narrow. Notification addresses.
  std::string startNotificationUrl;
  std::string installNotificationUrl;
  std::string newInstallationNotificationUrl;
  std::string upgradeNotificationUrl;
  std::string downgradeNotificationUrl;
  std::string reinstallNotificationUrl;
  std::string NotifyURL;
  std::string linkNotificationUrl;
  // 71, C text. Ask before upgrading an installed version below it.
  std::string upgradeQuestionLimit;
  // 72, byte-counted text, narrow.
  std::string NoDowngradeBelow;
  // 73, counted text. Password page when not empty.
  std::u16string installationPassword;
  // 74, counted text, narrow.
  std::string mustUninstallLimit;
  // 75, counted text, narrow. Firewall exception lines.
  std::string firewallText;
  // 76, counted text.
  std::u16string AddToPathSubfolder;
  // 77, raw 40: a 64-bit byte count, then eight 32-bit page styles 0..3 (WizardPage order).
  std::uint64_t extraSpace = 0;
  std::array<std::int32_t, kWizardPageCount> pageStyles{};
  // 78, block, present only when flags 0x4 is set.
  std::string uninstallerIcon;
  // 79, list until "~~THE END~~"; at most 1,001 entries (code 38).
  std::vector<FileDeletion> fileDeletions;
  // 80, raw 4 count 0..1,000 (else code 36), then the records.
  std::vector<FileAssociation> fileAssociations;
  // 81, raw 4 count 0..1,000 (else code 48), then the records.
  std::vector<ShortcutRecord> shortcuts;
  // 82, two counted texts. Shortcut at the root of a portable installation's drive.
  std::u16string rootShortcutTarget;
  std::u16string rootShortcutName;
  // 83, two wide C texts. Shortcut pinned to the taskbar.
  std::u16string taskbarPinTarget;
  std::u16string taskbarPinName;
  // 84, raw 4 count 0..1,000 (else code 37), then the entries.
  std::vector<UninstallValue> extraUninstallValues;
  // 85, word-counted text, narrow.
  std::string SupportOffer;
  // 86, block. Icon file data saved as "product.ico".
  std::string productIcon;
  // 87, list until "~~THE~END~~"; at most 1,000 entries (code 41).
  std::vector<AutoCloseRule> autoCloseRules;
  // 88: the language tables are read into LanguageTables (payload/language_tables.h).
  // 89, raw 4: end marker 0xD3E82B97, else code 32.
};

// The process-wide record (one owner: this module). Written by the start-up path before any reader.
ConfigurationRecord& configurationRecord();
// The process-wide header flag word, decoded from the payload header (bit 0x400 cleared after
// decoding on systems that do not qualify; other bits cleared by the Parts that own them).
ProductFlags2& productFlags2();

}  // namespace rp
