// Layout rules of every dialog template of the runtime (loaded from ramparton-setup.exe as a
// resource module and created hidden, at the test's resolution): no control leaves its dialog, no
// content reaches into the separator line and the button row below it, the buttons of a row share
// one line, and the fixed texts of the exception dialog fit their controls.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process_runner_win32.h"

namespace rp {
namespace {

// Controls that are wider than their dialog by design and clipped at its right edge: the white
// panel of the panel style (194 units from x 90), the summary's check boxes (275 units wide,
// whatever their start) and the etched lines that run from edge to edge.
bool mayOverhangRight(int id, LONG style) {
  return id == 1042 || id == 1023 || id == 1025 || id == 1027 || id == 1029 || (style & SS_TYPEMASK) == SS_ETCHEDHORZ;
}

// The pictures and the panel run down to the separator line.
bool isFrame(int id) { return id == 66 || id == 1021 || id == 1042 || id == 1032; }

BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  auto* names = reinterpret_cast<std::vector<std::wstring>*>(out);
  if (!IS_INTRESOURCE(name)) names->push_back(name);
  return TRUE;
}

INT_PTR CALLBACK quietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

struct Control {
  int id;
  RECT rect;  // in the dialog's client coordinates
  std::wstring cls;
  LONG style;
};

std::vector<Control> controlsOf(HWND dialog) {
  std::vector<Control> out;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    Control c{GetDlgCtrlID(child), {}, {}, GetWindowLongW(child, GWL_STYLE)};
    GetWindowRect(child, &c.rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&c.rect), 2);
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    c.cls = cls;
    out.push_back(c);
  }
  return out;
}

class DialogTemplates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    resources = LoadLibraryExW(test::setupProgramPath().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  HWND create(const std::wstring& name) {
    return CreateDialogParamW(resources, name.c_str(), nullptr, quietProc, 0);
  }
  static HMODULE resources;
};
HMODULE DialogTemplates::resources = nullptr;

TEST_F(DialogTemplates, EveryControlStaysInsideItsDialogAndAboveTheButtonRow) {
  ASSERT_NE(resources, nullptr);
  test::SetupManifestScope manifest;  // the link control of the greeting pages
  ASSERT_TRUE(manifest.active());
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_LINK_CLASS | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&classes);
  std::vector<std::wstring> names;
  EnumResourceNamesW(resources, RT_DIALOG, collectName, reinterpret_cast<LONG_PTR>(&names));
  ASSERT_GE(names.size(), 30u);  // the pages in four styles, the progress pages, the boxes
  for (const std::wstring& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    HWND dialog = create(name);
    ASSERT_NE(dialog, nullptr) << GetLastError();
    RECT client{};
    GetClientRect(dialog, &client);
    const std::vector<Control> controls = controlsOf(dialog);
    const Control* line = nullptr;
    for (const Control& c : controls)
      if (c.id == 66 && (c.style & SS_TYPEMASK) == SS_ETCHEDHORZ && c.rect.right - c.rect.left > client.right / 2) line = &c;
    std::vector<const Control*> row;
    for (const Control& c : controls) {
      SCOPED_TRACE(c.id);
      EXPECT_GE(c.rect.left, 0);
      EXPECT_GE(c.rect.top, 0);
      EXPECT_LE(c.rect.bottom, client.bottom);
      if (!mayOverhangRight(c.id, c.style)) EXPECT_LE(c.rect.right, client.right);
      if (!line || isFrame(c.id)) continue;
      if (c.rect.top < line->rect.bottom) EXPECT_LE(c.rect.bottom, line->rect.top);  // content above the line
      else if (c.cls == L"Button") row.push_back(&c);
    }
    // The buttons below the line: one row, one height, none on top of another.
    for (size_t i = 1; i < row.size(); ++i) {
      EXPECT_EQ(row[i]->rect.top, row[0]->rect.top) << row[i]->id;
      EXPECT_EQ(row[i]->rect.bottom - row[i]->rect.top, row[0]->rect.bottom - row[0]->rect.top) << row[i]->id;
      for (size_t j = 0; j < i; ++j)
        EXPECT_TRUE(row[i]->rect.right <= row[j]->rect.left || row[j]->rect.right <= row[i]->rect.left)
            << row[i]->id << " on " << row[j]->id;
    }
    DestroyWindow(dialog);
  }
}

// The exception dialog keeps its texts in the template: each fits its control in the control's
// own font (wrapped where the control wraps), with the usual margins on the buttons.
TEST_F(DialogTemplates, ExceptionDialogTextsFitTheirControls) {
  ASSERT_NE(resources, nullptr);
  HWND dialog = create(L"EXCEPTIONDLG");
  ASSERT_NE(dialog, nullptr);
  for (int id : {2706, 2708, 2700, 2704, 2701}) {
    SCOPED_TRACE(id);
    HWND control = GetDlgItem(dialog, id);
    ASSERT_NE(control, nullptr);
    wchar_t text[512] = {};
    GetWindowTextW(control, text, 512);
    ASSERT_NE(text[0], 0);
    RECT r{};
    GetClientRect(control, &r);
    const bool button = id == 2700 || id == 2704 || id == 2701;
    RECT need = {0, 0, button ? 10000 : r.right, 0};
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    DrawTextW(dc, text, -1, &need, DT_CALCRECT | (button ? DT_SINGLELINE : DT_WORDBREAK));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    if (button) {
      EXPECT_LE(need.right + 16, r.right) << "text " << need.right << " in " << r.right;
    } else {
      EXPECT_LE(need.bottom, r.bottom) << "text " << need.bottom << " in " << r.bottom;
    }
  }
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace rp
