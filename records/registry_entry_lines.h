#pragma once
// The registry entry text of the configuration: one entry per line, applied by the install run
// and stored whole as "[Registry2]" for the uninstaller, which applies its records in reverse.
//
//   \HKLM\Software\Demo                                   (one field: the key)
//   \HKCU\Software\Demo,Name,1,%InstallDir%\demo.exe,1    (five: key, value, type, data, operation)
//
// Fields are split at commas; blanks before a field are skipped; a field in double quotes keeps
// its commas; each field is trimmed of blanks, loses its enclosing quotes, and a doubled quote in
// it becomes one. Portable: the install engine and the uninstaller do the registry work.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rp {

// The lines of the text; a line ends at CR, LF or CR LF. Empty lines are kept (they are ignored
// by the entry rules, not by the splitting).
std::vector<std::u16string_view> registryEntryLines(std::u16string_view text);

// The fields of one line; an empty or blank line gives no fields.
std::vector<std::u16string> registryEntryFields(std::u16string_view line);

// What one line asks for at installation time.
enum class RegistryEntryAction {
  Ignore,       // an empty line, or five fields with an operation the install run does not know
  CreateKey,    // one field
  WriteValue,   // operations 1 and 3
  WriteIfMissing,  // operation 6: only when the value does not exist yet
  DeleteValue,  // operations 4 and 5
  Illegal,      // any other number of fields
};

struct RegistryEntry {
  RegistryEntryAction action = RegistryEntryAction::Ignore;
  std::u16string key;        // full path with its root prefix ("\HKLM\...", "\HKAU\...")
  std::u16string valueName;
  uint32_t type = 0;         // the system's registry type number
  std::u16string data;       // the data text as configured
  int operation = 0;
};

RegistryEntry parseRegistryEntry(std::u16string_view line);

// Decimal text as the entry rules read it: blanks skipped, an optional sign, then digits up to
// the first other character (none: 0). Wraps like the system's 64-bit arithmetic.
int64_t registryEntryNumber(std::u16string_view text);
// Operation and type fields are read the same way.
int registryEntryInteger(std::u16string_view text);

// Binary data text: blanks removed, then pairs of hexadecimal digits. An odd count or a character
// that is not a hexadecimal digit leaves the text undecoded: `ok` false and no bytes.
struct HexBytes {
  bool ok = false;
  std::string bytes;
};
HexBytes decodeRegistryHex(std::u16string_view text);

// The bytes written for a value of `type` with data `text` (already expanded for type 1):
// types 1 and 2 the UTF-16 text without a terminating zero, 3 the decoded bytes, 4 four bytes,
// 11 eight bytes (little-endian), any other type no data.
std::string registryEntryBytes(uint32_t type, std::u16string_view text);

// At uninstallation: the one-field records (keys that go when empty) and the five-field records
// whose operation is 2, 3 or 5 (values that go).
struct RegistryUndo {
  std::vector<std::u16string> emptyKeys;  // in text order
  struct Value {
    std::u16string key, name;
  };
  std::vector<Value> values;              // in text order
};
RegistryUndo registryUndoRecords(std::u16string_view text);

}  // namespace rp
