#pragma once
// Small system helpers of the uninstaller: text forms, the protected registry keys, files and
// folders, special folders, message pumping. Kept in one place so that the uninstall steps read as
// their step lists.
#include <windows.h>

#include <string>
#include <string_view>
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
// Keys whose subtree is never deleted, whatever a record says: a root's first level, the system's
// own class, software and control keys.
bool isProtectedKey(HKEY root, std::u16string_view subkey);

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
