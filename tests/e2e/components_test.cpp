// End-to-end component registration: COM servers built in the tests (one whose
// DllRegisterServer faults), a type library built with widl, a Windows Installer package built
// with wixl, a control-panel applet and an INF package, installed by a real installer and
// removed by its uninstaller; shared counts of one server across two products.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::wide;

// Each value under this key is named by a file's full path and holds the number of products that
// use the file.
const wchar_t* kSharedDlls = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// The identifier must match the one inside the sample type library, otherwise the key checks look
// in the wrong place.
const wchar_t* kLibraryKey = L"Software\\Classes\\TypeLib\\{6B3E0C52-4D2A-4E0B-9C61-2F0A9D7E5B11}";

// The bytes go into a string because the project takes file contents in that form; embedded zero
// bytes survive since the length comes from the range. The package test treats an empty result as
// a file that was not built.
std::string builtFile(const std::wstring& name) {
  std::vector<std::uint8_t> bytes = test::readFileBytes(fs::path(test::buildFolder() + name));
  return std::string(bytes.begin(), bytes.end());
}

// The class key the sample server registers for a copy named "...XXXX.dll".
std::wstring classKeyOf(const std::string& dllName) {
  // Takes the four characters before ".dll": "rpcom_c002.dll" has 14 characters, so the cut starts
  // at 6 and gives "c002". They complete the class identifier and so must be hexadecimal digits. A
  // name shorter than eight characters would make the subtraction wrap and substr throw.
  const std::string digits = dllName.substr(dllName.size() - 8, 4);
  return L"Software\\Classes\\CLSID\\{6B3E0C52-4D2A-4E0B-9C61-2F0A9D7E" + wide(digits) + L"}";
}

