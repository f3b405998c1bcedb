#include "core/registry_win32.h"

#include <cstdio>

#include "core/fatal.h"
#include "core/file.h"
#include "core/process_win32.h"
#include "core/text.h"

namespace rp {
namespace {

// Bytes; read refuses a larger value with ERROR_MORE_DATA instead of allocating whatever size is
// reported.
constexpr DWORD kReadLimit = 1048576;
// Numbers and short texts fit into the first query; a longer value costs a second one with the
// size reported by the first.
constexpr DWORD kFirstReadSize = 32;
constexpr DWORD kSubkeyNameChars = 256;  // longest key name is 255 characters

// Being created on first use, the name can be set or read even while other static objects are
// still being constructed.
std::string& programNameSlot() {
  static std::string name;
  return name;
}

std::string programName() {
  std::string& name = programNameSlot();
  // A name that was set wins; otherwise the program's file name without its folder is used.
  if (!name.empty()) return name;
  const std::u16string full = ownProgramPath();
  size_t slash = full.find_last_of(u"\\/");
  return utf16ToNarrow(slash == std::u16string::npos ? full : full.substr(slash + 1));
}

// The "Registry Error" box of the report flag, showing the last system error.
void reportLastError(uint32_t flags, uint32_t reportBit) {
  if (!(flags & reportBit)) return;
  // Read first and put back at the end, because building the text and showing the box may change
  // the error that the caller reads after a failed call.
  DWORD error = GetLastError();
  std::u16string text = narrowToUtf16(systemErrorText(error));
  if (!text.empty()) MessageBoxW(nullptr, asWide(text), L"Registry Error", MB_OK | MB_ICONERROR);
  SetLastError(error);
}

// Takes off one zero at most. Stored text usually counts its terminator in its size, but the
// registry doesn't enforce that.
std::u16string withoutTerminator(std::u16string text) {
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

using RegDeleteKeyExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// RegDeleteKeyExW is looked up at run time, once, since a Windows without it could not load a
// program that imports it directly. The older call takes no view bits, so they have no effect
// there. Neither call removes a key that still has subkeys.
LONG deleteOneKey(HKEY parent, const std::u16string& subkey, uint32_t viewBits) {
  static RegDeleteKeyExWFn deleteKeyEx = reinterpret_cast<RegDeleteKeyExWFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW")));
  if (deleteKeyEx) return deleteKeyEx(parent, asWide(subkey), viewBits & kRegistryViewBits, 0);
  return RegDeleteKeyW(parent, asWide(subkey));
}

// Collects the names before anybody acts on them: deleting while enumerating by index would shift
// the later keys and skip some. An error ends the list early, and the last error tells such a list
// from a complete one.
std::vector<std::u16string> subkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[kSubkeyNameChars];
    // Goes in as the buffer size and comes back as the name's length, so it must be set again for
    // each key.
    DWORD length = kSubkeyNameChars;
    LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) {
      SetLastError(ERROR_SUCCESS);
      break;
    }
    if (status != ERROR_SUCCESS) {
      SetLastError(DWORD(status));
      break;
    }
    names.push_back(fromWide(name, length));
  }
  return names;
}

// Deletes every subkey of parent\subkey, depth first. True when all went.
bool deleteSubtree(HKEY parent, const std::u16string& subkey, uint32_t viewBits) {
  HKEY key = nullptr;
  // The view bits must be repeated at each level and again in the delete call, so that the whole
  // walk stays in the same 32-bit or 64-bit view.
  REGSAM access = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE | (viewBits & kRegistryViewBits);
  if (RegOpenKeyExW(parent, asWide(subkey), 0, access, &key) != ERROR_SUCCESS) return false;
  bool ok = true;
  for (const std::u16string& child : subkeyNames(key)) {
    // The result can be ignored: if something below the child remains, deleting the child itself
    // fails on the next line and is noted there.
    deleteSubtree(key, child, viewBits);
    LONG status = deleteOneKey(key, child, viewBits);
    // A child that has disappeared in the meantime counts as deleted.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) ok = false;
  }
  RegCloseKey(key);
  return ok;
}

