/*
 * Collects what an installation did, writes it as the sectioned text of the uninstall data file
 * and reads that text back. While installing, entries and section texts gather in the process-wide
 * UninstallRecords; WriteUninstallData then has BuildUninstallData lay them out, main entries
 * first without a header and the sections after them. LoadUninstallData reads the file and gives
 * it to ParseUninstallData, which walks the lines with one current section and drops malformed
 * rows instead of failing. Writer and parser must agree on section names, markers and separators,
 * so a change to one needs the same change in the other.
 */
#include "records/uninstall_data.h"

#include <array>

#include "records/csv_fields.h"
#include "records/file_bridge.h"
#include "core/text.h"
#include "records/utf8_text.h"

namespace rp {
namespace {


// Same order as Section after Main: sectionOf turns index k into enumerator k + 1, so
// "[Registry2]" at index 6 becomes 7. Reordering only one of the lists would send lines to the
// wrong parser.
constexpr std::array<std::string_view, 8> kSectionNames = {
    "[Strings]", "[AutoClose]", "[Associations]", "[Firewall]",
    "[INF]",     "[MSI]",       "[Registry2]",    "[ConditionalDelete]"};

// Pass masks given to the rules read from [AutoClose], and the uninstall flag of a deletion rule.
constexpr std::uint8_t kFirstUninstallPass = 0x2;
constexpr std::uint8_t kSecondUninstallPass = 0x4;
// Same bit as FileDeletion::WhenUninstalling; the two must stay equal.
constexpr std::uint8_t kDeleteWhenUninstalling = 0x8;

enum class Section { Main, Strings, AutoClose, Associations, Firewall, Inf, Msi, Registry2, ConditionalDelete };

void appendSection(std::string& out, std::string_view name, std::string_view content) {
  out += "\r\n\r\n";
  out += name;
  out += "\r\n";
  out += content;
}

// Lower case as the folder set compares: ASCII and the common European alphabets.
std::u16string lowerCase(std::u16string_view text) {
  // Uses no locale, so a folder gets the same key under every locale setting. Characters outside
  // these ranges keep their case and must match exactly.
  std::u16string out(text);
  for (char16_t& c : out) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = c + 32;
    else if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178)
      c = ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) ? ((c & 1) ? c + 1 : c) : (c | 1);
    else if (c == 0x178) c = 0xFF;
    else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) c = c + 32;
    else if (c >= 0x410 && c <= 0x42F) c = c + 32;
    else if (c >= 0x400 && c <= 0x40F) c = c + 80;
  }
  return out;
}

bool isTrimChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isTrimChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTrimChar(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && isTrimChar(s.back())) s.remove_suffix(1);
  return s;
}

// One line of the file: the raw text with its line end, and the trimmed text.
struct Line {
  // Must be a view into the parsed buffer itself: ParseUninstallData works out string offsets from
  // its address.
  std::string_view raw;
  std::string_view trimmed;
};

// A line ends at CR, LF, CR LF or LF CR.
std::vector<Line> splitLines(std::string_view bytes) {
  std::vector<Line> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      size_t end = i + 1;
      // Only the opposite character joins a line end, so "\r\n" ends one line but "\n\n" ends two.
      char pair = c == '\r' ? '\n' : '\r';
      if (end < bytes.size() && bytes[end] == pair) ++end;
      std::string_view raw = bytes.substr(start, end - start);
      lines.push_back({raw, trim(raw)});
      start = i = end;
    } else {
      ++i;
    }
  }
  // A last line without a line end still counts.
  if (start < bytes.size()) {
    std::string_view raw = bytes.substr(start);
    lines.push_back({raw, trim(raw)});
  }
  return lines;
}

std::optional<Section> sectionOf(std::string_view trimmed) {
  for (size_t k = 0; k < kSectionNames.size(); ++k)
    if (trimmed == kSectionNames[k]) return static_cast<Section>(k + 1);
  return std::nullopt;
}

bool startsWithOtherSection(std::string_view raw) {
  // Begins at 1 to leave out "[Strings]", which is plain text inside a string. As a prefix test it
  // also catches "[MSI] x", which ends the current string without changing the section.
  for (size_t k = 1; k < kSectionNames.size(); ++k)
    if (raw.substr(0, kSectionNames[k].size()) == kSectionNames[k]) return true;
  return false;
}

// Decimal number of the whole text (an optional sign, then digits); nullopt for anything else or
// a value beyond the 32-bit range.
std::optional<long long> parseDecimal(std::string_view s) {
  s = trim(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Ten digits are enough for 4294967295 and keep `v` far from overflow; a longer run is refused
  // even if it is all zeros.
  if (s.empty() || s.size() > 10) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > 0xFFFFFFFFLL) return std::nullopt;
  return negative ? -v : v;
}