// With a view of 0 the test process's own registry view is used; the KEY_WOW64 flags choose the
// 64-bit or 32-bit one. A key that cannot be opened for any reason counts as absent.
bool keyExists(const std::wstring& path, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A missing key, an unset default value and a value too long for the buffer all give "<missing>",
// so a comparison fails with a readable text.
std::wstring defaultValue(const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return L"<missing>";
  // The buffer starts zeroed because the registry does not guarantee a terminator on stored
  // strings. The size passed below is in bytes, not characters.
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer, type = 0;
  LONG status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? buffer : L"<missing>";
}

// The SharedDLLs count of a path, -1 when there is none.
long sharedCount(const std::wstring& path) {
  DWORD value = 0, size = sizeof value;
  // The flag accepts a DWORD only, so a count stored with another type also reads as -1.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSharedDlls, path.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return -1;
  return static_cast<long>(value);
}

// Suits identifiers made of ASCII characters only, since each wide character is simply cut to a
// byte.
std::string narrowId(const std::wstring& id) { return std::string(id.begin(), id.end()); }

std::wstring systemFolder() {
  wchar_t buffer[MAX_PATH] = {};
  GetSystemDirectoryW(buffer, MAX_PATH);
  return buffer;
}

// One installed product: its project, folder and uninstaller.
class Product {
 public:
  // Cleaning comes first, so that a folder or registry entry left by an earlier run cannot make
  // install() or entryExists() look successful. It uses the name and folder, which are therefore
  // declared ahead of the project.
  explicit Product(const std::string& name) : name_(name), folder_(fs::path("C:\\rp-e2e") / name) {
    clean();
    project_ = std::make_unique<test::InstallerProject>(name);
    project_->json()["product"]["uninstallKey"] = name;
    // The tests depend on uninstall support and on the log being written: install(), uninstall(),
    // log() and data() all use files in the Uninstall folder.
    project_->json()["options"]["flags"] = "0x44";
  }
  // Runs on an early return from a failed ASSERT too, so a broken test leaves no product folder or
  // uninstall entry for the next one.
  ~Product() { clean(); }
  test::InstallerProject& project() { return *project_; }
  // Builds the installer from the project as it stands, so files must be added before this call.
  // The exit code is not examined; success means that the uninstaller exists afterwards, which is
  // why the constructor has to remove an old one.
  bool install() {
    test::BuiltInstaller setup = project_->build();
    EXPECT_TRUE(setup.ok) << setup.error;
    if (!setup.ok) return false;
    const std::wstring line = L"\"" + setup.path.wstring() + L"\" /silent /d:\"" + folder_.wstring() + L"\"";
    test::ProcessResult r = test::runProcess(setup.path.wstring(), line, 180000);
    EXPECT_TRUE(r.started && r.ended);
    return fs::exists(uninstaller());
  }
  // Starts the copy of the uninstaller inside the product's own folder, so install() must have
  // succeeded. The callers expect 0 here, unlike the 1 with which an install run ends.
  DWORD uninstall() {
    const std::wstring line = L"\"" + uninstaller().wstring() + L"\" /u:\"" + wide(name_) + L"\" /a";
    test::ProcessResult r = test::runProcess(uninstaller().wstring(), line, 180000);
    EXPECT_TRUE(r.started && r.ended);
    return r.exitCode;
  }
  bool entryExists() const { return keyExists(test::kUninstallKey + wide(name_)); }
  fs::path folder() const { return folder_; }
  fs::path uninstallFolder() const { return folder_ / "Uninstall"; }
  fs::path uninstaller() const { return uninstallFolder() / "uninstall.exe"; }
  std::string log() const { return test::readText(uninstallFolder() / "Install.log"); }
  std::string data() const { return test::readText(uninstallFolder() / "Uninstall.DAT"); }

 private:
  // Errors are ignored because there may be nothing to remove. Files in the system folder and
  // shared counts are not touched; the fixture's forget() handles those.
  void clean() {
    const std::wstring key = test::kUninstallKey + wide(name_);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string name_;
  fs::path folder_;
  std::unique_ptr<test::InstallerProject> project_;
};

class ComponentsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh prefix has no counter key; the installer opens it without creating it.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void forget(const std::string& systemFile) { forget(systemFolder() + L"\\" + wide(systemFile)); }
  void forget(const std::wstring& path) {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSharedDlls, path.c_str());
    DeleteFileW(path.c_str());
  }
};

// The counted files of one product, in file order, with the marker that tells the uninstaller
// what to do with each: "^" unregister the COM server, the byte 0xA9 unregister the type
// library, a blank keep the file, none for a plain shared file.
struct CountedFile {
  const char* name;
  const wchar_t* contents;  // a file built beside the tests, or nullptr for `text`
  const char* text;
  nlohmann::json options;
  const char* marker;
  bool staysAfterUninstall;
  std::wstring destination = {};  // empty: the system folder + name
  std::wstring path() const { return destination.empty() ? systemFolder() + L"\\" + wide(name) : destination; }
};

// The "SharedFiles" value as the uninstaller reads it: its 8-bit text.
std::string sharedFilesValue(const std::string& product) {
  char buffer[8192] = {};
  DWORD size = sizeof buffer;
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), "SharedFiles", RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return "<missing>";
  return buffer;
}

// A path in the 8-bit form the records use: as it is in ASCII, else "|" and UTF-8.
std::string recordForm(const std::wstring& path) {
  bool ascii = true;
  for (wchar_t c : path) ascii = ascii && c < 0x80;
  if (ascii) return std::string(path.begin(), path.end());
  char utf8[1024] = {};
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
  return std::string("|") + utf8;
}