// A key that can't be opened counts as having no subkeys; deleteKey then goes on, and its delete
// call reports the real error.
bool keyHasSubkeys(HKEY parent, const std::u16string& subkey, uint32_t viewBits) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, asWide(subkey), 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | (viewBits & kRegistryViewBits),
                    &key) != ERROR_SUCCESS)
    return false;
  DWORD count = 0;
  LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && count > 0;
}

// An empty subkey, or one of separators only, names no key below the parent (with a trailing
// backslash it would name the parent itself).
bool namesNoKey(std::u16string_view subkey) { return subkey.find_first_not_of(u'\\') == std::u16string_view::npos; }

// The bytes are UTF-16 as the registry stores them, without a terminator: "ab" gives 4 bytes.
std::string bytesOf(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

}  // namespace

// ---- RegistryValue -----------------------------------------------------------------------------

std::string RegistryValue::text() const {
  if (kind == Kind::Number32) return std::to_string(number32);
  if (kind == Kind::Number64) return std::to_string(number64);
  // Binary and raw data are kept in `narrow`, so they come back byte for byte.
  return isWide ? utf16ToNarrow(wide) : narrow;
}

std::u16string RegistryValue::wideText() const {
  if (kind == Kind::Number32 || kind == Kind::Number64) {
    std::string digits = text();
    // Decimal digits are ASCII, so widening them one by one is exact.
    return std::u16string(digits.begin(), digits.end());
  }
  return isWide ? wide : narrowToUtf16(narrow);
}

RegistryValue RegistryValue::ofText(std::u16string text, uint32_t type) {
  RegistryValue v;
  v.kind = Kind::Text;
  v.type = type;
  v.wide = std::move(text);
  v.isWide = true;
  return v;
}
// The text stays narrow until it is written as text or asked for as wide; only then is it
// converted.
RegistryValue RegistryValue::ofNarrowText(std::string text, uint32_t type) {
  RegistryValue v;
  v.kind = Kind::Text;
  v.type = type;
  v.narrow = std::move(text);
  return v;
}
RegistryValue RegistryValue::ofBytes(std::string bytes) {
  RegistryValue v;
  v.kind = Kind::Bytes;
  v.type = REG_BINARY;
  v.narrow = std::move(bytes);
  return v;
}
// The caller answers for the type and the bytes fitting together: write passes both on unchanged,
// even for a text type.
RegistryValue RegistryValue::ofRaw(uint32_t type, std::string bytes) {
  RegistryValue v;
  v.kind = Kind::Raw;
  v.type = type;
  v.narrow = std::move(bytes);
  return v;
}
RegistryValue RegistryValue::ofNumber(uint32_t number) {
  RegistryValue v;
  v.kind = Kind::Number32;
  v.type = REG_DWORD;
  v.number32 = number;
  return v;
}

// Going through LONG extends the sign, as the system's own root constants do: in a 64-bit program
// 0x80000002 becomes 0xFFFFFFFF80000002. Without it, the comparison with HKEY_LOCAL_MACHINE in
// openKey would fail there.
HKEY registryRootHandle(uint32_t rootId) {
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(rootId)));
}

// An empty name brings back the default, the program's own file name.
void setRegistryProgramName(std::string name) { programNameSlot() = std::move(name); }

// ---- RegistryKey: open and close ---------------------------------------------------------------

RegistryKey::~RegistryKey() { closeAll(); }

