#include "engine/shell_link_win32.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include "core/ole_win32.h"
#include "core/text.h"

namespace rp {
namespace {

bool endsWithLinkExtension(const std::u16string& path) {
  return path.size() >= 4 && equalsIgnoreCase(std::u16string_view(path).substr(path.size() - 4), u".lnk");
}

std::u16string parentOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// Releases a COM interface when the scope ends.
template <class T>
struct Released {
  T* p = nullptr;
  // Runs on early returns too, and skips a pointer that was never filled in. Copying the struct
  // would release the same reference twice.
  ~Released() {
    if (p) p->Release();
  }
};

uint32_t failureCode(HRESULT hr) {
  // Unwraps a system error packed into an HRESULT: 0x80070005 gives 5. Other codes pass through
  // whole.
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return HRESULT_CODE(hr);
  return static_cast<uint32_t>(hr);
}

}  // namespace

uint32_t linkModeBits(uint8_t showMode, bool allUsers) {
  uint32_t bits = allUsers ? link_mode::kAllUsers : 0;
  if (showMode == 1) bits |= link_mode::kMinimized;
  if (showMode == 2) bits |= link_mode::kMaximized;
  return bits;
}

std::u16string linkWorkingFolder(std::u16string folder) {
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
  // "D:\" was just cut to "D:", which means the current folder of that drive and not its root, so
  // the backslash goes back on.
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
  return folder;
}

bool createFolderChain(const std::u16string& folder) {
  if (folder.empty()) return false;
  DWORD attributes = GetFileAttributesW(asWide(folder));
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  // For "C:\A\B" the call recurses to "C:\A", whose parent "C:" is too short to go further. The
  // result of the recursion is not needed: if a parent is still missing, CreateDirectoryW below
  // fails and supplies the error.
  const std::u16string parent = parentOf(folder);
  // Stop at a drive ("C:") or a share root; CreateDirectoryW reports what is missing there.
  if (parent.size() > 2 && parent != folder) createFolderChain(parent);
  if (CreateDirectoryW(asWide(folder), nullptr)) return true;
  // Kept because the attribute query that follows can replace the last error. That query also
  // accepts "C:\A\", whose folder the recursion has already made under the name "C:\A".
  const DWORD error = GetLastError();
  attributes = GetFileAttributesW(asWide(folder));  // made meanwhile by someone else
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  SetLastError(error);
  return false;
}

std::u16string linkFilePath(const std::u16string& linkPath) {
  return endsWithLinkExtension(linkPath) ? linkPath : linkPath + u".lnk";
}

LinkResult CreateShortcut(const std::u16string& linkPath, const std::u16string& target,
                          const std::u16string& arguments, const std::u16string& workingFolder,
                          const std::u16string& icon, uint32_t modeBits) {
  LinkResult result;
  result.path = linkFilePath(linkPath);
  const std::u16string parent = parentOf(result.path);
  if (!parent.empty() && !createFolderChain(parent)) {
    result.error = GetLastError();
    return result;
  }
  ensureOle();
  Released<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p));
  if (FAILED(hr) || !link.p) {
    result.error = failureCode(hr);
    return result;
  }
  link.p->SetPath(asWide(target));
  link.p->SetIconLocation(asWide(icon.empty() ? target : icon), 0);
  if (!arguments.empty()) link.p->SetArguments(asWide(arguments));
  if (modeBits & link_mode::kMinimized) link.p->SetShowCmd(SW_SHOWMINNOACTIVE);
  if (modeBits & link_mode::kMaximized) link.p->SetShowCmd(SW_SHOWMAXIMIZED);
  if (!workingFolder.empty()) link.p->SetWorkingDirectory(asWide(linkWorkingFolder(workingFolder)));
  Released<IPersistFile> file;
  hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
  if (FAILED(hr) || !file.p) {
    result.error = failureCode(hr);
    return result;
  }
  hr = file.p->Save(asWide(result.path), TRUE);
  if (FAILED(hr)) {
    result.error = failureCode(hr);
    return result;
  }
  result.saved = true;
  return result;
}

}  // namespace rp