// The number after "~" on a [Strings] line: its leading digits, 0 when there are none. Long
// digit runs saturate so they stay out of range.
long long stringNumber(std::string_view trimmed) {
  long long v = 0;
  for (size_t i = 1; i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9'; ++i) {
    v = v * 10 + (trimmed[i] - '0');
    if (v > 1000000) return v;
  }
  return v;
}

// Cuts at the first three separators and leaves the rest to the icon, further separators included.
// ".abc~!~Demo~!~open" is kept with an empty icon; ".abc~!~Demo" has no verb and is dropped.
void parseAssociation(std::string_view line, std::vector<FileAssociation>& out) {
  FileAssociation a;
  std::string* parts[3] = {&a.extension, &a.label, &a.verb};
  std::string_view rest = line;
  int cut = 0;
  for (; cut < 3; ++cut) {
    size_t p = rest.find("~!~");
    if (p == std::string_view::npos) break;
    *parts[cut] = std::string(rest.substr(0, p));
    rest.remove_prefix(p + 3);
  }
  if (cut < 3) *parts[cut] = std::string(rest);
  else a.icon = std::string(rest);
  if (a.extension.empty() || a.label.empty() || a.verb.empty()) return;
  out.push_back(std::move(a));
}

void parseAutoClose(std::string_view line, std::vector<AutoCloseRule>& out) {
  std::vector<std::string> f = splitCsvLine(line);
  if (f.size() != 4) return;
  AutoCloseRule r;
  r.windowClass = std::move(f[0]);
  r.windowTitle = std::move(f[1]);
  r.programName = std::move(f[2]);
  // A damaged action number becomes 255, which no closing action handles.
  std::optional<long long> action = parseDecimal(f[3]);
  r.action = static_cast<std::uint8_t>(action && *action >= 0 && *action <= 255 ? *action : 255);
  // The file does not store the pass, so it is derived from the action: rules that ask the user
  // (2) go to the second pass, all others to the first.
  r.option = r.action == 2 ? kSecondUninstallPass : kFirstUninstallPass;
  out.push_back(std::move(r));
}

void parseConditionalDelete(std::string_view line, std::vector<FileDeletion>& out) {
  std::vector<std::string> f = splitCsvLine(line);
  if (f.size() != 4) return;
  FileDeletion d;
  d.path = std::move(f[0]);
  // Damaged numbers read as 0: no condition, and flags that never delete.
  std::optional<long long> condition = parseDecimal(f[1]);
  d.condition = static_cast<std::int8_t>(condition && *condition >= -128 && *condition <= 127 ? *condition : 0);
  d.value = std::move(f[2]);
  std::optional<long long> flags = parseDecimal(f[3]);
  d.flags = static_cast<std::uint8_t>(flags && *flags >= 0 && *flags <= 255 ? *flags : 0);
  out.push_back(std::move(d));
}

}  // namespace

// ---- recording ---------------------------------------------------------------------------------

bool UninstallRecords::add(std::string_view name, UninstallEntryKind kind) {
  // Refuses names of up to three characters of any kind, so a drive root such as "C:\" never
  // becomes an entry.
  if (name.size() <= 3) return false;
  const char* marker = "";
  switch (kind) {
    case UninstallEntryKind::FolderEntry: {
      std::u16string key = lowerCase(fromNarrowPath(name));
      // Only folders are checked for repeats. The key is lower case, so "c:\demo" after "C:\Demo"
      // returns false and adds nothing.
      if (!recordedFolders_.insert(std::move(key)).second) return false;
      marker = "~";
      break;
    }
    case UninstallEntryKind::RegistryValueEntry: marker = "!"; break;
    case UninstallEntryKind::RegistryKeyEntry: marker = "^"; break;
    case UninstallEntryKind::RegistryKey64Entry: marker = "*"; break;
    default: break;
  }
  const std::size_t start = mainEntries_.size();
  mainEntries_ += marker;
  mainEntries_ += name;
  mainEntries_ += "\r\n";
  // Runs after the line is stored and gets it with marker and line end. The view points into
  // mainEntries_, so a hook that keeps the text must copy it before the next entry is added.
  if (onEntryAdded) onEntryAdded(std::string_view(mainEntries_).substr(start));
  return true;
}

bool UninstallRecords::add(std::u16string_view name, UninstallEntryKind kind) {
  return add(std::string_view(toNarrowPath(name)), kind);
}

void UninstallRecords::clearEntries() {
  // Text and folder set go together; a folder left in the set would be refused when it is recorded
  // again.
  mainEntries_.clear();
  recordedFolders_.clear();
}

void UninstallRecords::reset() {
  // `folder` and the onEntryAdded hook are not reset.
  clearEntries();
  autoCloseRules.clear();
  associationsText.clear();
  firewallText.clear();
  infText.clear();
  msiText.clear();
  registryText.clear();
  fileDeletions.clear();
  productHeading.clear();
}

