#include "ui/installer_windows_win32.h"

#include "config/run_mode.h"
#include "core/exit.h"
#include "core/text.h"
#include "payload/configuration_record.h"
#include "payload/language_tables.h"
#include "ui/background_window_win32.h"
#include "ui/progress_page_win32.h"
#include "ui/ui_context_win32.h"
#include "ui/wizard_pages_win32.h"

namespace rp {

namespace {

// Used when the record names no font. settingsFrom assigns every font field, so the defaults
// inside BackgroundSettings would not survive an empty name.
constexpr char16_t kDefaultTitleFonts[] = u"Cambria Bold Italic, Times New Roman Bold Italic";
constexpr char16_t kDefaultCopyrightFonts[] = u"Calibri Bold Italic, Verdana Bold Italic, Arial Bold Italic";

void fillContext(const ConfigurationRecord& record) {
  ui::UiContext& context = ui::uiContext();
  context.languageString = [](int number) { return languageString(number); };
  context.exitProcess = [](int code) { exitInstaller(code); };
  context.automatic = automaticMode();
  context.silent = silentMode();
  context.uninstaller = false;
  context.buttonPictures = productFlags2().has(flags2::kButtonPictures);
  context.errorsWhenAutomatic = record.productFlags.hasHigh(flags_high::kErrorBoxesInAutomaticMode);
  context.cancelForbidden = record.productFlags.has(flags::kCancelNotAllowed);
  context.programIconsOnPages = record.productFlags.hasHigh(flags_high::kProgramIconsOnPages);
  context.fullScreen = record.productFlags.hasHigh(flags_high::kMaximisedBackground);
  context.startMinimised = startMinimised();
  context.progressStyle = record.pageStyles[static_cast<size_t>(WizardPage::Progress)];
  context.progressPosition = record.progressWindowPosition;
  context.instance = GetModuleHandleW(nullptr);
  // The progress page shows the heading the wizard pages show.
  context.productHeading = [] { return wizard::productHeading(); };
  // A silent run shows no window: its icons would only load the window system for nothing.
  if (context.silent) return;
  if (!context.largeIcon) context.largeIcon = ui::programIcon(true);
  if (!context.smallIcon) context.smallIcon = ui::programIcon(false);
}

ui::BackgroundSettings settingsFrom(const ConfigurationRecord& r) {
  ui::BackgroundSettings s;
  s.DisplayTitle = r.DisplayTitle;
  s.TitleSize = r.TitleSize;
  s.TitleColor = r.TitleColor;
  s.TitleShadow = r.TitleShadow;
  s.TitlePosition = r.TitlePosition;
  s.TitleFont = r.TitleFont.empty() ? std::u16string(kDefaultTitleFonts) : cp1252ToUtf16(r.TitleFont);
  s.TopColor = r.TopColor;
  s.BottomColor = r.BottomColor;
  s.MonoColor = r.MonoColor;
  s.TaskbarText = r.TaskbarText;
  s.CopyrightPos = r.CopyrightPos;
  s.CopyrightText = r.CopyrightText;
  s.CopyrightFont = r.CopyrightFont.empty() ? std::u16string(kDefaultCopyrightFonts) : r.CopyrightFont;
  s.CopyrightSize = r.CopyrightSize;
  s.CopyrightColor = r.CopyrightColor;
  s.picture = r.backgroundBitmap;
  s.BitmapSize = r.BitmapSize;
  s.StretchMode = r.StretchMode;
  s.BitmapTPI = r.BitmapTPI;
  // Counts when the window is created; updateBackgroundWindow puts the window's own flag back over
  // it.
  s.fullScreen = r.productFlags.hasHigh(flags_high::kMaximisedBackground);
  return s;
}

}  // namespace

void createBackgroundWindow(const ConfigurationRecord& partialRecord) {
  // Comes before the silent test because message boxes read the context too, including the silent
  // flag that suppresses them.
  fillContext(partialRecord);
  if (silentMode()) return;
  ui::createBackgroundWindow(settingsFrom(partialRecord));
}

void refreshInstallerWindows() {
  const ConfigurationRecord& record = configurationRecord();
  fillContext(record);
  // The run stops at its own safe points after a confirmed Cancel, so that what was installed is
  // recorded for the uninstaller.
  ui::setDeferCancel(true);
  // A refresh does not create a window: when the run has none, the new settings are not stored
  // either.
  if (ui::backgroundWindow()) ui::updateBackgroundWindow(settingsFrom(record));
}

}  // namespace rp
