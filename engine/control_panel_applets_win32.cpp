// Control-panel applets (kind 12): the applet's class key and its name-space key, both in the
// 64-bit registry view and both recorded for the uninstaller.
#include <windows.h>

#include "core/file.h"
#include "core/registry_win32.h"
#include "core/text.h"
#include "engine/components_win32.h"
#include "ui/progress_page_win32.h"
#include "payload/installer_payload_win32.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"

namespace rp {
namespace {

constexpr uint32_t kAppletKeyAccess = 0x2010F;  // read, write, create, 64-bit view

std::u16string fileNamePart(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Creates the key and sets its default value; false (with the system error kept) when the key
// could not be created.
bool createKeyWithDefault(const std::u16string& path, const std::u16string& value, bool record) {
  RegistryKey key;
  if (key.openPath(std::u16string_view(path), kRegOpenNoPush, kAppletKeyAccess) == kRegOpenFailed) return false;
  if (record) AddUninstallEntry(std::u16string_view(path), UninstallEntryKind::RegistryKey64Entry);
  key.writeText(std::u16string_view(u""), std::u16string_view(value));
  return true;
}

}  // namespace

void registerControlPanelApplet(const FileRecord& record, const std::u16string& destination) {
  std::u16string name = utf8ToUtf16(record.info);
  if (name.empty()) name = fileNamePart(destination);
  if (name.empty()) corruptInstaller(78);
  const std::u16string classId = fromNarrowPath(record.workingFolder);
  if (classId.empty()) corruptInstaller(79);

  setStatusLine(components::componentStatusText(u"Control Panel extension \"" + name + u"\""));
  logText(u"Registering control panel applet \"" + name + u"\"...");
  const std::u16string classKey = u"\\HKLM\\Software\\Classes\\CLSID\\" + classId;
  std::u16string command = u"\"" + destination + u"\"";
  if (!record.arguments.empty()) command += u" " + cp1252ToUtf16(record.arguments);
  bool ok = createKeyWithDefault(classKey, name, true);
  if (ok) {
    createKeyWithDefault(classKey + u"\\DefaultIcon", destination, false);  // an icon is optional
    ok = createKeyWithDefault(classKey + u"\\Shell\\Open\\Command", command, false);
  }
  if (ok)
    ok = createKeyWithDefault(u"\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\" +
                                  classId, name, true);
  if (ok) {
    logText("OK\r\n");
  } else {
    logText("FAILED!\r\n" + systemErrorText(GetLastError()) + "\r\n\r\n");
  }
}

}  // namespace rp