TEST_F(ComponentsRun, ServersAndLibrariesRegisterAndAFaultingServerDoesNotStopTheNext) {
  const std::vector<CountedFile> files = {
      {"rpfault_c001.dll", L"rp_com_faulting.dll", nullptr, {{"kind", "comServer"}}, "^", false},
      {"rpcom_c002.dll", L"rp_com_sample.dll", nullptr, {{"kind", "comServer"}}, "^", false},
      {"rpbad_c003.dll", nullptr, "this is not a library", {{"kind", "comServer"}}, "^", false},
      {"rp_sample_library.tlb", L"rp_sample_library.tlb", nullptr, {{"kind", "typeLibrary"}}, "\xA9", false},
      {"rpbroken_c004.tlb", nullptr, "this is not a type library", {{"kind", "typeLibrary"}}, "\xA9", false},
      // regsvr32 fails; the server's own DllRegisterServer answers with a failure code too, but
      // having called it counts as registered. The uninstaller falls back the same way.
      {"rpself_c005.dll", L"rp_com_sample.dll", nullptr, {{"kind", "comServer"}}, "^", false},
      // A server that stays on uninstall keeps its registration; a system file always stays.
      {"rpkept_c006.dll", L"rp_com_sample.dll", nullptr, {{"kind", "comServer"}, {"noUninstall", true}}, " ", true},
      {"rpsys_c007.dll", nullptr, "a system file", {{"kind", "system"}}, " ", true},
      // A path outside the code page: its counter is named by the UTF-16 path.
      {"rpwide.dll", nullptr, "shared", {{"kind", "shared"}, {"destination", "C:\\rp-e2e\\RpE2eSharedWide \xCE\xA9\\rpwide.dll"}},
       "", false, L"C:\\rp-e2e\\RpE2eSharedWide \u03a9\\rpwide.dll"},
  };
  for (const CountedFile& f : files) forget(f.path());
  for (const char* kept : {"rpself_c005.dll", "rpkept_c006.dll"}) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, classKeyOf(kept).c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, classKeyOf(kept).c_str());
  }
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kLibraryKey);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kLibraryKey);
  Product p("RpE2eComponentServers");
  std::string expectedSharedFiles;
  for (const CountedFile& f : files) {
    p.project().file(f.name, f.contents ? builtFile(f.contents) : std::string(f.text), f.options);
    if (!expectedSharedFiles.empty()) expectedSharedFiles += ";";
    expectedSharedFiles += "\"" + recordForm(f.path()) + f.marker + "\"";
  }
  ASSERT_TRUE(p.install()) << p.log();
  // One count per file, and the list the uninstaller lowers them from.
  EXPECT_EQ(sharedFilesValue("RpE2eComponentServers"), expectedSharedFiles);
  for (const CountedFile& f : files) EXPECT_EQ(sharedCount(f.path()), 1) << f.name;

  const std::string log = p.log();
  EXPECT_NE(log.find("rpfault_c001.dll\"...CRASHED!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Crashed while registering COM file rpfault_c001.dll\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("rpcom_c002.dll\"...OK\r\n"), std::string::npos) << log;
  // Whole lines: the word, the path as it is and the result.
  EXPECT_NE(log.find("\r\nRegistering COM File \"" + narrowId(systemFolder()) + "\\rpcom_c002.dll\"...OK\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\r\nRegistering Type Library \"" + narrowId(systemFolder()) + "\\rp_sample_library.tlb\"...OK\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("rpbad_c003.dll\"...FAILED, code "), std::string::npos) << log;
  EXPECT_NE(log.find("Registering Type Library \""), std::string::npos) << log;
  EXPECT_NE(log.find("rp_sample_library.tlb\"...OK\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("rpbroken_c004.tlb\"...FAILED\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("rpself_c005.dll\"...OK\r\n"), std::string::npos) << log;
  EXPECT_TRUE(keyExists(classKeyOf("rpself_c005.dll") + L"\\InprocServer32"));
  EXPECT_TRUE(keyExists(classKeyOf("rpkept_c006.dll") + L"\\InprocServer32"));
  // Servers first, then libraries, each in file order.
  EXPECT_LT(log.find("rpfault_c001.dll\"..."), log.find("rpcom_c002.dll\"..."));
  EXPECT_LT(log.find("rpbad_c003.dll\"..."), log.find("rp_sample_library.tlb\"..."));
  EXPECT_TRUE(keyExists(classKeyOf("rpcom_c002.dll") + L"\\InprocServer32"));
  EXPECT_TRUE(keyExists(kLibraryKey)) << log;
  EXPECT_EQ(sharedCount(systemFolder() + L"\\rpcom_c002.dll"), 1);

  // The faulting server's DllUnregisterServer faults in the uninstaller too; the run goes on.
  EXPECT_EQ(p.uninstall(), 0u);
  EXPECT_FALSE(fs::exists(systemFolder() + L"\\rpfault_c001.dll"));
  EXPECT_FALSE(keyExists(classKeyOf("rpcom_c002.dll")));
  EXPECT_FALSE(keyExists(kLibraryKey));
  EXPECT_EQ(sharedCount(systemFolder() + L"\\rpcom_c002.dll"), -1);
  EXPECT_FALSE(fs::exists(systemFolder() + L"\\rpcom_c002.dll"));
  EXPECT_FALSE(fs::exists(systemFolder() + L"\\rp_sample_library.tlb"));
  EXPECT_FALSE(keyExists(classKeyOf("rpself_c005.dll")));
  EXPECT_TRUE(keyExists(classKeyOf("rpkept_c006.dll") + L"\\InprocServer32"));
  for (const CountedFile& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(sharedCount(f.path()), -1);
    EXPECT_EQ(fs::exists(f.path()), f.staysAfterUninstall);
  }
  EXPECT_FALSE(fs::exists(fs::path(files.back().path()).parent_path()));
  EXPECT_FALSE(p.entryExists());
  for (const CountedFile& f : files) forget(f.path());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, classKeyOf("rpkept_c006.dll").c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, classKeyOf("rpkept_c006.dll").c_str());
}

