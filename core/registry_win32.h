#pragma once
// Registry access: RegistryKey owns the open key and a stack of the keys opened before it, so
// nested opens return to the outer key when the inner one is closed. Paths come as root handle +
// subkey, in the prefix form "\HKLM\Software\..." (see core/registry_path.h), or relative to the
// open key. Failures leave the system error number as the thread's last error.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry_path.h"

namespace rp {

// Access masks and view bits (the view bits pass through to every open and create).
inline constexpr uint32_t kRegistryRead = 0x20009;   // query values, enumerate subkeys, read control
inline constexpr uint32_t kRegistryWrite = 0x2000F;  // also set values and create subkeys
inline constexpr uint32_t kRegistryView64 = 0x100;   // KEY_WOW64_64KEY
inline constexpr uint32_t kRegistryView32 = 0x200;   // KEY_WOW64_32KEY
inline constexpr uint32_t kRegistryViewBits = kRegistryView64 | kRegistryView32;

// Open flags.
inline constexpr uint32_t kRegOpenNoPush = 0x01;           // do not keep the current key on the stack
inline constexpr uint32_t kRegOpenReportErrors = 0x10;     // failure -> "Registry Error" message box
inline constexpr uint32_t kRegOpenExisting = 0x40;         // open only; without it the key is created
inline constexpr uint32_t kRegOpenInheritSecurity = 0x800; // accepted; creation always inherits

// Open results.
inline constexpr int kRegOpenFailed = 0;
inline constexpr int kRegOpened = 1;
inline constexpr int kRegCreated = 2;

// Value write flags.
inline constexpr uint32_t kRegWriteDeleteIfEmpty = 0x08;
inline constexpr uint32_t kRegWriteBinary = 0x80;      // type 3
inline constexpr uint32_t kRegWriteExpandable = 0x100; // type 2 (else type 1)
inline constexpr uint32_t kRegWriteWide = 0x1000;      // narrow name/text converted to UTF-16
inline constexpr uint32_t kRegWriteKeepExisting = 0x8000;

// Value read flags.
inline constexpr uint32_t kRegReadRequired = 0x02;     // missing key or value is fatal
inline constexpr uint32_t kRegReadWide = 0x1000;       // text comes back as UTF-16
inline constexpr uint32_t kRegReadKeepTerminator = 0x2000;

// Delete flags (delete key and the all-users deletes).
inline constexpr uint32_t kRegDeleteReport = 0x10;           // failure -> "Registry Error" box
inline constexpr uint32_t kRegDeleteKeepIfSubkeys = 0x20;    // a key with subkeys stays (result 4)
inline constexpr uint32_t kRegDeleteEmptyKey = 0x4000;       // all-users value delete: drop a key left empty

// Delete value results.
inline constexpr int kRegValueDeleted = 1;
inline constexpr int kRegValueNotFound = 2;   // also: no key open
inline constexpr int kRegValueDeleteFailed = 3;
// Delete key results.
inline constexpr int kRegKeyDeleted = 1;
inline constexpr int kRegKeyNotFound = 2;     // also: no key open
inline constexpr int kRegKeyDeleteFailed = 3;
inline constexpr int kRegKeyHasSubkeys = 4;   // only with kRegDeleteKeepIfSubkeys
inline constexpr int kRegKeyNoName = 5;
// Delete all subkeys results.
inline constexpr int kRegSubkeysDeleted = 1;
inline constexpr int kRegSubkeysNone = 2;
inline constexpr int kRegSubkeysSomeFailed = 3;

// A value read from or written to the registry.
struct RegistryValue {
  enum class Kind { None, Text, Bytes, Number32, Number64, Raw };
  Kind kind = Kind::None;
  uint32_t type = 0;        // system type: 1 string, 2 expandable, 3 binary, 4 number, 7 multi, 11 number64
  std::string narrow;       // narrow text (ANSI code page) or raw bytes
  std::u16string wide;      // text read or written through the UTF-16 service
  bool isWide = false;      // the text is in `wide`
  uint32_t number32 = 0;
  uint64_t number64 = 0;

  // Text in either form (converted through the ANSI code page when needed; bytes as they are).
  std::string text() const;
  std::u16string wideText() const;

  static RegistryValue ofText(std::u16string text, uint32_t type = REG_SZ);
  static RegistryValue ofNarrowText(std::string text, uint32_t type = REG_SZ);
  static RegistryValue ofBytes(std::string bytes);
  static RegistryValue ofNumber(uint32_t number);
  // Any type with its bytes exactly as given (written as held, no terminator added).
  static RegistryValue ofRaw(uint32_t type, std::string bytes);
};

HKEY registryRootHandle(uint32_t rootId);

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Open or create below a root (or any open handle); result kRegOpenFailed/kRegOpened/kRegCreated.
  int openKey(HKEY root, std::u16string_view subkey, uint32_t flags, uint32_t access);
  int openKey(HKEY root, std::string_view subkey, uint32_t flags, uint32_t access);
  // Prefix-form path ("\HKLM\Software\X"); no prefix form -> failure with error 161.
  int openPath(std::u16string_view path, uint32_t flags, uint32_t access);
  int openPath(std::string_view path, uint32_t flags, uint32_t access);
  // Below the key that is open now (in its registry view when access has no view bits); with no
  // key open -> failure with error 6.
  int openRelative(std::u16string_view subkey, uint32_t flags, uint32_t access);
  int openRelative(std::string_view subkey, uint32_t flags, uint32_t access);

