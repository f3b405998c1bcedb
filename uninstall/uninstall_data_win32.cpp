/*
 * Turns the uninstall data text into lists and writes such lists back as text. Reading goes line
 * by line: a section header switches the target, lines before the first header are main entries,
 * and the texts of [Strings] are collected over several lines until the next marker or header.
 * Both directions have to agree on section names, separators and quoting, since what is written
 * here is meant to be read again.
 */
#include "uninstall/uninstall_data_win32.h"

#include <cstdlib>

#include "uninstall/uninstall_platform_win32.h"

namespace rp {
namespace {

// The position is the section number used by the switch in parseUninstallData(), so the order is
// fixed; a new section also needs the loop bound in sectionOf() raised.
const char* const kSections[] = {"[Strings]", "[AutoClose]", "[Associations]", "[Firewall]",
                                 "[INF]",     "[MSI]",       "[Registry2]",    "[ConditionalDelete]"};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      char next = i + 1 < text.size() ? text[i + 1] : 0;
      // Two different characters form one line end, two equal ones form two. "a\r\n\r\nb" gives
      // "a", an empty line and "b".
      if ((next == '\r' || next == '\n') && next != c) ++i;  // CR LF or LF CR
      continue;
    }
    line += c;
  }
  // A last line without a line end is kept; a final line end adds no empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The whole line has to match, letter case included.
int sectionOf(const std::string& trimmed) {
  for (int i = 0; i < 8; ++i)
    if (trimmed == kSections[i]) return i;
  return -1;
}

std::string trimEnd(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

// "~N" with N in 1..1000, else 0.
int stringNumber(const std::string& line) {
  if (line.size() < 2 || line[0] != '~') return 0;
  for (size_t i = 1; i < line.size(); ++i)
    if (line[i] < '0' || line[i] > '9') return 0;
  // At most five digits reach atoi, so it can't overflow: "~1000" gives 1000, "~1001" gives 0 and
  // "~00007" gives 7.
  if (line.size() > 6) return 0;
  int number = std::atoi(line.c_str() + 1);
  return number >= 1 && number <= 1000 ? number : 0;
}

}  // namespace

UninstallData parseUninstallData(const std::string& text) {
  UninstallData data;
  int section = -1;
  int currentString = 0;
  bool inStringText = false;
  std::string stringText;
  // Stores the text collected so far and resets the state; without an open string it only resets.
  // trimEnd() takes off the CR LF added after each line and any blank lines before the next
  // header. A number that occurs twice keeps its last text.
  auto finishString = [&] {
    if (inStringText && currentString) {
      std::wstring value = uninst::fromUtf8(trimEnd(stringText));
      if (currentString == 999) data.productHeading = value;
      else data.strings[currentString] = value;
    }
    inStringText = false;
    currentString = 0;
    stringText.clear();
  };
  for (const std::string& raw : splitLines(text)) {
    // Headers and fields use the trimmed line, while string texts take the raw one and so keep
    // their indentation.
    const std::string line = uninst::trim(raw);
    int switched = sectionOf(line);
    if (switched >= 0) {
      finishString();
      section = switched;
      continue;
    }
    switch (section) {
      case -1:
        data.mainEntries.push_back(line);
        break;
      case 0:  // [Strings]
        // The "~" has to be the very first character. A line that starts with it but holds no
        // valid number still ends the current string, and the lines after it are dropped until the
        // next valid marker.
        if (!raw.empty() && raw[0] == '~') {
          finishString();
          currentString = stringNumber(line);
          inStringText = currentString != 0;
        } else if (inStringText) {
          stringText += raw + "\r\n";
        }
        break;
      case 1: {  // [AutoClose]
        if (line.empty()) break;
        std::vector<std::string> fields = uninst::splitCommaFields(line);
        if (fields.size() != 4) break;
        AutoCloseRule rule{fields[0], fields[1], fields[2], static_cast<std::uint8_t>(std::atoi(fields[3].c_str())), 0};
        // The option isn't in the file; it is derived from the action again at each reading.
        rule.option = rule.action == AutoCloseAskUser ? AutoCloseUninstallSecond : AutoCloseUninstallFirst;
        data.autoClose.push_back(rule);
        break;
      }
      case 2: {  // [Associations]
        AssociationRecord record;
        std::string* parts[] = {&record.extension, &record.label, &record.verb, &record.icon};
        size_t start = 0;
        // Splits at "~!~", three characters long. The fourth part takes the rest of the line,
        // further separators included. With fewer separators the remaining parts stay empty, which
        // is accepted only for the icon.
        for (int i = 0; i < 4; ++i) {
          size_t separator = i < 3 ? line.find("~!~", start) : std::string::npos;
          *parts[i] = line.substr(start, separator == std::string::npos ? std::string::npos : separator - start);
          if (separator == std::string::npos) break;
          start = separator + 3;
        }
        if (!record.extension.empty() && !record.label.empty() && !record.verb.empty()) data.associations.push_back(record);
        break;
      }
      case 3: if (!line.empty()) data.firewall.push_back(line); break;
      case 4: if (!line.empty()) data.inf.push_back(line); break;
      case 5: if (!line.empty()) data.msi.push_back(line); break;
      case 6: if (!line.empty()) data.registry2 += line + "\r\n"; break;
      case 7: {
        if (line.empty()) break;
        std::vector<std::string> fields = uninst::splitCommaFields(line);
        // Lines without exactly four fields are ignored, so users of the list can rely on four.
        if (fields.size() == 4) data.conditionalDelete.push_back(fields);
        break;
      }
    }
  }
  // The last string has no header after it when the text ends within [Strings].
  finishString();
  return data;
}