// Two products share one server: the first uninstallation only lowers the count; the server is
// unregistered and deleted with the last one, whichever product goes first.
class SharedServerOrder : public ComponentsRun, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedServerOrder, LastUninstallationUnregistersAndDeletes) {
  const bool firstGoesFirst = GetParam();
  // The two orders use different files and so different class keys and counts, which keeps a
  // failure in one run from disturbing the other.
  const std::string dll = firstGoesFirst ? "rpcom_c010.dll" : "rpcom_c011.dll";
  const std::wstring path = systemFolder() + L"\\" + wide(dll);
  forget(dll);
  const std::string suffix = firstGoesFirst ? "Forward" : "Backward";
  Product one("RpE2eSharedServerOne" + suffix), two("RpE2eSharedServerTwo" + suffix);
  // Both products carry the same server under the same name, so they install to one path in the
  // system folder and the second install raises the count from 1 to 2.
  for (Product* p : {&one, &two}) p->project().file(dll, builtFile(L"rp_com_sample.dll"), {{"kind", "comServer"}});
  ASSERT_TRUE(one.install()) << one.log();
  ASSERT_TRUE(two.install()) << two.log();
  EXPECT_EQ(sharedCount(path), 2);
  EXPECT_TRUE(keyExists(classKeyOf(dll)));

  // Installation order is fixed as one, then two; only the order of removal changes. With false,
  // the product installed last is uninstalled first.
  Product& first = firstGoesFirst ? one : two;
  Product& last = firstGoesFirst ? two : one;
  EXPECT_EQ(first.uninstall(), 0u);
  EXPECT_EQ(sharedCount(path), 1);
  EXPECT_TRUE(fs::exists(path));
  // The class key is checked apart from the file, since a server could be unregistered too early
  // and still be on disk.
  EXPECT_TRUE(keyExists(classKeyOf(dll))) << "unregistered while another product still counts it";
  EXPECT_EQ(last.uninstall(), 0u);
  EXPECT_EQ(sharedCount(path), -1);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(keyExists(classKeyOf(dll)));
}

