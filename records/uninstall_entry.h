#pragma once
// The uninstall registry entry: the product's subkey of
// "Software\Microsoft\Windows\CurrentVersion\Uninstall" (local machine, 32-bit view). It serves the
// system's list of installed programs and this program's uninstaller, which takes everything
// besides "Uninstall.DAT" from here.
//
// This header is portable: it describes what is written (UninstallEntry) and the exact list of
// value operations in their order (planUninstallEntry). records/uninstall_entry_win32.h writes and
// reads the registry.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "payload/configuration_record.h"  // UninstallValue

namespace rp {

inline constexpr const char16_t* kUninstallKeyPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* kUninstallEntryFailure =
    "Unable to save the uninstall information to the registry.  Uninstall will not work properly.\r\n\r\n";

// Everything the entry holds, gathered by the install run.
struct UninstallEntry {
  std::u16string keyName;          // uninstall key name (the /u: argument)
  std::u16string uninstallerPath;  // full path of the uninstaller in the uninstall folder
  std::u16string displayName;
  std::u16string installSource;    // full path of the running installer
  std::u16string publisher;
  bool installed64 = false;        // "Bitness"
  std::string displayVersion;      // ANSI
  std::string noDowngradeBelow;    // ANSI
  std::u16string displayIcon;      // "product.ico" in the uninstall folder when it was written
  std::u16string productRegistry;
  std::u16string productStartMenu;
  std::u16string sharedPath;
  std::string productFonts;
  std::uint32_t flags = 0;         // product flags with their run-time bits
  std::uint32_t flagsHigh = 0;
  std::uint32_t flags2 = 0;
  std::string uninstallBatch1;
  std::string uninstallBatch2;
  std::string sharedFiles;
  std::u16string uninstallSubdir;
  std::u16string addToPathSubfolder;
  std::uint32_t shortcutMode = 0;
  std::string notifyUrl;
  std::string supportOffer;
  std::u16string desktopFolder;
  std::uint64_t installedBytes = 0;
  // Background window.
  std::u16string displayTitle;
  std::uint32_t titleColor = 0;
  double titleSize = 1.0;
  std::uint32_t topColor = 0;
  std::uint32_t bottomColor = 0;
  bool monoColor = true;
  std::uint32_t titleShadow = 1;
  std::uint32_t titlePosition = 0;
  std::string titleFont;
  std::u16string taskbarText;
  std::u16string copyrightText;
  std::string copyrightFont;
  double copyrightSize = 0;
  std::uint32_t copyrightColor = 0;
  std::uint32_t copyrightPos = 0;
  bool bitmapPresent = false;      // background bitmap data configured
  std::int32_t bitmapSize = 0;
  std::int32_t bitmapTpi = -1;
  std::int32_t stretchMode = 0;
  // Configured values, their data not yet expanded.
  std::vector<UninstallValue> configuredValues;
  std::u16string installLocation;
  std::string installDate;         // "yyyymmdd"; empty: today
  // Full registry path of the configured install-folder value ("\HKLM\Software\X\Folder").
  std::string installFolderRegistryValue;
};

// Builds an UninstallEntry from the configuration record; the caller adds the run's facts
// (paths, fonts, shared files, size, run-time flags, icon).
UninstallEntry uninstallEntryFromConfiguration(const ConfigurationRecord& configuration);

// One operation on the entry's key, in writing order.
struct UninstallValueOperation {
  enum class Kind { WideText, ExpandableText, NarrowText, Number, Delete, Corrupt };
  Kind kind = Kind::Delete;
  std::u16string name;     // value name; for a configured full path, the path
  std::u16string wide;     // WideText, ExpandableText
  std::string narrow;      // NarrowText (ANSI)
  std::uint32_t number = 0;
  bool configured = false; // a configured value: its failure is reported
};

// The quoted uninstall command: "\"path\" /u:\"name\"" (quiet: "\"path\" /a /u:\"name\"").
std::u16string uninstallCommand(const UninstallEntry& entry, bool quiet);
// "#RRGGBB" for a COLORREF (0x00BBGGRR) and back ("#" optional); nullopt-like false on bad text.
std::string colourText(std::uint32_t colour);
bool parseColourText(const std::string& text, std::uint32_t& colour);

// The value operations in order, configured values included (expanded through `expand`, which may
// be empty); "InstallLocation" and "InstallDate" last.
std::vector<UninstallValueOperation> planUninstallEntry(
    const UninstallEntry& entry, const std::function<std::u16string(const std::u16string&)>& expand);

// What the uninstaller reads back.
struct UninstalledProduct {
  std::u16string displayName;      // the key name when empty
  std::u16string installLocation;
  std::uint32_t flags = 0, flagsHigh = 0, flags2 = 0;
  bool installed64 = false;
  // Background window values with the uninstaller's defaults for missing ones.
  std::u16string displayTitle;
  std::uint32_t titleColor = 0;    // default: the system's window-text colour
  double titleSize = 1.0;
  std::uint32_t topColor = 0;      // default: the system's window colour
  std::uint32_t bottomColor = 0;
  bool monoColor = true;
  std::uint32_t titleShadow = 1;
  std::uint32_t titlePosition = 0;
  std::string titleFont;
  std::u16string taskbarText = u"Setup";
  std::u16string copyrightText;
  std::string copyrightFont;
  double copyrightSize = 0;
  std::uint32_t copyrightColor = 0;
  std::uint32_t copyrightPos = 0;
  std::string displayVersion;
  std::u16string uninstallSubdir;
  std::u16string addToPathSubfolder;
  std::string productFonts;
  std::uint32_t shortcutMode = 0;
  std::string notifyUrl;
  std::u16string desktopFolder;
  std::int32_t bitmapSize = 0;
  std::int32_t bitmapTpi = -1;
  std::int32_t stretchMode = 0;
};

// Parses "ProductFlags" (signed 64-bit decimal) into the two words; false for bad text.
bool parseProductFlags(const std::string& text, std::uint32_t& flags, std::uint32_t& flagsHigh);

}  // namespace rp