std::string commaField(const std::string& field) {
  if (field.empty()) return "\"\"";
  // Besides commas and quotes, some other characters and blanks at either end call for quotes. An
  // empty field is written as "" so that it still counts as a field.
  bool quote = field.find_first_of(",\"\t\r\n;|") != std::string::npos || field[0] == ' ' || field[0] == '\'' ||
               field[0] == '#' || field.back() == ' ';
  if (!quote) return field;
  std::string out = "\"";
  for (char c : field) {
    // A quote inside the field is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string formatUninstallData(const UninstallData& data, const std::string& mainEntries) {
  // data.mainEntries isn't used; the caller passes the entries that remain as finished text.
  std::string out = mainEntries;
  out += "\r\n\r\n[Strings]\r\n";
  for (const auto& [number, text] : data.strings) out += "~" + std::to_string(number) + "\r\n" + uninst::toUtf8(text) + "\r\n";
  // The heading is stored apart from data.strings, so it is written separately, even when empty.
  out += "~999\r\n" + uninst::toUtf8(data.productHeading) + "\r\n";
  auto section = [&](const char* name, const std::string& body) {
    // An empty body leaves out the header too.
    if (!body.empty()) out += std::string("\r\n\r\n") + name + "\r\n" + body;
  };
  std::string body;
  for (const AutoCloseRule& rule : data.autoClose)
    body += commaField(rule.windowClass) + "," + commaField(rule.windowTitle) + "," + commaField(rule.programName) + "," +
            std::to_string(rule.action) + "\r\n";
  section("[AutoClose]", body);
  body.clear();
  for (const AssociationRecord& r : data.associations) body += r.extension + "~!~" + r.label + "~!~" + r.verb + "~!~" + r.icon + "\r\n";
  section("[Associations]", body);
  auto lines = [](const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& line : list) text += line + "\r\n";
    return text;
  };
  section("[Firewall]", lines(data.firewall));
  section("[INF]", lines(data.inf));
  section("[MSI]", lines(data.msi));
  // Extra line ends are cut two characters at a time until one CR LF is left, so blank lines don't
  // pile up at the end.
  std::string registry = data.registry2;
  while (registry.size() >= 4 && registry.compare(registry.size() - 4, 4, "\r\n\r\n") == 0) registry.resize(registry.size() - 2);
  // A text of blanks only would otherwise still write a header.
  if (uninst::trim(registry).empty()) registry.clear();
  section("[Registry2]", registry);
  body.clear();
  for (const auto& fields : data.conditionalDelete) {
    for (size_t i = 0; i < fields.size(); ++i) body += (i ? "," : "") + commaField(fields[i]);
    body += "\r\n";
  }
  section("[ConditionalDelete]", body);
  return out;
}

}  // namespace rp
