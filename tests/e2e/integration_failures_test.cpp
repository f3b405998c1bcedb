// End to end: the failures of the shortcut, registry, association and uninstaller-icon steps,
// each provoked in one real installation, reach the log in their own words and none of them
// stops the run: the later steps and the records are all there.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/e2e_checks_win32.h"
#include "tests/support/product_round_trip_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::shellFolder;

class IntegrationFailuresE2e : public test::ProductRoundTripTest {};

// The system's text for an error number, without the line break it ends with.
std::string errorText(DWORD error) {
  char buffer[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer, sizeof buffer,
                 nullptr);
  std::string text = buffer;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// What the system answers when the installer's calls are made again by hand.
DWORD createKeyError(const std::wstring& subkey) {
  HKEY key = nullptr;
  const LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, 0x2000F, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, subkey.c_str());
  }
  return DWORD(status);
}

DWORD setValueError(const std::wstring& subkey, const std::wstring& name) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, 0x2000F, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return DWORD(status);
  status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"xy"), 4);
  if (status == ERROR_SUCCESS) RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
  return DWORD(status);
}

std::string narrowText(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST_F(IntegrationFailuresE2e, EachFailingStepReportsInItsOwnWordsAndTheRunGoesOn) {
  prepareRoundTrip("RpE2eIntegrationFailures");
  const std::wstring root = L"Software\\RpE2eIntegrationFailures";
  const std::wstring longName(300, L'K');            // longer than a key name may be
  const std::wstring longValueName(17000, L'V');     // longer than a value name may be
  const std::wstring longLabel = L"RpE2eFail." + std::wstring(300, L'L');
  const std::wstring desktopFolder = shellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\RpE2e Failures Folder";
  auto cleanUp = [&] {
    std::error_code ec;
    fs::remove_all(desktopFolder, ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, root.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, root.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, root.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L".rpe2efail");
    RegDeleteKeyW(HKEY_CLASSES_ROOT, L".rpe2efail");
  };
  cleanUp();
  const DWORD keyError = createKeyError(root + L"\\" + longName);
  const DWORD valueError = setValueError(root, longValueName);
  ASSERT_NE(keyError, 0u) << "the system takes a key name of 300 characters";
  ASSERT_NE(valueError, 0u) << "the system takes a value name of 17000 characters";

  project->json()["languages"] =
      nlohmann::json::array({{{"name", "English"}, {"strings", {{"31", "Could not create"}}}}});
  // A file where the desktop folder belongs, and a folder where its icon file belongs.
  {
    std::ofstream blocker{fs::path(desktopFolder)};
    blocker << 'x';
  }
  fs::create_directories(uninstallFolder() / "Desktop Icon.ico");
  project->json()["product"]["desktopFolder"] = "RpE2e Failures Folder";
  project->json()["product"]["desktopFolderIcon"] = project->sourceFile("folder.ico", std::string("\0\0\1\0", 4)).string();
  project->json()["shortcuts"] = nlohmann::json::array({{{"target", "a.exe"}, {"name", "Failing Link"}, {"desktop", true}}});
  // The product key and one value whose names the registry refuses; a good value after them.
  project->json()["product"]["registryKey"] = "RpE2eIntegrationFailures\\" + narrowText(longName);
  project->json()["registry"]["entries"] = "\\HKLM\\" + narrowText(root) + "," + narrowText(longValueName) +
                                           ",1,x,3\r\n\\HKLM\\" + narrowText(root) + ",After,1,written,3\r\n";
  // An association whose type key cannot be made.
  project->json()["associations"] = nlohmann::json::array({{{"kind", 1},
                                                             {"extension", ".rpe2efail"},
                                                             {"label", narrowText(longLabel)},
                                                             {"description", "Failing type"},
                                                             {"verb", "open"},
                                                             {"verbText", "&Open"},
                                                             {"command", "\"%InstallDir%\\a.exe\" \"%1\""}}});
  // Icon data that is no icon file: the uninstaller keeps its own icon.
  project->json()["uninstall"]["icon"] = project->sourceFile("bad.ico", std::string("\0\0\1\0", 4)).string();
  project->file("a.exe", "program");
  ASSERT_TRUE(installProduct());

  const std::string installLog = log();
  const std::string desktopNarrow = narrowText(desktopFolder);
  const std::string iconPath = narrow(uninstallFolder() / "Desktop Icon.ico");
  const std::vector<std::string> expected = {
      "Failed to create directory " + desktopNarrow + ": " + errorText(ERROR_ALREADY_EXISTS) + "\r\n\r\n",
      "Failed to create Desktop shortcut folder icon \"" + iconPath + "\"\r\n",
      "Could not create " + desktopNarrow + "\\Failing Link.lnk\r\n" + errorText(ERROR_ALREADY_EXISTS) + "\r\n\r\n",
      "Error creating registry keys at \\Software\\RpE2eIntegrationFailures\\" + narrowText(longName) + "\r\nCode " +
          std::to_string(keyError) + ": " + errorText(keyError) + "\r\n\r\n",
      "Failed to create registry value \"" + narrowText(longValueName) + "\": " + errorText(valueError) + "\r\n",
      "Failed to associate file type:  \".rpe2efail\".\r\n\r\n",
      "Failed to replace uninstaller icon.\r\n",
  };
  for (const std::string& line : expected)
    EXPECT_NE(installLog.find(line), std::string::npos) << line.substr(0, 300) << "\n---\n" << installLog.substr(0, 3000);
  // The extension was claimed, so it lists the type and the line for the uninstaller is there.
  EXPECT_EQ(test::textOf(HKEY_CLASSES_ROOT, L".rpe2efail", L""), longLabel);
  EXPECT_NE(data().find("[Associations]\r\n.rpe2efail~!~" + narrowText(longLabel) + "~!~open~!~\r\n"), std::string::npos);
  EXPECT_EQ(installLog.find("Associated .rpe2efail"), std::string::npos);
  // The later steps ran: the good value, the uninstaller and its records.
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, root, L"After"), L"written");
  EXPECT_TRUE(fs::exists(uninstaller()));
  EXPECT_NE(data().find("[Registry2]\r\n"), std::string::npos);

  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(test::rawValue(HKEY_LOCAL_MACHINE, root, L"After").found);
  // The extension named a type that never came to be: it goes with the product.
  EXPECT_FALSE(test::keyExists(HKEY_CLASSES_ROOT, L".rpe2efail"));
  cleanUp();
}

}  // namespace
}  // namespace rp