INSTANTIATE_TEST_SUITE_P(Orders, SharedServerOrder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The parameter is true when the first installed product is removed
                           // first; the names replace the bare 0 and 1 in the test list.
                           return std::string(info.param ? "FirstInstalledGoesFirst" : "LastInstalledGoesFirst");
                         });

TEST_F(ComponentsRun, PackageInstallsThroughTheSystemsInstallerAndGoesWithTheProduct) {
  const std::string package = builtFile(L"rp_sample_package.msi");
  // The package depends on an external tool, so its absence skips the test instead of failing it.
  if (package.empty()) GTEST_SKIP() << "rp_sample_package.msi was not built (wixl missing)";
  wchar_t programFiles[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles);
  const fs::path installed = fs::path(programFiles) / "Ramparton Sample Package" / "sample.txt";
  Product p("RpE2ePackages");
  // The level 2 given here returns in the uninstall data as the number after the package path,
  // which is checked below.
  p.project().file("rp_sample_package.msi", package,
                   {{"kind", "msiPackage"}, {"removePackageOnUninstall", true}, {"packageUiLevel", 2}});
  p.project().file("broken.msi", "not a package", {{"kind", "msiPackage"}, {"removePackageOnUninstall", true}});
  ASSERT_TRUE(p.install()) << p.log();

  const std::string log = p.log();
  const std::string packagePath = (p.folder() / "rp_sample_package.msi").string();
  const std::string brokenPath = (p.folder() / "broken.msi").string();
  EXPECT_NE(log.find("Installing MSI package \"" + packagePath + "\"...OK\r\n"), std::string::npos) << log;
  // A file that is no package: the engine's code and text (1620 on Windows; Wine answers 1627),
  // in the log and in the failure summary.
  const std::string failed = "Installing MSI package \"" + brokenPath + "\"...FAILED code 16";
  const size_t first = log.find(failed);
  EXPECT_NE(first, std::string::npos) << log;
  // The second search starts one character after the first hit, so it needs a separate occurrence.
  // If the first was not found, npos + 1 wraps to 0 and this search fails as well.
  EXPECT_NE(log.find(failed, first + 1), std::string::npos) << "not in the failure summary: " << log;
  EXPECT_TRUE(fs::exists(installed));
  const std::string data = p.data();
  EXPECT_NE(data.find("[MSI]\r\n\"" + packagePath + "\",2\r\n"), std::string::npos) << data;
  // The broken package asked for removal too, but nothing was installed from it, so the uninstall
  // data must not list it.
  EXPECT_EQ(data.find(brokenPath + "\","), std::string::npos) << data;

  EXPECT_EQ(p.uninstall(), 0u);
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_FALSE(p.entryExists());
}

