#include "uninstall/uninstall_windows_win32.h"

#include <memory>

#include "config/run_mode.h"
#include "core/text.h"
#include "payload/configuration_record.h"
#include "ui/background_window_win32.h"
#include "ui/packed_bitmap_win32.h"
#include "ui/ui_context_win32.h"

namespace rp {

namespace {

constexpr std::size_t kLargestPicture = 64u << 20;
constexpr std::size_t kLongestTitle = 4096;  // characters of "DisplayTitle" the window takes

// Returns an empty string for a file that is missing, empty, unreadable or over the limit; callers
// cannot tell these apart.
std::string readSmallFile(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  LARGE_INTEGER size = {};
  if (GetFileSizeEx(h, &size) && size.QuadPart > 0 && static_cast<std::uint64_t>(size.QuadPart) <= kLargestPicture) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
    // Trims to the bytes actually delivered, so a failed read leaves nothing rather than a block
    // of zeros.
    bytes.resize(read);
  }
  CloseHandle(h);
  return bytes;
}

HICON loadIcon(const std::wstring& path, int metricX, int metricY) {
  return static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, GetSystemMetrics(metricX),
                                       GetSystemMetrics(metricY), LR_LOADFROMFILE));
}

ui::BackgroundSettings settingsFrom(const UninstallState& state, const UninstalledProduct& p) {
  ui::BackgroundSettings s;
  s.DisplayTitle = p.displayTitle.substr(0, kLongestTitle);
  s.TitleSize = p.titleSize;
  s.TitleColor = p.titleColor;
  s.TitleShadow = static_cast<std::uint8_t>(p.titleShadow);
  s.TitlePosition = static_cast<std::uint8_t>(p.titlePosition);
  if (!p.titleFont.empty()) s.TitleFont = cp1252ToUtf16(p.titleFont);
  s.TopColor = p.topColor;
  s.BottomColor = p.bottomColor;
  s.MonoColor = p.monoColor;
  s.TaskbarText = p.taskbarText;
  s.CopyrightPos = static_cast<std::uint8_t>(p.copyrightPos);
  s.CopyrightText = p.copyrightText;
  if (!p.copyrightFont.empty()) s.CopyrightFont = cp1252ToUtf16(p.copyrightFont);
  s.CopyrightSize = p.copyrightSize;
  s.CopyrightColor = p.copyrightColor;
  s.fullScreen = (state.flagsHigh & flags_high::kMaximisedBackground) != 0;
  if (state.flags & flags::kWriteBackgroundBitmap) {
    s.picture = ui::packedBitmapOfFile(readSmallFile(std::wstring(asWideView(state.uninstallFolder + u"\\Installer Background.bmp"))));
    s.BitmapTPI = p.bitmapTpi;
    s.StretchMode = p.stretchMode;
    s.BitmapSize = p.bitmapSize < 0 || p.bitmapSize > 100 ? 0 : p.bitmapSize;
  } else {
    s.BitmapSize = 0;
  }
  return s;
}

}  // namespace

void takeUninstallStrings(const UninstallState& state) {
  // The windows outlive the run's state (the orderly exit destroys them), so they read a copy.
  auto texts = std::make_shared<UninstallState>();
  texts->displayName = state.displayName;
  texts->data.strings = state.data.strings;
  const std::u16string heading = state.data.productHeading.value_or(std::u16string());
  ui::UiContext& context = ui::uiContext();
  context.languageString = [texts](int number) { return texts->text(number); };
  // The product heading of style-2 pages is stored as "~999" rather than as string 114.
  context.productHeading = [heading] { return heading; };
}

void prepareUninstallWindows(const UninstallState& state, const UninstalledProduct& product) {
  ui::UiContext& context = ui::uiContext();
  takeUninstallStrings(state);
  context.exitProcess = [](int code) { uninstallHooks().exitProcess(code); };
  context.automatic = state.automatic;
  context.silent = state.silent;
  context.uninstaller = true;
  context.buttonPictures = (state.flags2 & flags2::kButtonPictures) != 0;
  context.errorsWhenAutomatic = (state.flagsHigh & flags_high::kErrorBoxesInAutomaticMode) != 0;
  context.cancelForbidden = true;  // the uninstall run cannot be stopped once it has begun
  context.programIconsOnPages = (state.flagsHigh & flags_high::kProgramIconsOnPages) != 0;
  context.fullScreen = (state.flagsHigh & flags_high::kMaximisedBackground) != 0;
  context.startMinimised = startMinimised();
  // The windows' icons: "uninstall.ico" in the uninstall folder, else the program's own.
  context.largeIcon = ui::programIcon(true);
  context.smallIcon = ui::programIcon(false);
  const std::wstring icon(asWideView(state.uninstallFolder + u"\\uninstall.ico"));
  if (GetFileAttributesW(icon.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (HICON large = loadIcon(icon, SM_CXICON, SM_CYICON)) context.largeIcon = large;
    if (HICON small = loadIcon(icon, SM_CXSMICON, SM_CYSMICON)) context.smallIcon = small;
  }
  if ((state.flags & flags::kNoBackgroundWindow) || state.silent) return;
  ui::createBackgroundWindow(settingsFrom(state, product));
}

}  // namespace rp
