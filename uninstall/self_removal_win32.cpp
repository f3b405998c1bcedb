#include "uninstall/self_removal.h"

#include <windows.h>

#include "batch/batch_script.h"
#include "engine/file_rules.h"
#include "config/system_facts.h"
#include "core/process_win32.h"

namespace rp {

namespace {
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string u(const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }
}  // namespace

void StartSelfRemoval(std::u16string_view installFolder, std::u16string_view uninstallSubdir) {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return;
  std::u16string batch = joinFolder(u(temp), u"delunins.bat");
  wchar_t self[32768];
  DWORD len = GetModuleFileNameW(nullptr, self, 32768);
  if (len == 0 || len >= 32768) return;
  std::string text =
      EncodeBatch(selfRemovalBatchText(u(self), installFolder, uninstallSubdir, batch), isWindows7OrLater());
  HANDLE h = CreateFileW(w(batch), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
  CloseHandle(h);
  if (!ok) return;
  StartHiddenCommand(batch);
}

}  // namespace rp