TEST_F(ComponentsRun, AppletKeysGoToTheSixtyFourBitViewAndAreRemoved) {
  const std::wstring id = L"{6B3E0C52-4D2A-4E0B-9C61-2F0A9D7E5C01}";
  const std::wstring classKey = L"Software\\Classes\\CLSID\\" + id;
  const std::wstring nameSpace = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\" + id;
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, nameSpace.c_str(), KEY_WOW64_64KEY, 0);
  Product p("RpE2eApplet");
  p.project().file("rpapplet.cpl", "applet",
                   {{"kind", "controlPanelApplet"}, {"classId", narrowId(id)}, {"appletName", "Rp Test Applet"},
                    {"arguments", "/page"}});
  // Without a name of its own an applet is named after its file.
  const std::wstring unnamedId = L"{6B3E0C52-4D2A-4E0B-9C61-2F0A9D7E5C02}";
  const std::wstring unnamedNameSpace =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\" + unnamedId;
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, unnamedNameSpace.c_str(), KEY_WOW64_64KEY, 0);
  p.project().file("rpunnamed.cpl", "applet", {{"kind", "controlPanelApplet"}, {"classId", narrowId(unnamedId)}});
  ASSERT_TRUE(p.install()) << p.log();
  const std::wstring applet = (p.folder() / "rpapplet.cpl").wstring();
  EXPECT_NE(p.log().find("Registering control panel applet \"Rp Test Applet\"...OK\r\n"), std::string::npos) << p.log();
  EXPECT_NE(p.log().find("Registering control panel applet \"rpunnamed.cpl\"...OK\r\n"), std::string::npos) << p.log();
  const std::wstring unnamedClassKey = L"Software\\Classes\\CLSID\\" + unnamedId;
  EXPECT_EQ(defaultValue(unnamedClassKey, KEY_WOW64_64KEY), L"rpunnamed.cpl");
  EXPECT_EQ(defaultValue(unnamedClassKey + L"\\Shell\\Open\\Command", KEY_WOW64_64KEY),
            L"\"" + (p.folder() / "rpunnamed.cpl").wstring() + L"\"");
  EXPECT_EQ(defaultValue(unnamedNameSpace, KEY_WOW64_64KEY), L"rpunnamed.cpl");
  EXPECT_EQ(defaultValue(classKey, KEY_WOW64_64KEY), L"Rp Test Applet");
  EXPECT_EQ(defaultValue(classKey + L"\\DefaultIcon", KEY_WOW64_64KEY), applet);
  EXPECT_EQ(defaultValue(classKey + L"\\Shell\\Open\\Command", KEY_WOW64_64KEY), L"\"" + applet + L"\" /page");
  EXPECT_EQ(defaultValue(nameSpace, KEY_WOW64_64KEY), L"Rp Test Applet");
  EXPECT_FALSE(keyExists(classKey, KEY_WOW64_32KEY));
  const std::string data = p.data();
  EXPECT_NE(data.find("*\\HKLM\\Software\\Classes\\CLSID\\" + narrowId(id) + "\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("*\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\" +
                      narrowId(id) + "\r\n"),
            std::string::npos)
      << data;

  EXPECT_EQ(p.uninstall(), 0u);
  EXPECT_FALSE(keyExists(classKey, KEY_WOW64_64KEY));
  EXPECT_FALSE(keyExists(nameSpace, KEY_WOW64_64KEY));
  EXPECT_FALSE(keyExists(unnamedClassKey, KEY_WOW64_64KEY));
  EXPECT_FALSE(keyExists(unnamedNameSpace, KEY_WOW64_64KEY));
}

TEST_F(ComponentsRun, DriverPackageGoesThroughTheSetupFunctions) {
  Product p("RpE2eDriver");
  p.project().file("rpdriver.inf",
                   "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\n"
                   "ClassGuid={4D36E97D-E325-11CE-BFC1-08002BE10318}\r\nProvider=Ramparton Tests\r\n"
                   "DriverVer=01/01/2026,1.0.0.0\r\n",
                   {{"kind", "driver"}});
  ASSERT_TRUE(p.install()) << p.log();
  const std::string log = p.log();
  const std::string infPath = (p.folder() / "rpdriver.inf").string();
  // The driver step starts with an empty line once the setup functions are found.
  ASSERT_NE(log.find("\r\n\r\nInstalling driver \"" + infPath + "\"..."), std::string::npos) << log;
  const size_t at = log.find("OK\r\nFinal driver location: ");
  if (at == std::string::npos) {
    // Wine's setup functions refused the package: the failure line names the code.
    EXPECT_NE(log.find("\"...FAILED!  Code 0x"), std::string::npos) << log;
    return;
  }
  const size_t begin = at + std::string("OK\r\nFinal driver location: ").size();
  const std::string location = log.substr(begin, log.find("\r\n", begin) - begin);
  EXPECT_TRUE(fs::exists(location)) << location;
  EXPECT_NE(p.data().find("[INF]\r\n" + location + "\r\n"), std::string::npos) << p.data();
  EXPECT_EQ(p.uninstall(), 0u);
  EXPECT_FALSE(fs::exists(location)) << location;
}

}  // namespace
}  // namespace rp