// Common end of the open methods. Until the system call has succeeded, the current key, path and
// view stay as they are, so a failed open leaves the object usable as before. A rootId of 0 means
// that the display path is built from parentPath. Callers test the result as a truth value, so
// kRegOpenFailed must remain the only zero result.
int RegistryKey::openBelow(HKEY parent, uint32_t rootId, std::u16string_view subkey, std::u16string_view parentPath,
                           uint32_t flags, uint32_t access) {
  if (!parent) {
    SetLastError(ERROR_INVALID_HANDLE);
    reportLastError(flags, kRegOpenReportErrors);
    return kRegOpenFailed;
  }
  std::u16string name(subkey);
  HKEY opened = nullptr;
  int result = kRegOpened;
  if (flags & kRegOpenExisting) {
    LONG status = RegOpenKeyExW(parent, asWide(name), 0, access, &opened);
    SetLastError(DWORD(status));
    if (status != ERROR_SUCCESS) {
      reportLastError(flags, kRegOpenReportErrors);
      return kRegOpenFailed;
    }
  } else {
    DWORD disposition = 0;
    // Opens the key if it exists, otherwise creates it together with missing parent keys; the
    // disposition tells which of the two happened.
    LONG status = RegCreateKeyExW(parent, asWide(name), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                  &opened, &disposition);
    SetLastError(DWORD(status));
    if (status != ERROR_SUCCESS) {
      reportLastError(flags, kRegOpenReportErrors);
      return kRegOpenFailed;
    }
    result = disposition == REG_CREATED_NEW_KEY ? kRegCreated : kRegOpened;
  }
  // A key opened below "HKEY_CURRENT_USER\" as "Software" gets "HKEY_CURRENT_USER\Software\". The
  // trailing backslash lets the next level, or a value name, be added directly.
  std::u16string display = rootId ? registryDisplayPath(rootId, name) : std::u16string(parentPath) + name;
  if (display.empty() || display.back() != u'\\') display += u'\\';
  // The old key stays open on the stack for close() to return to. With kRegOpenNoPush it is closed
  // instead, even if it was the parent, which is fine because the new handle no longer depends on
  // it.
  if (key_) {
    if (flags & kRegOpenNoPush) RegCloseKey(key_);  // nothing to return to; do not leak it
    else stack_.push_back({key_, displayPath_, view_});
  }
  key_ = opened;
  displayPath_ = std::move(display);
  // Remembered so that deleteAllSubkeys can work in the same view without being told.
  view_ = access & kRegistryViewBits;
  SetLastError(ERROR_SUCCESS);
  return result;
}

// Recognises a predefined root by its handle value, so that the display path can start with its
// long name. Any other handle gets root number 0 and a path of the subkey alone. The `root` handle
// itself is neither kept nor closed.
int RegistryKey::openKey(HKEY root, std::u16string_view subkey, uint32_t flags, uint32_t access) {
  for (int i = 0; i < kRegistryRootCount; ++i) {
    const RegistryRoot& r = registryRoots()[i];
    if (registryRootHandle(r.id) == root) return openBelow(root, r.id, subkey, {}, flags, access);
  }
  return openBelow(root, 0, subkey, {}, flags, access);
}

int RegistryKey::openKey(HKEY root, std::string_view subkey, uint32_t flags, uint32_t access) {
  return openKey(root, std::u16string_view(fromNarrowPath(subkey)), flags, access);
}

int RegistryKey::openPath(std::u16string_view path, uint32_t flags, uint32_t access) {
  std::u16string subkey;
  uint32_t root = splitPrefixPath(path, subkey);
  // Only the prefix form is understood: "HKLM\Software", without the leading backslash, fails with
  // ERROR_BAD_PATHNAME.
  if (!root) {
    SetLastError(ERROR_BAD_PATHNAME);
    reportLastError(flags, kRegOpenReportErrors);
    return kRegOpenFailed;
  }
  return openBelow(registryRootHandle(root), root, subkey, {}, flags, access);
}

int RegistryKey::openPath(std::string_view path, uint32_t flags, uint32_t access) {
  return openPath(std::u16string_view(fromNarrowPath(path)), flags, access);
}

