#include "engine/shortcuts_win32.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "payload/language_tables.h"
#include "config/path_variables.h"
#include "config/system_facts.h"
#include "core/crash_guard_win32.h"
#include "core/file.h"
#include "core/file_name_rules.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "engine/close_applications_win32.h"
#include "engine/failure_summary.h"
#include "engine/install_state.h"
#include "ui/progress_page_win32.h"
#include "engine/shell_folders_win32.h"
#include "engine/shell_link_win32.h"
#include "payload/configuration_record.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"

namespace rp {
namespace {

bool allUsers() { return configurationRecord().ShortcutMode == 1; }
bool flag(uint32_t bit) { return configurationRecord().productFlags.has(bit); }
bool flagHigh(uint32_t bit) { return configurationRecord().productFlags.hasHigh(bit); }

std::u16string expanded(std::u16string text) {
  expandPathVariables(text);
  return text;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string trimmed(const std::u16string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Joins with a single backslash: "C:\App" and "\x.lnk" give "C:\App\x.lnk". When one side is empty
// the other is returned unchanged, which lets callers pass an empty subfolder.
std::u16string joined(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  std::u16string out = folder;
  if (out.back() != u'\\' && out.back() != u'/') out += u'\\';
  out += (name.front() == u'\\') ? name.substr(1) : name;
  return out;
}

std::u16string parentOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string fileNamePart(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool isFolder(const std::u16string& path) {
  DWORD attributes = GetFileAttributesW(asWide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "%s %s\r\n%s\r\n\r\n": language string 31, the link path, the system error text.
void reportLinkFailure(const std::u16string& path, uint32_t error) {
  failureSummary().appendEntry(path, systemErrorText(error));
}

// Writes the bytes as the whole file; false with the system error set on failure.
bool writeBytes(const std::u16string& path, const std::string& bytes) {
  File file;
  bool ok = file.open(std::u16string_view(path), kOpenForWriting) == FileError::Success &&
            file.write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Read before the file is closed, so that closing cannot change which error is passed on.
  const uint32_t error = file.systemError();
  file.close();
  SetLastError(ok ? 0 : error);
  return ok;
}

void addAttributes(const std::u16string& path, DWORD bits) {
  DWORD attributes = GetFileAttributesW(asWide(path));
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(asWide(path), attributes | bits);
}

// The desktop folder's "Desktop.ini": its icon, the System attribute on the folder, Hidden and
// System on the file.
void writeDesktopIni(const std::u16string& folder, const std::u16string& icon) {
  const std::u16string ini = joined(folder, u"Desktop.ini");
  // The profile functions write a new file in the ANSI code page; an icon path outside it would
  // come back with question marks. A new file that starts with the UTF-16 byte-order mark is
  // written in UTF-16 instead, which the shell reads as well.
  if (toNarrowPath(icon).starts_with('|') && GetFileAttributesW(asWide(ini)) == INVALID_FILE_ATTRIBUTES)
    writeBytes(ini, std::string("\xFF\xFE", 2));
  WritePrivateProfileStringW(L".ShellClassInfo", L"IconFile", asWide(icon), asWide(ini));
  WritePrivateProfileStringW(L".ShellClassInfo", L"IconIndex", L"0", asWide(ini));
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, asWide(ini));  // flush the profile cache
  // Only the icon is recorded here; prepareDesktopFolder has already recorded the "Desktop.ini"
  // file.
  AddUninstallEntry(std::u16string_view(icon), UninstallEntryKind::FileEntry);
  // The shell looks at a folder's "Desktop.ini" only when the folder itself is marked System or
  // read-only, so without this bit the icon would not show.
  addAttributes(folder, FILE_ATTRIBUTE_SYSTEM);
  addAttributes(ini, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

// The configured folder name wins, then the product name if the flag asks for it. An empty result
// means that links go straight onto the desktop.
std::u16string desktopFolderName() {
  const ConfigurationRecord& c = configurationRecord();
  if (!c.DesktopFolder.empty()) return c.DesktopFolder;
  if (flagHigh(flags_high::kDesktopFolderDefaultsToProduct)) return c.DisplayName;
  return {};
}

// One pass over the queue.
class ShortcutPass {
 public:
  void make(const ShortcutRequest& request) {
    request_ = &request;
    link_ = resolveShortcut(request);
    // The name comes from the payload: it may name a subfolder, but not a place beside the
    // shell folder ("..\\Startup\\x"), a device or a stream. A name too long for the file
    // system is left to it (it refuses the path, which is reported with the path).
    if (NameFault fault = checkRelativeName(link_.name); fault != NameFault::None && fault != NameFault::TooLong) {
      failureSummary().appendEntry(link_.name + u".lnk", nameFaultText(fault));
      return;
    }
    mode_ = linkModeBits(request.showMode, allUsers());
    if (request.desktop) {
      const std::u16string desktop = shellFolderPath(ShellFolder::Desktop, allUsers());
      const std::u16string folderName = desktopFolderName();
      if (folderName.empty()) {
        place(joined(desktop, link_.name), u"Desktop Shortcut", true, false);
      } else {
        const std::u16string folder = joined(desktop, folderName);
        prepareDesktopFolder(folder);
        place(joined(folder, link_.name), u"Desktop Folder Shortcut", true, false);
      }
    }
    if (request.startMenu) {
      const std::u16string& product = installState().startMenuFolder;
      const std::u16string path = joined(joined(shellFolderPath(ShellFolder::Programs, allUsers()), product), link_.name);
      place(path, u"Start Menu Shortcut", true, true);
      if (allUsers() && isWindows95Or98()) {
        const std::u16string own = joined(joined(shellFolderPath(ShellFolder::Programs, false), product), link_.name);
        if (!equalsIgnoreCase(own, path)) place(own, u"Start Menu Shortcut", true, true);
      }
    }
    if (request.startup) place(joined(shellFolderPath(ShellFolder::Startup, allUsers()), link_.name), u"Startup Shortcut", false, true);
    if (!request.folder.empty()) {
      const std::u16string folder = expanded(fromNarrowPath(request.folder));
      place(joined(folder, link_.name), u"Shortcut", true, true);
    }
  }

 private:
  void prepareDesktopFolder(const std::u16string& folder) {
    if (desktopFolderReady_) return;
    desktopFolderReady_ = true;
    if (!createFolderChain(folder)) {
      const uint32_t error = GetLastError();
      failureSummary().append(u"Failed to create directory " + folder + u": " + narrowToUtf16(systemErrorText(error)) +
                              u"\r\n\r\n");
    }
    AddUninstallEntry(std::u16string_view(joined(folder, u"Desktop.ini")), UninstallEntryKind::FileEntry);
    AddUninstallEntry(std::u16string_view(folder), UninstallEntryKind::FolderEntry);
    const std::string& iconData = configurationRecord().desktopFolderIcon;
    if (iconData.empty()) return;
    const std::u16string icon = joined(installState().uninstallFolder.wide, u"Desktop Icon.ico");
    if (!writeBytes(icon, iconData)) {
      failureSummary().append(u"Failed to create Desktop shortcut folder icon \"" + icon + u"\"\r\n");
      return;
    }
    writeDesktopIni(folder, icon);
  }

  // A desktop link is logged with the every-file log only; the Start-menu, Startup and folder
  // links always are.
  void place(const std::u16string& path, const std::u16string& label, bool recordFolder, bool alwaysLogged) {
    // The shell's link object runs the system's and third-party shell code in this process; a
    // fault in it costs this link only. It is reported like a link that could not be saved,
    // with the unexpected-failure code as its error.
    LinkResult result;
    if (runGuarded("shortcut", [&] {
          result = CreateShortcut(path, link_.target, link_.arguments, link_.workingFolder, link_.icon, mode_);
        }).crashed()) {
      result.saved = false;
      result.path = linkFilePath(path);
      result.error = static_cast<uint32_t>(E_UNEXPECTED);
    }
    if (!result.saved) {
      if (!request_->quiet) reportLinkFailure(result.path, result.error);
      return;
    }
    if (alwaysLogged || flag(flags::kLogEveryFile)) logText(label + u"(" + link_.name + u") >>> " + result.path + u"\r\n");
    if (!flagHigh(flags_high::kHideFileNames)) setStatusLine(result.path);
    if (request_->doNotRecord) return;
    AddUninstallEntry(std::u16string_view(result.path), UninstallEntryKind::FileEntry);
    // The folder that holds the link goes only when the product made it: a link placed directly
    // on the desktop or in the Programs or Startup folder leaves that shell folder unrecorded.
    const std::u16string folder = parentOf(result.path);
    if (recordFolder && !folder.empty() && !isShellFolder(folder))
      AddUninstallEntry(std::u16string_view(folder), UninstallEntryKind::FolderEntry);
  }

  // Not owned: points at the queue element being processed, so the queue must not be resized
  // during a pass.
  const ShortcutRequest* request_ = nullptr;
  ResolvedShortcut link_;
  uint32_t mode_ = 0;
  bool desktopFolderReady_ = false;
};

std::u16string rootOrPinName(const std::u16string& configured) {
  return replacePlaceholders(expanded(configured));
}

}  // namespace

// Recognises arguments that carry their own target, written as a tilde and a quoted program. For
// ~"C:\My App\a.exe" /x the target is C:\My App\a.exe and the rest is /x. When the text does not
// start that way the result is false and both outputs keep their values.
bool splitTargetFromArguments(const std::u16string& arguments, std::u16string& target, std::u16string& rest) {
  if (arguments.size() < 2 || arguments[0] != u'~' || arguments[1] != u'"') return false;
  std::u16string program;
  size_t i = 2;
  for (; i < arguments.size(); ++i) {
    if (arguments[i] == u'"') {
      // Two quotes in a row stand for one quote inside the program text; a single one ends it. If
      // no closing quote comes, the whole text is the program and the rest is empty.
      if (i + 1 < arguments.size() && arguments[i + 1] == u'"') {
        program += u'"';
        ++i;
        continue;
      }
      ++i;
      break;
    }
    program += arguments[i];
  }
  while (i < arguments.size() && isBlank(arguments[i])) ++i;
  target = trimmed(program);
  rest = arguments.substr(i);
  return true;
}

// Splits a command in one of two ways. The pin form takes unquoted text as a program without
// arguments, blanks included, so C:\My App\a.exe stays whole. The other form ends the program at
// the first blank outside quotes, so the same text gives C:\My and App\a.exe unless it is quoted.
void splitShortcutCommand(const std::u16string& command, bool pinForm, std::u16string& program,
                          std::u16string& arguments) {
  const std::u16string text = trimmed(command);
  program.clear();
  arguments.clear();
  if (pinForm) {
    if (text.empty() || text[0] != u'"') {
      program = text;
      return;
    }
    size_t close = text.find(u'"', 1);
    // Without a closing quote everything after the opening one is the program, and the arguments
    // stay empty.
    if (close == std::u16string::npos) {
      program = text.substr(1);
      return;
    }
    program = text.substr(1, close - 1);
    arguments = trimmed(text.substr(close + 1));
    return;
  }
  bool quoted = false;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == u'"') {
      // Quotes only switch blank handling on and off and are dropped, so they may cover part of
      // the path: "C:\My App"\a.exe /x gives C:\My App\a.exe and /x.
      quoted = !quoted;
      continue;
    }
    if (!quoted && isBlank(text[i])) break;
    program += text[i];
  }
  // If no blank ended the loop, i equals the length, for which substr returns an empty text.
  arguments = trimmed(text.substr(i));
}

// Works out the final link values in an order that matters: arguments are expanded before they are
// searched for a target, the target is expanded before it is tested for a drive, and the default
// name comes last because it is taken from the finished target.
ResolvedShortcut resolveShortcut(const ShortcutRequest& request) {
  const InstallState& state = installState();
  ResolvedShortcut out;
  out.target = request.target;
  out.arguments = expanded(request.arguments);
  std::u16string carried, rest;
  if (splitTargetFromArguments(out.arguments, carried, rest)) {
    out.target = carried;
    out.arguments = rest;
  }
  out.icon = fromNarrowPath(request.icon);
  // A relative icon is looked for in the uninstall folder, whereas a relative target below belongs
  // to the install folder.
  if (!out.icon.empty() && PathIsRelativeW(asWide(out.icon))) out.icon = joined(state.uninstallFolder.wide, out.icon);
  out.workingFolder = expanded(fromNarrowPath(request.workingFolder));
  // The folder is tested on disk at this moment, so one created only later is replaced by the
  // install folder.
  if (out.workingFolder.empty() || !isFolder(out.workingFolder)) out.workingFolder = state.installFolder.wide;
  if (request.expandTarget) expandPathVariables(out.target);
  // A target without a colon counts as relative: with C:\App as install folder, bin\a.exe becomes
  // C:\App\bin\a.exe.
  if (out.target.find(u':') == std::u16string::npos) out.target = joined(state.installFolder.wide, out.target);
  out.name = trimmed(request.name);
  if (out.name.empty()) out.name = formatLanguageText(languageString(38), fileNamePart(out.target));
  return out;
}



// Adds the records on each call without looking for earlier ones, so a second call would queue
// them twice.
void queueConfiguredShortcuts() {
  std::vector<ShortcutRequest> configured;
  for (const ShortcutRecord& record : configurationRecord().shortcuts) {
    ShortcutRequest r;
    r.desktop = record.desktop != 0;
    r.startMenu = record.startMenu != 0;
    r.startup = record.startup != 0;
    r.doNotRecord = record.noUninstallEntries != 0;
    r.expandTarget = true;
    r.showMode = record.showMode;
    r.target = record.target;
    r.name = record.name;
    r.icon = record.icon;
    r.arguments = record.arguments;
    r.workingFolder = record.workingFolder;
    r.folder = record.extraFolder;
    configured.push_back(std::move(r));
  }
  std::vector<ShortcutRequest>& queue = installState().shortcuts;
  // Inserted as one block at the front: the configured shortcuts come before those already queued
  // and keep their own order, which inserting them one at a time at the front would reverse.
  queue.insert(queue.begin(), configured.begin(), configured.end());
}

void createShortcuts() {
  if (flag(flags::kLogEveryFile)) logText("\r\n");
  // One object serves the whole queue, because it remembers that the desktop folder has been
  // prepared.
  ShortcutPass pass;
  for (const ShortcutRequest& request : installState().shortcuts) pass.make(request);
}

void createRootShortcut() {
  const ConfigurationRecord& c = configurationRecord();
  const InstallState& state = installState();
  if (!state.portable || c.rootShortcutName.empty()) return;
  GuardOutcome outcome = runGuarded("root shortcut", [&] {
    const std::u16string name = rootOrPinName(c.rootShortcutName);
    std::u16string program, arguments;
    splitShortcutCommand(expanded(c.rootShortcutTarget), false, program, arguments);
    const char16_t drive = state.installFolder.wide.empty() ? u'C' : state.installFolder.wide[0];
    const std::u16string link = std::u16string(1, drive) + u":\\" + name + u".lnk";
    LinkResult result = CreateShortcut(link, program, arguments, state.installFolder.wide, u"", 0);
    if (!result.saved) {
      reportLinkFailure(result.path, result.error);
      // Leaves only the guarded body; the crash test after it still runs.
      return;
    }
    logText(u"Root Shortcut(" + name + u") >>> " + result.path + u"\r\n");
    AddUninstallEntry(std::u16string_view(result.path), UninstallEntryKind::FileEntry);
  });
  if (outcome.crashed()) failureSummary().append("Crash while installing root shortcut.\r\n");
}

void pinToTaskbar() {
  const ConfigurationRecord& c = configurationRecord();
  if (c.taskbarPinTarget.empty() || installState().portable || !isWindows7OrLater() || isWindows10OrLater()) return;
  std::u16string program, arguments;
  splitShortcutCommand(expanded(c.taskbarPinTarget), true, program, arguments);
  const std::u16string name = c.taskbarPinName.empty() ? c.DisplayName : rootOrPinName(c.taskbarPinName);
  setStatusLine(u"Pin to taskbar");
  // Only the shell's calls run guarded; the temporary link is deleted and the kept link recorded
  // out here, so that a fault in the pin verb leaves no stray link in the temporary folder.
  const std::u16string temporaryPath = tempFolder() + name + u".lnk";
  LinkResult temporary;
  bool crash = runGuarded("taskbar pin link", [&] {
                 temporary = CreateShortcut(temporaryPath, program, arguments, u"", u"", 0);
               }).crashed();
  if (!crash && !temporary.saved) {
    reportLinkFailure(temporary.path, temporary.error);
    return;
  }
  if (!crash) {
    bool pinned = false;
    DWORD error = 0;
    crash = runGuarded("taskbar pin", [&] {
              pinned = ShellRun(temporary.path, u"", u"", u"taskbarpin", SW_SHOWNORMAL);
              error = GetLastError();
            }).crashed();
    if (!crash) {
      logText(u"Pin to taskbar(" + program + u"): " + (pinned ? u"OK" : u"FAIL") + u"\r\n");
      if (!pinned) logText(systemErrorText(error) + "\r\n");
    }
  }
  DeleteFileW(asWide(temporary.saved ? temporary.path : temporaryPath));
  if (temporary.saved) {
    // The pinned link lives inside the "TaskBar" folder, so the name follows a separator.
    const std::u16string kept =
        joined(pathVariables().appDataDir(), u"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\" + name + u".lnk");
    AddUninstallEntry(std::u16string_view(kept), UninstallEntryKind::FileEntry);
  }
  if (crash) failureSummary().append("Crash while pinning to taskbar.\r\n");
}

}  // namespace rp