// Replaces the section contents with those of a parsed file, leaving the main entries and the
// folder set alone. msiText ends up empty: data.msiLines is not carried over.
void UninstallRecords::restoreSections(const UninstallData& data) {
  autoCloseRules = data.autoCloseRules;
  // Emptied first because addAssociation appends.
  associationsText.clear();
  for (const FileAssociation& a : data.associations) addAssociation(a);
  firewallText.clear();
  // The parser trimmed the line ends, so they are put back here.
  for (const std::string& line : data.firewallLines) firewallText += line + "\r\n";
  infText.clear();
  for (const std::string& line : data.infLines) addInf(line);
  msiText.clear();
  registryText = data.registryText;
  fileDeletions = data.fileDeletions;
  productHeading = data.productHeading.value_or(std::u16string());
}

void UninstallRecords::addAssociation(const FileAssociation& a) {
  // Nothing is escaped, so the fields must not contain "~!~" themselves.
  associationsText += a.extension + "~!~" + a.label + "~!~" + a.verb + "~!~" + a.icon + "\r\n";
}

// The caller supplies the line end, unlike with addInf and addMsi.
void UninstallRecords::addFirewallLine(std::string_view line) { firewallText += line; }

void UninstallRecords::addInf(std::string_view infPath) {
  infText += infPath;
  infText += "\r\n";
}

void UninstallRecords::addMsi(std::string_view packagePath, int uiLevel) {
  msiText += '"';
  msiText += packagePath;
  msiText += "\",";
  msiText += std::to_string(uiLevel);
  msiText += "\r\n";
}

UninstallRecords& uninstallRecords() {
  static UninstallRecords records;
  return records;
}

bool AddUninstallEntry(std::string_view name, UninstallEntryKind kind) {
  return uninstallRecords().add(name, kind);
}

bool AddUninstallEntry(std::u16string_view name, UninstallEntryKind kind) {
  return uninstallRecords().add(name, kind);
}

// ---- writing -----------------------------------------------------------------------------------

std::string BuildUninstallData(const UninstallRecords& r, const LanguageTextSource& languageText) {
  // These need no header because the parser starts in the main section. "[Strings]" is written on
  // every call, the other sections only when they have content.
  std::string out = r.mainEntries();

  std::string strings;
  for (int number : kUninstallerStringNumbers) {
    strings += "~" + std::to_string(number) + "\r\n";
    // Without a source the number lines are still written, each with an empty text.
    if (languageText) strings += recordsUtf8(languageText(number));
    strings += "\r\n";
  }
  // The heading travels as one more numbered string, inside the 1 to 1000 that the parser accepts.
  strings += "~999\r\n";
  strings += recordsUtf8(r.productHeading);
  strings += "\r\n";
  appendSection(out, "[Strings]", strings);

  if (!r.autoCloseRules.empty()) {
    std::string s;
    for (const AutoCloseRule& rule : r.autoCloseRules)
      s += writeCsvLine({rule.windowClass, rule.windowTitle, rule.programName,
                         std::to_string(int(rule.action))}) + "\r\n";
    appendSection(out, "[AutoClose]", s);
  }
  if (!r.associationsText.empty()) appendSection(out, "[Associations]", r.associationsText);
  if (!r.firewallText.empty()) appendSection(out, "[Firewall]", r.firewallText);
  if (!r.infText.empty()) appendSection(out, "[INF]", r.infText);
  if (!r.msiText.empty()) appendSection(out, "[MSI]", r.msiText);
  if (!r.registryText.empty()) appendSection(out, "[Registry2]", recordsUtf8(r.registryText));

  std::string deletions;
  for (const FileDeletion& d : r.fileDeletions) {
    // Rules meant only for installing are left out: flags 12 (4 + 8) are written, flags 4 are not.
    if (!(d.flags & kDeleteWhenUninstalling)) continue;
    deletions += writeCsvLine({d.path, std::to_string(int(d.condition)), d.value, std::to_string(int(d.flags))}) +
                 "\r\n";
  }
  if (!deletions.empty()) appendSection(out, "[ConditionalDelete]", deletions);
  return out;
}

std::u16string uninstallDataPath(std::u16string_view folder) {
  return records_file::join(folder, kUninstallDataFileName);
}

bool WriteUninstallData(std::string* errorText) {
  UninstallRecords& r = uninstallRecords();
  std::string bytes = BuildUninstallData(r, recordsLanguageString);
  records_file::Result result = records_file::replaceAll(uninstallDataPath(r.folder), bytes);
  // Success empties the caller's text, so an old message cannot linger.
  if (errorText) *errorText = result.ok() ? std::string() : result.text;
  return result.ok();
}

// ---- reading -----------------------------------------------------------------------------------

