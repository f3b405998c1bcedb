#include "uninstall/self_removal.h"

#include <windows.h>

#include "batch/batch_script.h"
#include "config/system_facts.h"
#include "core/file.h"
#include "core/handle_win32.h"
#include "core/path.h"
#include "core/process_win32.h"

namespace rp {

namespace {
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
}  // namespace

void StartSelfRemoval(std::u16string_view installFolder, std::u16string_view uninstallSubdir) {
  const std::u16string& temp = tempFolder();
  if (temp.empty()) return;
  std::u16string batch = joinPath(temp, u"delunins.bat");
  const std::u16string self = ownProgramPath();
  if (self.empty()) return;
  std::string text =
      EncodeBatch(selfRemovalBatchText(self, installFolder, uninstallSubdir, batch), isWindows7OrLater());
  UniqueHandle file(CreateFileW(w(batch), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  bool ok = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
  file.close();
  if (!ok) return;
  StartHiddenCommand(batch);
}

}  // namespace rp