  // Closes the current key; the last pushed key becomes current again.
  void close();
  void closeAll();

  bool isOpen() const { return key_ != nullptr; }
  HKEY handle() const { return key_; }
  // "HKEY_LOCAL_MACHINE\Software\X\" of the current key.
  const std::u16string& displayPathWide() const { return displayPath_; }
  std::string displayPath() const;
  size_t depth() const { return stack_.size(); }

  // Reads a value; text/bytes for types 1, 2, 3, 7, numbers for 4 (4 bytes) and 11 (8 bytes).
  bool read(std::u16string_view name, RegistryValue& value, uint32_t flags = kRegReadWide);
  bool read(std::string_view name, RegistryValue& value, uint32_t flags = 0);
  // Shorthands: the text of a value, empty when it cannot be read.
  std::u16string readText(std::u16string_view name, uint32_t flags = kRegReadWide);
  std::string readNarrowText(std::string_view name, uint32_t flags = 0);
  bool readNumber(std::u16string_view name, uint32_t& number);
  bool valueExists(std::u16string_view name);
  bool valueExists(std::string_view name);

  // Writes a value: text values by the write flags (type 1, 2 or 3 with kRegWriteBinary);
  // bytes as type 3; numbers as type 4.
  bool write(std::u16string_view name, const RegistryValue& value, uint32_t flags = 0);
  bool write(std::string_view name, const RegistryValue& value, uint32_t flags = 0);
  bool writeText(std::u16string_view name, std::u16string_view text, uint32_t flags = 0);
  bool writeText(std::string_view name, std::string_view text, uint32_t flags = 0);
  bool writeBinary(std::u16string_view name, const void* data, size_t size, uint32_t flags = 0);
  bool writeNumber(std::u16string_view name, uint32_t number, uint32_t flags = 0);
  bool writeNumber(std::string_view name, uint32_t number, uint32_t flags = 0);
  bool writeFloat(std::u16string_view name, double number, uint32_t flags = 0);  // as text

  int deleteValue(std::u16string_view name);
  int deleteValue(std::string_view name);
  // Deletes `subkey` below the open key (all its subkeys first unless kRegDeleteKeepIfSubkeys).
  // View bits of 0 mean the view the open key was opened in.
  int deleteKey(std::u16string_view subkey, uint32_t flags = 0, uint32_t viewBits = 0);
  int deleteKey(std::string_view subkey, uint32_t flags = 0, uint32_t viewBits = 0);
  int deleteAllSubkeys(uint32_t viewBits = 0);

  // Calls `receiver` with each subkey name of the open key; returns the count.
  int enumerateSubkeys(const std::function<void(const std::u16string&)>& receiver);
  std::vector<std::u16string> subkeys();
  bool hasSubkeys();

 private:
  struct Saved {
    HKEY key;
    std::u16string displayPath;
    uint32_t view;
  };
  int openBelow(HKEY parent, uint32_t rootId, std::u16string_view subkey, std::u16string_view parentPath,
                uint32_t flags, uint32_t access);
  HKEY key_ = nullptr;
  std::u16string displayPath_;
  uint32_t view_ = 0;  // view bits the current key was opened with
  std::vector<Saved> stack_;
};

// The users whose hives the all-users operations reach: the subkeys of the profile list, or the
// loaded hives under HKEY_USERS without ".DEFAULT" and "*_Classes".
std::vector<std::u16string> registryUsers();

// All-users operations; `subkey` has its "\HKAU\" prefix removed. Users whose hive is not loaded
// are skipped. The view bits are the caller's (kRegistryView64 / kRegistryView32 or 0).
bool allUsersCreateKey(std::u16string_view subkey, uint32_t viewBits = 0);
bool allUsersWriteValue(std::u16string_view subkey, std::u16string_view name, const RegistryValue& value,
                        uint32_t writeFlags = 0, uint32_t viewBits = 0);
bool allUsersDeleteValue(std::u16string_view subkey, std::u16string_view name, uint32_t flags = 0,
                         uint32_t viewBits = 0);
// An empty subkey deletes nothing and fails (it would name the users' whole hives).
bool allUsersDeleteKey(std::u16string_view subkey, uint32_t deleteFlags = 0, uint32_t viewBits = 0);

// Name shown in the required-value fatal text; defaults to the executable's file name.
void setRegistryProgramName(std::string name);

}  // namespace rp