int RegistryKey::openRelative(std::u16string_view subkey, uint32_t flags, uint32_t access) {
  if (!key_) {
    SetLastError(ERROR_INVALID_HANDLE);
    reportLastError(flags, kRegOpenReportErrors);
    return kRegOpenFailed;
  }
  std::u16string parentPath = displayPath_;
  // Without view bits of its own, the inner key is opened in the view of the outer one.
  if (!(access & kRegistryViewBits)) access |= view_;
  return openBelow(key_, 0, subkey, parentPath, flags, access);
}

int RegistryKey::openRelative(std::string_view subkey, uint32_t flags, uint32_t access) {
  return openRelative(std::u16string_view(fromNarrowPath(subkey)), flags, access);
}

// Steps back one level: after opening A and then B below it, the first close() makes A current
// again with its own path and view, and the second leaves nothing open. On an object with nothing
// open it changes nothing.
void RegistryKey::close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
  displayPath_.clear();
  view_ = 0;
  if (!stack_.empty()) {
    key_ = stack_.back().key;
    displayPath_ = std::move(stack_.back().displayPath);
    view_ = stack_.back().view;
    stack_.pop_back();
  }
}

// Closes the current key and then each one pushed before it; the destructor relies on this to
// leave no handle open.
void RegistryKey::closeAll() {
  while (key_ || !stack_.empty()) close();
}

std::string RegistryKey::displayPath() const { return toNarrowPath(displayPath_); }

// ---- values ------------------------------------------------------------------------------------

