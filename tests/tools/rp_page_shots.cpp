// Walks an installer's wizard with Next and saves a picture of every page on the way, for the
// screenshot harness (scripts/screenshots_wizard.sh):
//   rp_page_shots.exe <picture folder> <name prefix> <installer> [arguments...]
// The pictures are "<prefix>-<page>.bmp", <page> being language, greeting, licence (the first
// document page; later ones readme, readme2, ...), destination, startmenu, summary, or box1, box2,
// ... for message boxes (the greeting of the first style is one). Boxes are answered Yes or OK;
// the progress page is left to finish. Exit code 0 when the installer ended with its summary seen.
// RP_SHOTS_PASSWORD is typed into the password page ("password"); with RP_SHOTS_BROWSER set, the
// destination page's Browse button opens the folder browser ("browser"), which is then cancelled.
#include <windows.h>

#include <map>
#include <set>
#include <string>

#include "tests/support/page_picture_win32.h"

namespace {

struct Found {
  DWORD process;
  std::set<HWND>* seen;
  HWND window = nullptr;
};

BOOL CALLBACK newDialog(HWND w, LPARAM p) {
  auto* f = reinterpret_cast<Found*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[32] = {};
  GetClassNameW(w, cls, 32);
  if (pid != f->process || !IsWindowVisible(w) || std::wstring(cls) != L"#32770" || f->seen->count(w)) return TRUE;
  f->window = w;
  return FALSE;
}

bool has(HWND dialog, int id) { return GetDlgItem(dialog, id) != nullptr; }

std::wstring environment(const wchar_t* name) {
  wchar_t value[256] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 256);
  return n > 0 && n < 256 ? value : L"";
}

void click(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Texts some pages fill in after they are shown (the destination page's space figures).
void waitForText(HWND dialog, int id) {
  wchar_t text[8] = {};
  for (int i = 0; i < 100 && has(dialog, id) && GetDlgItemTextW(dialog, id, text, 8) == 0; ++i) Sleep(50);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const std::wstring folder = argv[1], prefix = argv[2];
  std::wstring command = L"\"" + std::wstring(argv[3]) + L"\"";
  for (int i = 4; i < argc; ++i) command += L" " + std::wstring(argv[i]);
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(argv[3], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
  CloseHandle(pi.hThread);

  std::set<HWND> seen;
  std::map<std::wstring, int> count;
  bool progressSeen = false, summarySeen = false;
  const std::wstring password = environment(L"RP_SHOTS_PASSWORD");
  bool browse = !environment(L"RP_SHOTS_BROWSER").empty();
  HWND destination = nullptr;  // waiting for its folder browser
  for (int tick = 0; tick < 2400 && WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT; ++tick) {
    Found f{pi.dwProcessId, &seen};
    EnumWindows(newDialog, reinterpret_cast<LPARAM>(&f));
    HWND h = f.window;
    if (!h) continue;
    seen.insert(h);
    Sleep(300);  // let it paint
    std::wstring page;
    int press = 1001;  // Next, and Finish on the summary
    if (has(h, 1007)) {
      progressSeen = true;
      continue;
    }
    if (destination) {
      Sleep(1000);  // the browser fills its tree after it is shown
      rp::test::savePicture(h, folder + L"\\" + prefix + L"-browser.bmp");
      PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      Sleep(500);
      click(destination, 1001);
      destination = nullptr;
      continue;
    }
    if (has(h, 1019)) {
      page = L"password";
      SendMessageW(GetDlgItem(h, 1019), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(password.c_str()));
    } else if (has(h, 1017)) page = L"language";
    else if (has(h, 1040)) page = L"greeting";
    else if (has(h, 1005)) page = count[L"document"]++ == 0 ? L"licence" : L"readme";
    else if (has(h, 1036)) page = L"destination";
    else if (has(h, 1015)) page = L"startmenu";
    else if (has(h, 1025) || (progressSeen && has(h, 1001))) page = L"summary";
    else {
      page = count.empty() ? L"greeting" : L"box";
      press = has(h, IDYES) ? IDYES : IDOK;
    }
    const int n = ++count[page];
    if (page == L"box" || n > 1) page += std::to_wstring(n);
    if (page == L"summary") summarySeen = true;
    waitForText(h, 1036);
    waitForText(h, 1037);
    rp::test::savePicture(h, folder + L"\\" + prefix + L"-" + page + L".bmp");
    if (browse && page == L"destination") {
      browse = false;
      destination = h;
      press = 1013;
    }
    click(h, press);
  }
  const bool ended = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hProcess);
  return ended && summarySeen ? 0 : 4;
}
