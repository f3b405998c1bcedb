#pragma once
// Small system helpers of the uninstaller: text forms, registry paths and deletions, files and
// folders, special folders, launching. Kept in one place so that the uninstall steps read as
// their step lists.
#include <windows.h>

#include <string>
#include <vector>

namespace rp::uninst {

// ---- text ----------------------------------------------------------------------------------
std::wstring fromCodePage(const std::string& text, unsigned codePage);
std::string toCodePage(const std::wstring& text, unsigned codePage);
inline std::wstring fromUtf8(const std::string& text) { return fromCodePage(text, CP_UTF8); }
inline std::string toUtf8(const std::wstring& text) { return toCodePage(text, CP_UTF8); }
inline std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
// Narrow path form as the uninstall data stores it: "|" + UTF-8, otherwise ANSI.
std::wstring decodeNarrowPath(const std::string& text);
// ASCII stays as it is, anything else becomes "|" + UTF-8.
std::string encodeNarrowPath(const std::wstring& text);
std::wstring lowerCase(const std::wstring& text);
bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b);
std::wstring trim(const std::wstring& text);
std::string trim(const std::string& text);
// Comma-separated fields; a field in double quotes may hold commas, "" stands for one quote.
std::vector<std::string> splitCommaFields(const std::string& line);

// ---- registry ------------------------------------------------------------------------------
struct RegistryPath {
  HKEY root = nullptr;
  bool allUsers = false;  // "\HKAU\": the subkey in every user's hive
  std::wstring subkey;
};
// Prefix form ("\HKLM\...", "\HKAU\...") or name form ("HKEY_CURRENT_USER\...", "HKCU\...").
bool parseRegistryPath(const std::wstring& path, RegistryPath& out);
// Security identifiers of the users whose hives are loaded (ProfileList, else HKEY_USERS).
std::vector<std::wstring> userHives();
// Keys whose subtree is never deleted, whatever a record says: a root's first level, the system's
// own class, software and control keys.
bool isProtectedKey(HKEY root, const std::wstring& subkey);
// The key with its whole subtree (never a protected key). True when it was deleted or did not exist.
bool deleteKeyTree(HKEY root, const std::wstring& subkey, REGSAM view);
// Deletes the key only when it has neither subkeys nor values. Returns true when it was deleted.
bool deleteKeyIfEmpty(HKEY root, const std::wstring& subkey, REGSAM view);
bool deleteValue(HKEY root, const std::wstring& subkey, const std::wstring& name, REGSAM view);
bool keyHasSubkeys(HKEY key);
bool keyIsEmpty(HKEY key);
// Reads a string value through the wide service (wide and ANSI values both come back right).
std::wstring readString(HKEY key, const wchar_t* name);
// Reads a string value as the 8-bit bytes it was stored with.
std::string readNarrow(HKEY key, const char* name);
DWORD readNumber(HKEY key, const wchar_t* name, DWORD fallback);
// Writes an 8-bit value, or deletes it when the text is empty.
void writeNarrowOrDelete(HKEY key, const char* name, const std::string& text);

// ---- files and folders ---------------------------------------------------------------------
bool fileExists(const std::wstring& path);
bool folderExists(const std::wstring& path);
// A drive-letter path ("C:\...") or a UNC path; everything else is refused for deletion.
bool isAbsolutePath(const std::wstring& path);
// Clears the read-only attribute and deletes the file.
bool deleteFileForced(const std::wstring& path);
std::wstring joinPath(const std::wstring& folder, const std::wstring& name);
std::wstring parentFolder(const std::wstring& path);
// Trimmed, long path form, no trailing backslash (for comparing folders).
std::wstring normalisedFolder(const std::wstring& path);
// Removes an empty folder; "thumbs.db" and "desktop.ini" do not count as content. A path shorter
// than 4 characters is refused.
bool removeFolder(const std::wstring& path);
std::wstring specialFolder(int csidl);
std::wstring windowsFolder();
std::wstring systemFolder();
std::wstring tempFolder();
std::wstring ownProgramPath();
std::wstring systemErrorText(DWORD code);
std::string readWholeFile(const std::wstring& path, DWORD& error);
bool writeWholeFile(const std::wstring& path, const std::string& bytes);

// ---- processes -----------------------------------------------------------------------------
void pumpMessages();
void pumpMessagesFor(DWORD milliseconds);

}  // namespace rp::uninst
