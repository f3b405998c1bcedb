// Replaces the icon of the written uninstaller with the configured icon file: every image of the
// icon file becomes an icon resource 1, 2, 3 ... and one group-icon resource 1 lists them
// (language 1033).
#include <windows.h>

#include <cstring>
#include <vector>

#include "engine/uninstaller_icon_win32.h"
#include "records/install_log.h"
#include "payload/configuration_record.h"

namespace rp {

namespace {
constexpr WORD kLanguage = 1033;

uint16_t u16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t u32(const std::string& b, size_t at) { return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16); }

// Writes the images and the group; false when the icon data is not a readable icon file or a
// resource cannot be written.
bool writeIconResources(HANDLE update, const std::string& icon) {
  if (icon.size() < 6 || u16(icon, 2) != 1) return false;
  const uint16_t count = u16(icon, 4);
  if (count == 0 || icon.size() < 6 + 16u * count) return false;
  std::string group;
  group.append("\0\0\1\0", 4);
  group.push_back(static_cast<char>(count & 0xFF));
  group.push_back(static_cast<char>(count >> 8));
  for (uint16_t i = 0; i < count; ++i) {
    size_t entry = 6 + 16u * i;
    uint32_t size = u32(icon, entry + 8), offset = u32(icon, entry + 12);
    if (offset > icon.size() || size > icon.size() - offset) return false;
    WORD id = static_cast<WORD>(i + 1);
    if (!UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(id), kLanguage, const_cast<char*>(icon.data() + offset), size))
      return false;
    group.append(icon, entry, 12);
    group.push_back(static_cast<char>(id & 0xFF));
    group.push_back(static_cast<char>(id >> 8));
  }
  return UpdateResourceW(update, RT_GROUP_ICON, MAKEINTRESOURCEW(1), kLanguage, group.data(),
                         static_cast<DWORD>(group.size())) != FALSE;
}
}  // namespace

void replaceUninstallerIcon(const std::u16string& uninstallerPath) {
  const std::string& icon = configurationRecord().uninstallerIcon;
  HANDLE update = BeginUpdateResourceW(reinterpret_cast<const wchar_t*>(uninstallerPath.c_str()), FALSE);
  if (!update) {
    logText("Failed to open uninstaller for icon replacement.\r\n");
    return;
  }
  if (!writeIconResources(update, icon)) {
    logText("Failed to replace uninstaller icon.\r\n");
    EndUpdateResourceW(update, TRUE);
    return;
  }
  if (!EndUpdateResourceW(update, FALSE)) logText("Failed to replace uninstaller icon.\r\n");
}

}  // namespace rp
