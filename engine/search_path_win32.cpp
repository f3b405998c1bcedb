#include "engine/search_path_win32.h"

#include <windows.h>

#include "core/path.h"
#include "core/folder_list.h"
#include "records/install_log.h"
#include "core/registry_win32.h"
#include "core/text.h"
#include "engine/install_state.h"
#include "payload/configuration_record.h"

namespace rp {
namespace {

constexpr std::u16string_view kEnvironmentKey = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Reads "Path", lets `change` make the new text, and writes it back as an expandable string.
template <typename Change>
bool rewriteSearchPath(Change change) {
  RegistryKey key;
  if (!key.openKey(HKEY_LOCAL_MACHINE, kEnvironmentKey, kRegOpenExisting, kRegistryWrite)) return false;
  RegistryValue value;
  if (!key.read(std::u16string_view(u"Path"), value) || value.kind != RegistryValue::Kind::Text) return false;
  const std::u16string path = value.wideText();
  if (path.empty()) return false;
  bool changed = false;
  const std::u16string updated = change(path, changed);
  if (!changed) return false;
  // Expandable, as the system keeps it: entries such as "%SystemRoot%" go on working.
  if (!key.writeText(u"Path", updated, kRegWriteExpandable)) return false;
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                      SMTO_ABORTIFHUNG, 5000, &result);
  return true;
}

}  // namespace

std::u16string searchPathFolder(const std::u16string& installFolder, const std::u16string& subfolder) {
  if (subfolder.empty()) return installFolder;
  if (isAbsolutePath(subfolder)) return subfolder;
  return joinPath(installFolder, subfolder);
}

bool removeFolderFromSearchPath(const std::u16string& folder) {
  return rewriteSearchPath([&](const std::u16string& path, bool& changed) {
    return folderListWithout(path, folder, &changed);
  });
}

void addToPath() {
  const std::u16string folder =
      searchPathFolder(installState().installFolder.wide, configurationRecord().AddToPathSubfolder);
  // Only a search path that is there and not empty is looked at, and only then the folder.
  rewriteSearchPath([&](const std::u16string& path, bool& changed) {
    const DWORD attributes = GetFileAttributesW(asWide(folder));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      logText(u"Couldn't add \"" + folder + u"\" to the PATH because it does not exist.\r\n");
      changed = false;
      return path;
    }
    return folderListWith(path, folder, &changed);
  });
}

}  // namespace rp
