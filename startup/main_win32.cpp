// Process entry of ramparton-setup.exe.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  MessageBoxW(nullptr,
              L"This program performs installations and uninstallations.\r\nThere is no installation data present.\r\n"
              L"No uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.",
              L"Setup", MB_OK);
  return 1;
}
