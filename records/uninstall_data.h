#pragma once
// "Uninstall.DAT": the record of everything an installation changed that the uninstaller undoes.
// The install engine appends entries to the process-wide UninstallRecords while it works; the
// file is written in one piece at the end. The uninstaller parses it back with
// ParseUninstallData and rewrites it with what it could not undo.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/language_source.h"
#include "payload/configuration_record.h"  // FileDeletion, FileAssociation, AutoCloseRule

namespace rp {

enum class UninstallEntryKind : int {
  FileEntry = 0,           // no marker
  FolderEntry = 1,         // "~"
  RegistryValueEntry = 2,  // "!"
  RegistryKeyEntry = 3,    // "^"
  RegistryKey64Entry = 4,  // "*"
};

// File name of the data file inside the uninstall folder.
inline constexpr const char16_t* kUninstallDataFileName = u"Uninstall.DAT";

// The language strings the uninstaller needs, in the order they are written to [Strings].
inline constexpr int kUninstallerStringNumbers[31] = {10, 15,  20,  30,  34,  35,  49,  53,
                                                      55, 56,  57,  58,  59,  65,  67,  68,
                                                      69, 70,  71,  74,  79,  80,  99,  100,
                                                      101, 104, 107, 108, 109, 110, 111};
inline constexpr int kProductHeadingNumber = 999;


struct UninstallData;

class UninstallRecords {
 public:
  // Appends one main entry line. `name` is in narrow path form (8-bit). Names of 3 characters
  // or fewer are refused; a folder already recorded (same decoded text ignoring case) is refused.
  bool add(std::string_view name, UninstallEntryKind kind);
  // Wide form: the name is converted to the narrow path form first.
  bool add(std::u16string_view name, UninstallEntryKind kind);

  const std::string& mainEntries() const { return mainEntries_; }
  // Called with each line added to the main entry list (marker, name, CR LF); the install run
  // keeps a journal of them on disk until "Uninstall.DAT" is whole.
  std::function<void(std::string_view line)> onEntryAdded;
  // Empties the main entry list and the recorded folder set (the sections stay).
  void clearEntries();
  // Empties everything, sections included.
  void reset();

  // Section sources, filled by the modules that own the items.
  std::vector<AutoCloseRule> autoCloseRules;  // written to [AutoClose] as they stand
  std::string associationsText;               // [Associations] lines
  std::string firewallText;                   // [Firewall] configuration lines
  std::string infText;                        // [INF] lines
  std::string msiText;                        // [MSI] lines
  std::u16string registryText;                // [Registry2], written as UTF-8
  std::vector<FileDeletion> fileDeletions;    // rules with flag 8 go to [ConditionalDelete]
  std::u16string productHeading;              // "~999" in [Strings]

  // The uninstaller's rewrite: puts the sections read from the file back as section sources
  // (AutoClose rules, associations, firewall and INF lines, registry text, deletion rules, product
  // heading). [MSI] starts empty: only the packages that could not be removed are written back.
  void restoreSections(const UninstallData& data);

  // Section helpers producing the exact line forms.
  void addAssociation(const FileAssociation& association);  // "%s~!~%s~!~%s~!~%s\r\n"
  void addFirewallLine(std::string_view configurationLine);  // copied with its own line end
  void addInf(std::string_view infPath);                     // narrow path form
  void addMsi(std::string_view packagePath, int uiLevel);    // "\"path\",level\r\n"

  // The folder that holds "Uninstall.DAT" (the install folder joined with the uninstall
  // subfolder); set by the run that owns the records. The [Strings] texts come from
  // recordsLanguageString.
  std::u16string folder;

 private:
  std::string mainEntries_;
  std::set<std::u16string> recordedFolders_;
};

// The process-wide instance.
UninstallRecords& uninstallRecords();

// Records one change for the uninstaller in the process-wide list; true when a line was added.
bool AddUninstallEntry(std::string_view name, UninstallEntryKind kind);
bool AddUninstallEntry(std::u16string_view name, UninstallEntryKind kind);
inline bool AddUninstallEntry(const char* name, UninstallEntryKind kind) {
  return AddUninstallEntry(std::string_view(name), kind);
}
inline bool AddUninstallEntry(const char16_t* name, UninstallEntryKind kind) {
  return AddUninstallEntry(std::u16string_view(name), kind);
}

// The whole file as bytes: the main entry list, then [Strings] and every other section with content.
std::string BuildUninstallData(const UninstallRecords& records, const LanguageTextSource& text);

// The path of "Uninstall.DAT" inside `folder`.
std::u16string uninstallDataPath(std::u16string_view folder);

// Writes the process-wide records to uninstallDataPath(folder), replacing any older file.
// On failure `errorText` receives the system's error text.
bool WriteUninstallData(std::string* errorText = nullptr);

// What the uninstaller reads back.
struct UninstallData {
  std::vector<std::string> mainEntries;  // trimmed lines in file order, empty lines included
  std::vector<FileAssociation> associations;
  std::vector<AutoCloseRule> autoCloseRules;  // option 0x4 for action 2, 0x2 for the others;
                                              // a damaged action number reads as 255 (no action)
  std::vector<std::string> firewallLines;
  std::vector<std::string> infLines;
  std::vector<std::string> msiLines;
  std::u16string registryText;  // the [Registry2] lines, each ended with CR LF
  std::vector<FileDeletion> fileDeletions;
  std::map<int, std::u16string> strings;  // language strings 1..1000 except 999
  std::optional<std::u16string> productHeading;
};

// Parses the file's bytes; never fails: damaged lines are skipped as the format's rules say.
UninstallData ParseUninstallData(std::string_view bytes);

// Splits a main entry line into its kind and its name (the marker removed).
UninstallEntryKind uninstallEntryKind(std::string_view line, std::string_view* name = nullptr);

// Reads and parses uninstallDataPath(folder). On failure returns nullopt with the file error code
// and its text.
struct UninstallDataLoadError {
  int code = 0;
  std::string text;
};
std::optional<UninstallData> LoadUninstallData(std::u16string_view folder,
                                               UninstallDataLoadError* error = nullptr);

}  // namespace rp
