/*
 * Turns the registry entry text into lines, fields and typed entries, and converts data texts into
 * the bytes to be stored. For installation a caller splits the text with registryEntryLines and
 * hands each line to parseRegistryEntry; for removal registryUndoRecords does its own splitting
 * and picks the keys and values to take away. Both ways share the same field and number rules, so
 * a line is read alike in both. Nothing here touches the registry.
 */
#include "records/registry_entry_lines.h"

#include <algorithm>

namespace rp {
namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimBlanks(std::u16string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// The views point into `text`, which must outlive them. A final line end adds no empty line after
// it: "a\r\n" gives one line.
std::vector<std::u16string_view> registryEntryLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == u'\r' && start < text.size() && text[start] == u'\n') ++start;
  }
  return lines;
}

std::vector<std::u16string> registryEntryFields(std::u16string_view line) {
  std::vector<std::u16string> fields;
  if (trimBlanks(line).empty()) return fields;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    // The raw field: up to the next comma that is not inside double quotes.
    size_t start = i;
    bool quoted = false;
    // A doubled quote flips the state twice and so leaves it unchanged: `"a,""b""",1` splits only
    // at the last comma, and its first field becomes `a,"b"`.
    while (i < line.size() && (quoted || line[i] != u',')) {
      if (line[i] == u'"') quoted = !quoted;
      ++i;
    }
    std::u16string_view raw = trimBlanks(line.substr(start, i - start));
    if (raw.size() >= 2 && raw.front() == u'"' && raw.back() == u'"') raw = raw.substr(1, raw.size() - 2);
    std::u16string field;
    for (size_t k = 0; k < raw.size(); ++k) {
      field += raw[k];
      if (raw[k] == u'"' && k + 1 < raw.size() && raw[k + 1] == u'"') ++k;
    }
    fields.push_back(std::move(field));
    // Tested after the field is stored, so a trailing comma still gives a last empty field: "a,"
    // has two.
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

int64_t registryEntryNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  // Unsigned, because overflow then wraps instead of being undefined; the subtraction below turns
  // "-1" into all one bits, which reads as -1.
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + uint64_t(text[i] - u'0');
  return static_cast<int64_t>(negative ? 0 - value : value);
}

int registryEntryInteger(std::u16string_view text) {
  // Keeps the low 32 bits: "4294967297" reads as 1.
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(registryEntryNumber(text))));
}

RegistryEntry parseRegistryEntry(std::u16string_view line) {
  RegistryEntry entry;
  std::vector<std::u16string> fields = registryEntryFields(line);
  if (fields.empty()) return entry;
  if (fields.size() == 1) {
    entry.key = fields[0];
    // A line holding just `""` has one field but an empty key, so it is ignored.
    entry.action = entry.key.empty() ? RegistryEntryAction::Ignore : RegistryEntryAction::CreateKey;
    return entry;
  }
  if (fields.size() != 5) {
    entry.action = RegistryEntryAction::Illegal;
    return entry;
  }
  entry.key = fields[0];
  entry.valueName = fields[1];
  entry.type = static_cast<uint32_t>(registryEntryInteger(fields[2]));
  entry.data = fields[3];
  entry.operation = registryEntryInteger(fields[4]);
  switch (entry.operation) {
    case 1:
    case 3: entry.action = RegistryEntryAction::WriteValue; break;
    case 6: entry.action = RegistryEntryAction::WriteIfMissing; break;
    case 4:
    case 5: entry.action = RegistryEntryAction::DeleteValue; break;
    default: entry.action = RegistryEntryAction::Ignore; break;
  }
  return entry;
}

HexBytes decodeRegistryHex(std::u16string_view text) {
  std::u16string digits;
  for (char16_t c : text)
    if (!isBlank(c)) digits += c;
  HexBytes result;
  // Empty text passes this test and ends with `ok` true and no bytes, unlike text that cannot be
  // decoded.
  if (digits.size() % 2) return result;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int high = hexDigit(digits[i]), low = hexDigit(digits[i + 1]);
    if (high < 0 || low < 0) {
      result.bytes.clear();
      return result;
    }
    result.bytes += static_cast<char>(high * 16 + low);
  }
  result.ok = true;
  return result;
}

std::string registryEntryBytes(uint32_t type, std::u16string_view text) {
  std::string bytes;
  auto appendLittleEndian = [&](uint64_t value, int count) {
    // Lowest byte first; a count of 4 drops the upper half, so "-1" gives FF FF FF FF for type 4.
    for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  switch (type) {
    case 1:
    case 2:
      for (char16_t c : text) appendLittleEndian(c, 2);
      break;
    case 3: bytes = decodeRegistryHex(text).bytes; break;
    case 4: appendLittleEndian(static_cast<uint64_t>(registryEntryNumber(text)), 4); break;
    case 11: appendLittleEndian(static_cast<uint64_t>(registryEntryNumber(text)), 8); break;
    default: break;
  }
  return bytes;
}

RegistryUndo registryUndoRecords(std::u16string_view text) {
  RegistryUndo undo;
  for (std::u16string_view line : registryEntryLines(text)) {
    std::vector<std::u16string> fields = registryEntryFields(line);
    if (fields.size() == 1) {
      // Two backslashes mean a key below a root: "\HKLM\Software" counts, while a bare "\HKLM" is
      // never listed for removal.
      if (std::count(fields[0].begin(), fields[0].end(), u'\\') >= 2) undo.emptyKeys.push_back(fields[0]);
    } else if (fields.size() == 5) {
      const int operation = registryEntryInteger(fields[4]);
      // Not the same set as the install actions: operation 2 is ignored by parseRegistryEntry but
      // its value is removed here, while values of operations 1, 4 and 6 are not listed.
      if (operation == 2 || operation == 3 || operation == 5) undo.values.push_back({fields[0], fields[1]});
    }
  }
  return undo;
}

}  // namespace rp