bool RegistryKey::read(std::u16string_view name, RegistryValue& value, uint32_t flags) {
  // Reset first, so that nothing from an earlier read survives a failure. An unhandled type or a
  // number of the wrong size fails later and still leaves `type` set.
  value = RegistryValue();
  std::u16string valueName(name);
  // Common exit for failures. With kRegReadRequired, a missing value or a missing key leads to the
  // fatal message; other errors, such as denied access or too much data, only return false.
  auto fail = [&](DWORD error) {
    SetLastError(error);
    if ((flags & kRegReadRequired) &&
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_BADKEY || error == ERROR_INVALID_HANDLE))
      fatalError(requiredRegistryValueMessage(programName(), utf16ToNarrow(displayPath_), utf16ToNarrow(valueName)));
    return false;
  };
  if (!key_) return fail(ERROR_INVALID_HANDLE);

  std::string data(kFirstReadSize, '\0');
  DWORD type = 0;
  DWORD size = kFirstReadSize;
  LONG status = RegQueryValueExW(key_, asWide(valueName), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  // A 100-byte value fails the 32-byte query, which reports size = 100, and fits the second. It is
  // a loop because another program may enlarge the value between two calls.
  while (status == ERROR_MORE_DATA) {
    if (size > kReadLimit) return fail(ERROR_MORE_DATA);
    data.assign(size, '\0');
    status = RegQueryValueExW(key_, asWide(valueName), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  }
  if (status != ERROR_SUCCESS) return fail(DWORD(status));
  if (size > kReadLimit) return fail(ERROR_MORE_DATA);
  // Cuts the buffer to the bytes really delivered: a REG_DWORD leaves 4 of the 32. The size tests
  // below depend on this.
  data.resize(size);

  value.type = type;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
      // An odd last byte is dropped: 7 bytes give 3 characters.
      std::u16string text(data.size() / 2, u'\0');
      if (!text.empty()) memcpy(text.data(), data.data(), text.size() * 2);
      const bool single = type != REG_MULTI_SZ;
      const bool keep = (flags & kRegReadKeepTerminator) != 0;
      // In REG_MULTI_SZ the zeros separate the strings, so they all stay; the single text types
      // lose one terminator unless the caller wants it kept.
      if (single && !keep) text = withoutTerminator(std::move(text));
      value.kind = RegistryValue::Kind::Text;
      if (flags & kRegReadWide) {
        value.wide = std::move(text);
        value.isWide = true;
      } else {
        // Convert without the terminator, then put it back as one byte when it is kept.
        bool hadZero = !text.empty() && text.back() == u'\0' && single;
        if (hadZero) text.pop_back();
        value.narrow = utf16ToNarrow(text);
        if (hadZero) value.narrow += '\0';
      }
      break;
    }
    case REG_BINARY:
      value.kind = RegistryValue::Kind::Bytes;
      value.narrow = std::move(data);
      break;
    case REG_DWORD:
      // The exact size is checked before the copy, which would otherwise read past short data or
      // silently cut long data.
      if (data.size() != 4) return fail(ERROR_INVALID_DATA);
      value.kind = RegistryValue::Kind::Number32;
      memcpy(&value.number32, data.data(), 4);
      break;
    case REG_QWORD:
      if (data.size() != 8) return fail(ERROR_INVALID_DATA);
      value.kind = RegistryValue::Kind::Number64;
      memcpy(&value.number64, data.data(), 8);
      break;
    default:
      return fail(ERROR_INVALID_DATA);
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool RegistryKey::read(std::string_view name, RegistryValue& value, uint32_t flags) {
  return read(std::u16string_view(fromNarrowPath(name)), value, flags);
}

// Any readable type is turned into text; a number gives its decimal digits. A failed read and an
// empty value both return empty text, and the last error tells them apart.
std::u16string RegistryKey::readText(std::u16string_view name, uint32_t flags) {
  RegistryValue value;
  if (!read(name, value, flags | kRegReadWide)) return {};
  return value.wideText();
}

std::string RegistryKey::readNarrowText(std::string_view name, uint32_t flags) {
  RegistryValue value;
  // The wide flag is removed so that read delivers narrow text, whatever the caller passed.
  if (!read(name, value, flags & ~kRegReadWide)) return {};
  return value.text();
}

// Accepts only a 32-bit number. In any other case `number` isn't touched, so a default placed
// there beforehand survives.
bool RegistryKey::readNumber(std::u16string_view name, uint32_t& number) {
  RegistryValue value;
  if (!read(name, value, kRegReadWide) || value.kind != RegistryValue::Kind::Number32) return false;
  number = value.number32;
  return true;
}

bool RegistryKey::valueExists(std::u16string_view name) {
  if (!key_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::u16string valueName(name);
  // No buffers are passed, so only existence is asked: a value of any type or size counts,
  // including those that read refuses.
  LONG status = RegQueryValueExW(key_, asWide(valueName), nullptr, nullptr, nullptr, nullptr);
  SetLastError(DWORD(status));
  return status == ERROR_SUCCESS;
}

bool RegistryKey::valueExists(std::string_view name) {
  return valueExists(std::u16string_view(fromNarrowPath(name)));
}

bool RegistryKey::write(std::u16string_view name, const RegistryValue& value, uint32_t flags) {
  if (!key_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::u16string valueName(name);
  DWORD type = REG_SZ;
  std::string data;
  // Describes the caller's content, not the bytes to be stored: empty text counts as empty
  // although its terminator makes 2 bytes. Numbers never count as empty, not even 0.
  bool empty = false;
  switch (value.kind) {
    case RegistryValue::Kind::None:
      // Without the delete flag this is stored as a REG_SZ value of zero bytes.
      empty = true;
      break;
    case RegistryValue::Kind::Text:
      if (flags & kRegWriteBinary) {
        type = REG_BINARY;
        // Stores the characters' bytes with no terminator: "ab" takes 4 bytes from wide text and 2
        // from narrow text.
        data = value.isWide ? bytesOf(value.wide) : value.narrow;
        empty = data.empty();
      } else {
        // A multi-string type carried by the value wins. Otherwise only the flag chooses between
        // expandable and plain text; the value's own REG_EXPAND_SZ isn't consulted.
        type = value.type == REG_MULTI_SZ ? REG_MULTI_SZ : (flags & kRegWriteExpandable) ? REG_EXPAND_SZ : REG_SZ;
        std::u16string text = value.isWide ? value.wide : narrowToUtf16(value.narrow);
        empty = text.empty();
        data = bytesOf(text);
        // Two zero bytes make one UTF-16 terminator, so "ab" is stored as 6 bytes. A multi-string
        // must already contain the zero that ends its last string; this one then closes the list.
        data.append(2, '\0');
      }
      break;
    case RegistryValue::Kind::Bytes:
      type = REG_BINARY;
      data = value.narrow;
      empty = data.empty();
      break;
    case RegistryValue::Kind::Number32:
      type = REG_DWORD;
      data.assign(reinterpret_cast<const char*>(&value.number32), 4);
      break;
    case RegistryValue::Kind::Number64:
      type = REG_QWORD;
      data.assign(reinterpret_cast<const char*>(&value.number64), 8);
      break;
    case RegistryValue::Kind::Raw:
      type = value.type;
      data = value.narrow;
      empty = data.empty();
      break;
  }
  // Comes before the test for an existing value, so with both flags an empty value still deletes
  // what is there. A value that was already absent counts as success.
  if (empty && (flags & kRegWriteDeleteIfEmpty)) {
    int deleted = deleteValue(name);
    return deleted == kRegValueDeleted || deleted == kRegValueNotFound;
  }
  // Keeping the existing value is a success, although nothing is written.
  if ((flags & kRegWriteKeepExisting) && valueExists(name)) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  // Raw text is stored exactly as given, without a terminator. The system adds one when a zero
  // character follows the counted data in memory, so what follows it is a character that is not
  // zero, and only the counted bytes are written.
  const DWORD size = DWORD(data.size());
  if (value.kind == RegistryValue::Kind::Raw) data.append(2, '\xFF');
  LONG status = RegSetValueExW(key_, asWide(valueName), 0, type, reinterpret_cast<const BYTE*>(data.data()), size);
  SetLastError(DWORD(status));
  return status == ERROR_SUCCESS;
}

bool RegistryKey::write(std::string_view name, const RegistryValue& value, uint32_t flags) {
  return write(std::u16string_view(fromNarrowPath(name)), value, flags);
}

bool RegistryKey::writeText(std::u16string_view name, std::u16string_view text, uint32_t flags) {
  return write(name, RegistryValue::ofText(std::u16string(text)), flags);
}

bool RegistryKey::writeText(std::string_view name, std::string_view text, uint32_t flags) {
  // Binary data keeps its bytes; text is in the narrow path form.
  if (flags & kRegWriteBinary) return write(name, RegistryValue::ofBytes(std::string(text)), flags);
  return write(name, RegistryValue::ofText(fromNarrowPath(text)), flags);
}

bool RegistryKey::writeBinary(std::u16string_view name, const void* data, size_t size, uint32_t flags) {
  return write(name, RegistryValue::ofBytes(std::string(static_cast<const char*>(data), size)), flags);
}

bool RegistryKey::writeNumber(std::u16string_view name, uint32_t number, uint32_t flags) {
  return write(name, RegistryValue::ofNumber(number), flags);
}

bool RegistryKey::writeNumber(std::string_view name, uint32_t number, uint32_t flags) {
  return write(name, RegistryValue::ofNumber(number), flags);
}

// "%g" keeps six significant digits and drops trailing zeros: 0.5 is stored as the text "0.5" and
// 1234567 as "1.23457e+06".
bool RegistryKey::writeFloat(std::u16string_view name, double number, uint32_t flags) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", number);
  std::string text(buffer);
  return write(name, RegistryValue::ofText(std::u16string(text.begin(), text.end())), flags);
}

// Absent and failed are separate results, so that callers can accept a value that was already
// gone. Having no open key also reads as not found, with ERROR_INVALID_HANDLE to tell the
// difference.
int RegistryKey::deleteValue(std::u16string_view name) {
  if (!key_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kRegValueNotFound;
  }
  std::u16string valueName(name);
  LONG status = RegDeleteValueW(key_, asWide(valueName));
  SetLastError(DWORD(status));
  if (status == ERROR_SUCCESS) return kRegValueDeleted;
  if (status == ERROR_FILE_NOT_FOUND) return kRegValueNotFound;
  return kRegValueDeleteFailed;
}

int RegistryKey::deleteValue(std::string_view name) {
  return deleteValue(std::u16string_view(fromNarrowPath(name)));
}

// ---- keys --------------------------------------------------------------------------------------

int RegistryKey::deleteKey(std::u16string_view subkey, uint32_t flags, uint32_t viewBits) {
  if (!key_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kRegKeyNotFound;
  }
  if (namesNoKey(subkey)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kRegKeyNoName;
  }
  std::u16string name(subkey);
  // A deletion below a key opened in one registry view stays in that view unless told otherwise:
  // a relative path without view bits would be redirected again.
  if (!(viewBits & kRegistryViewBits)) viewBits = view_;
  if (flags & kRegDeleteKeepIfSubkeys) {
    if (keyHasSubkeys(key_, name, viewBits)) {
      SetLastError(ERROR_DIR_NOT_EMPTY);
      return kRegKeyHasSubkeys;
    }
  } else {
    deleteSubtree(key_, name, viewBits);
  }
  LONG status = deleteOneKey(key_, name, viewBits);
  SetLastError(DWORD(status));
  if (status == ERROR_SUCCESS) return kRegKeyDeleted;
  if (status == ERROR_FILE_NOT_FOUND) return kRegKeyNotFound;
  reportLastError(flags, kRegDeleteReport);
  return kRegKeyDeleteFailed;
}

int RegistryKey::deleteKey(std::string_view subkey, uint32_t flags, uint32_t viewBits) {
  return deleteKey(std::u16string_view(fromNarrowPath(subkey)), flags, viewBits);
}

int RegistryKey::deleteAllSubkeys(uint32_t viewBits) {
  if (!key_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kRegSubkeysNone;
  }
  std::vector<std::u16string> names = subkeyNames(key_);
  if (names.empty()) return kRegSubkeysNone;
  bool ok = true;
  for (const std::u16string& name : names)
    if (deleteKey(name, 0, viewBits) == kRegKeyDeleteFailed) ok = false;
  return ok ? kRegSubkeysDeleted : kRegSubkeysSomeFailed;
}

// The names are collected before the first call, so the receiver may add or delete subkeys without
// disturbing the walk. The result counts the names passed on.
int RegistryKey::enumerateSubkeys(const std::function<void(const std::u16string&)>& receiver) {
  if (!key_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::vector<std::u16string> names = subkeyNames(key_);
  for (const std::u16string& name : names) receiver(name);
  return int(names.size());
}

std::vector<std::u16string> RegistryKey::subkeys() {
  if (!key_) return {};
  return subkeyNames(key_);
}

bool RegistryKey::hasSubkeys() { return key_ && !subkeyNames(key_).empty(); }

// ---- all users ---------------------------------------------------------------------------------

std::vector<std::u16string> registryUsers() {
  // The profile list names its subkeys after the users' security identifiers and also covers users
  // whose hive isn't loaded. Only when it can't be opened are the loaded hives under HKEY_USERS
  // taken, and these must be filtered.
  RegistryKey profiles;
  if (profiles.openKey(HKEY_LOCAL_MACHINE, std::u16string_view(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"),
                       kRegOpenExisting, kRegistryRead))
    return profiles.subkeys();
  std::vector<std::u16string> users;
  RegistryKey hives;
  if (!hives.openKey(HKEY_USERS, std::u16string_view(u""), kRegOpenExisting, kRegistryRead)) return users;
  for (std::u16string& name : hives.subkeys())
    if (isUserHiveName(name)) users.push_back(std::move(name));
  return users;
}

namespace {

// Calls `action` with each user's open hive key; false when there are no users at all.
template <typename Action>
bool forEachUserHive(uint32_t viewBits, Action action) {
  std::vector<std::u16string> users = registryUsers();
  if (users.empty()) {
    SetLastError(ERROR_NO_SUCH_USER);
    return false;
  }
  for (const std::u16string& user : users) {
    // A new object for each user: its destructor closes the hive and any key that the action
    // opened below it and left open.
    RegistryKey hive;
    if (!hive.openPath(std::u16string_view(u"\\HKU\\" + user), kRegOpenExisting,
                       kRegistryRead | (viewBits & kRegistryViewBits)))
      continue;  // hive not loaded
    action(user, hive);
  }
  // True says only that there were users; each of them may have been skipped.
  return true;
}

}  // namespace

// With flags 0, openRelative opens the key or creates it, and the handle is closed along with the
// hive. One user's failure makes the result false but doesn't stop the others.
bool allUsersCreateKey(std::u16string_view subkey, uint32_t viewBits) {
  bool ok = true;
  bool any = forEachUserHive(viewBits, [&](const std::u16string&, RegistryKey& hive) {
    if (!hive.openRelative(subkey, 0, kRegistryRead | (viewBits & kRegistryViewBits))) ok = false;
  });
  return any && ok;
}

bool allUsersWriteValue(std::u16string_view subkey, std::u16string_view name, const RegistryValue& value,
                        uint32_t writeFlags, uint32_t viewBits) {
  bool ok = true;
  bool any = forEachUserHive(viewBits, [&](const std::u16string&, RegistryKey& hive) {
    // The key is created if missing, and the value is written only when the open succeeded;
    // otherwise it would go into the hive's top key.
    if (!hive.openRelative(subkey, 0, kRegistryWrite | (viewBits & kRegistryViewBits)) ||
        !hive.write(name, value, writeFlags))
      ok = false;
  });
  return any && ok;
}

bool allUsersDeleteValue(std::u16string_view subkey, std::u16string_view name, uint32_t flags, uint32_t viewBits) {
  bool ok = true;
  bool any = forEachUserHive(viewBits, [&](const std::u16string&, RegistryKey& hive) {
    // A user without the key has nothing to delete and doesn't spoil the result; the return only
    // moves on to the next user.
    if (!hive.openRelative(subkey, kRegOpenExisting, kRegistryWrite | (viewBits & kRegistryViewBits))) return;
    int deleted = hive.deleteValue(name);
    if (deleted == kRegValueDeleteFailed) ok = false;
    if (flags & kRegDeleteEmptyKey) {
      // Only a key left with neither subkeys nor values goes.
      DWORD subkeyCount = 1, valueCount = 1;
      // Both counts start at 1, so if this query fails the key looks occupied and is kept.
      RegQueryInfoKeyW(hive.handle(), nullptr, nullptr, nullptr, &subkeyCount, nullptr, nullptr, &valueCount, nullptr,
                       nullptr, nullptr, nullptr);
      bool empty = subkeyCount == 0 && valueCount == 0;
      // Steps back from the subkey to the user's hive, because deleteKey needs a name relative to
      // the open key. The emptiness must therefore be known before this line.
      hive.close();
      // The flag prevents a whole tree from being deleted if a subkey has appeared since the
      // count.
      if (empty) hive.deleteKey(subkey, kRegDeleteKeepIfSubkeys, viewBits);
    }
  });
  return any && ok;
}

bool allUsersDeleteKey(std::u16string_view subkey, uint32_t deleteFlags, uint32_t viewBits) {
  if (namesNoKey(subkey)) {  // the user's identifier + "\" alone would be the whole hive
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<std::u16string> users = registryUsers();
  if (users.empty()) {
    SetLastError(ERROR_NO_SUCH_USER);
    return false;
  }
  RegistryKey hives;
  if (!hives.openKey(HKEY_USERS, std::u16string_view(u""), kRegOpenExisting,
                     kRegistryRead | DELETE | (viewBits & kRegistryViewBits)))
    return false;
  bool ok = true;
  for (const std::u16string& user : users) {
    std::u16string path = user + u"\\" + std::u16string(subkey);
    if (hives.deleteKey(path, deleteFlags, viewBits) == kRegKeyDeleteFailed) ok = false;
  }
  return ok;
}

}  // namespace rp
