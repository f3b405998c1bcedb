#pragma once
// The builder's model of a setup project: everything the project file can say, with the defaults
// applied, before it is turned into a payload. Texts are UTF-8 here (as in the project file); the
// payload assembly converts them to UTF-16, code page 1252 or the narrow path form as each stored
// field needs.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rp::builder {

// Where a project file is wrong: the file, the field (a JSON path such as "files[2].kind") and what
// is wrong with it.
struct ProjectError {
  std::string file;
  std::string field;
  std::string message;
  std::string text() const;  // "file: field: message"
};

// Six values: year, month (0 = no date), day, hour (-1 = no time), minute, second; UTC.
struct StampValue {
  std::int32_t year = 0, month = 0, day = 0, hour = -1, minute = 0, second = 0;
  bool operator==(const StampValue&) const = default;
};

// How the payload is coded.
struct CodingOptions {
  bool enciphered = false;                 // Blowfish (key below) instead of the checksum mask
  std::vector<std::uint8_t> key;           // 8 bytes; empty = derived from the project's contents
  bool compressed = true;                  // archive blocks deflated (flags 0x20)
  bool archiveInFile = false;              // the archive switch: read from the file's end
  bool stubChecksum = true;                // flags-high 0x1: the runtime checks its own headers
  bool uninstallerImage = true;            // ProductFlags2 0x20: uninstaller without the payload
  std::uint32_t blockSize = 1u << 20;      // bytes of record stream per archive block
  int compressionLevel = 9;                // zlib level 0..9
  int threads = 0;                         // block coding threads; 0 = one per core (max 8)
};

// FileKind values of the archive.
enum class FileKindValue : std::int32_t {
  Program = 0, Shared = 1, Font = 4, Startup = 5, System = 6, SystemComServer = 7,
  SystemTypeLibrary = 8, Versioned = 9, Driver = 10, MsiPackage = 11, ControlPanelApplet = 12,
};

struct ProjectFile {
  std::filesystem::path source;            // file on the build machine
  std::string name;                        // archive name (relative destination, "\" separated)
  FileKindValue kind = FileKindValue::Program;
  std::uint32_t flags = 0;                 // record flags (shortcuts, overwrite mode, ...)
  std::int32_t attributes = -1;            // -1: leave as written
  std::optional<StampValue> stamp;         // nothing: from the source file's last write time
  std::string info;                        // shortcut name, font face, version, applet name
  std::string icon;                        // only stored when a shortcut flag is set
  std::string arguments;                   // code page 1252
  std::string destination;                 // override; empty = none
  std::string workingFolder;               // or the applet's class identifier (kind 12)
  std::int32_t packageUiLevel = 2;         // kind 11 only
  std::string origin;                      // where the project file lists it ("files[0]", "folders[1]")
};

struct FileDeletionRule {
  std::string path;
  std::uint8_t condition = 0;
  std::string value;
  std::uint8_t flags = 0;
};

struct AssociationRecord {
  std::int32_t kind = 0;
  std::string extension, label, description, verb, verbText, command, language, icon;
};

struct ShortcutRecord {
  std::string target, name, icon, arguments, workingFolder, extraFolder;
  bool desktop = false, startMenu = false, startup = false, noUninstallEntries = false;
  std::uint8_t showMode = 0;  // 0 normal, 1 minimized, 2 maximized
};

struct UninstallValue {
  std::string name;
  std::uint8_t type = 1;
  std::string data;
};

struct AutoCloseRule {
  std::string windowClass, windowTitle, program;
  std::uint8_t action = 0, option = 1;
};

// One language: its name and a text per string number.
struct ProjectLanguage {
  std::string name;
  std::map<int, std::string> strings;
};

// Every configuration field, in the order the configuration stream stores them.
struct ProjectSettings {
  std::uint64_t productFlags = 0x4;        // flags (low word) and flags-high (high word)
  std::uint32_t productFlags2 = 0;
  std::uint8_t startMode = 0;
  std::string taskbarText, displayTitle;
  double titleSize = 1.0;
  std::int32_t progressPosition = 0;
  std::uint16_t statusPause = 0;
  std::uint8_t shortcutMode = 0;
  StampValue uninstallerStamp;
  std::string company, productName, description;
  std::uint8_t bitness = 0, sharedFolderBase = 0;
  std::string sharedPath, portableSharedPath, startMenuFolder, version = "1.0", installFolder;
  std::string registryKey, registryEntries;
  std::vector<std::uint8_t> registryMerge;
  std::int32_t bitmapSize = 0, stretchMode = 2;
  std::string greetingLink;
  std::vector<std::vector<std::uint8_t>> licences, readmes;
  std::string uninstallSubdir = "Uninstall", uninstallerName = "uninstall.exe", uninstallKey;
  std::string installFolderRegistryValue, headerText;
  std::uint8_t dialogTransition = 0;
  std::uint32_t titleColor = 0xFFFEF7;
  std::uint8_t titleShadow = 1, titlePosition = 1;
  std::string titleFont = "Cambria Bold Italic, Times New Roman Bold Italic";
  std::uint32_t topColor = 0x7F3F00, bottomColor = 0x000000;  // dark blue to black
  std::vector<std::uint8_t> backgroundBitmap;
  std::int32_t bitmapTpi = -1;
  std::uint8_t copyrightPos = 0;
  std::uint32_t copyrightColor = 0xFEFCEC;
  double copyrightSize = 1.0;
  std::string copyrightText,
      copyrightFont = "Calibri Bold Italic, Verdana Bold Italic, Arial Bold Italic";
  std::string masterKey, masterName, masterMinVersion;
  std::vector<std::uint8_t> startSound;
  std::string desktopFolder;
  std::vector<std::uint8_t> desktopFolderIcon;
  std::string preInstallBatch, postInstallBatch, exitBatch, uninstallBatch1, uninstallBatch2,
      upgradeBatch, reinstallBatch;
  std::uint32_t excludedSystems = 0;
  std::string endProgram, endFile1, endFile2;
  std::string startUrl, installUrl, newInstallUrl, upgradeUrl, downgradeUrl, reinstallUrl,
      uninstallUrl, linkUrl;
  std::string upgradeQuestionBelow, noDowngradeBelow, password, mustUninstallBelow, firewall,
      addToPath;
  std::uint64_t extraSpace = 0;
  std::array<std::uint32_t, 8> pageStyles{};  // greeting, language, licence, readme, destination,
                                              // start menu, progress, summary
  std::vector<std::uint8_t> uninstallerIcon;
  std::vector<FileDeletionRule> fileDeletions;
  std::vector<AssociationRecord> associations;
  std::vector<ShortcutRecord> shortcuts;
  std::string rootShortcutTarget, rootShortcutName, taskbarPinTarget, taskbarPinName;
  std::vector<UninstallValue> uninstallValues;
  std::string supportOffer;
  std::vector<std::uint8_t> productIcon;
  std::vector<AutoCloseRule> autoClose;
};

struct Project {
  std::filesystem::path file;              // the project file (for messages)
  std::filesystem::path baseFolder;        // relative paths in the project are taken from here
  std::string payloadVersion = "38.0";     // test projects may store another version text
  CodingOptions coding;
  ProjectSettings settings;
  std::vector<ProjectLanguage> languages;  // after parsing: at least English with every default
  std::vector<ProjectFile> files;          // in archive order
  std::optional<StampValue> defaultStamp;  // used for every file without its own stamp
};

}  // namespace rp::builder