UninstallEntryKind uninstallEntryKind(std::string_view line, std::string_view* name) {
  // The reverse of the markers that UninstallRecords::add puts in front; a line without one is a
  // file.
  UninstallEntryKind kind = UninstallEntryKind::FileEntry;
  if (!line.empty()) {
    switch (line[0]) {
      case '~': kind = UninstallEntryKind::FolderEntry; break;
      case '!': kind = UninstallEntryKind::RegistryValueEntry; break;
      case '^': kind = UninstallEntryKind::RegistryKeyEntry; break;
      case '*': kind = UninstallEntryKind::RegistryKey64Entry; break;
      default: break;
    }
  }
  // An empty line stays a file entry, so substr(1) is reached only when there is a marker to
  // remove.
  if (name) *name = kind == UninstallEntryKind::FileEntry ? line : line.substr(1);
  return kind;
}

UninstallData ParseUninstallData(std::string_view bytes) {
  UninstallData data;
  std::vector<Line> lines = splitLines(bytes);
  Section section = Section::Main;

  // [Strings]: the string being collected (0: none; lines are skipped up to the next "~").
  long long currentNumber = 0;
  // Offsets into `bytes` instead of collected lines, so that a string of several lines keeps its
  // inner line ends and blank lines exactly.
  size_t textStart = 0, textEnd = 0;
  bool collecting = false;
  auto finishString = [&]() {
    if (collecting) {
      // Removes the line end that the writer adds, and any other trailing blanks; leading blanks
      // stay. If a number occurs twice, the later text wins.
      std::string_view body = trimEnd(bytes.substr(textStart, textEnd - textStart));
      std::u16string value = utf8ToUtf16(body);
      if (currentNumber == kProductHeadingNumber) data.productHeading = std::move(value);
      else data.strings[static_cast<int>(currentNumber)] = std::move(value);
    }
    collecting = false;
    currentNumber = 0;
  };

  for (const Line& line : lines) {
    std::optional<Section> next = sectionOf(line.trimmed);
    if (section == Section::Strings && next == Section::Strings) next.reset();  // text inside a string
    if (next) {
      // Stores the last string before leaving the section, otherwise it would be lost.
      if (section == Section::Strings) finishString();
      section = *next;
      continue;
    }
    switch (section) {
      case Section::Main:
        // Blank lines are kept, among them the two that appendSection puts before the first
        // header, so readers of mainEntries must expect empty entries.
        data.mainEntries.emplace_back(line.trimmed);
        break;
      case Section::Strings: {
        bool tilde = !line.raw.empty() && line.raw[0] == '~';
        if (tilde || startsWithOtherSection(line.raw)) {
          finishString();
          if (tilde) {
            long long n = stringNumber(line.raw);
            // For any other number `collecting` stays false after finishString, and the text lines
            // that follow are skipped.
            if (n >= 1 && n <= 1000) {
              collecting = true;
              currentNumber = n;
              // Both offsets start just behind the number line, so a string without text lines is
              // stored as empty rather than missing.
              textStart = textEnd = static_cast<size_t>(line.raw.data() + line.raw.size() - bytes.data());
            }
          }
        } else if (collecting) {
          // Extends the text to the end of this line, line end included.
          textEnd = static_cast<size_t>(line.raw.data() + line.raw.size() - bytes.data());
        }
        break;
      }
      case Section::AutoClose: parseAutoClose(line.trimmed, data.autoCloseRules); break;
      case Section::Associations: parseAssociation(line.trimmed, data.associations); break;
      case Section::Firewall: if (!line.trimmed.empty()) data.firewallLines.emplace_back(line.trimmed); break;
      case Section::Inf: if (!line.trimmed.empty()) data.infLines.emplace_back(line.trimmed); break;
      case Section::Msi: if (!line.trimmed.empty()) data.msiLines.emplace_back(line.trimmed); break;
      case Section::Registry2:
        if (line.trimmed.empty()) break;
        data.registryText += utf8ToUtf16(line.trimmed);
        // Gives every entry a CR LF, whatever line end the file used.
        data.registryText += u"\r\n";
        break;
      case Section::ConditionalDelete: parseConditionalDelete(line.trimmed, data.fileDeletions); break;
    }
  }
  // Covers a file that ends inside "[Strings]", where no later header closes the last string.
  if (section == Section::Strings) finishString();
  return data;
}

std::optional<UninstallData> LoadUninstallData(std::u16string_view folder, UninstallDataLoadError* error) {
  std::string bytes;
  records_file::Result result = records_file::readAll(uninstallDataPath(folder), bytes);
  // Only a failed read gives no result; an empty file parses into empty data.
  if (!result.ok()) {
    if (error) *error = {result.code, result.text};
    return std::nullopt;
  }
  return ParseUninstallData(bytes);
}

}  // namespace rp
