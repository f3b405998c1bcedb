#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <filesystem>
#include <set>

#include "core/file.h"
#include "core/text.h"
#include "engine/failure_summary.h"
#include "engine/install_state.h"
#include "engine/shortcuts_win32.h"
#include "payload/configuration_record.h"
#include "payload/language_tables.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"
#include "tests/support/shell_link_reader_win32.h"

namespace rp {
namespace {

TEST(ShortcutArguments, TildeFormCarriesTheTarget) {
  // The target form needs the tilde and quote at the very start. Blanks inside the quotes are
  // trimmed, a doubled quote yields one literal quote, and a missing closing quote lets the target
  // run to the end.
  struct Case {
    const char16_t* arguments;
    bool carries;
    const char16_t* target;
    const char16_t* rest;
  } cases[] = {
      {u"~\"C:\\Tools\\run.exe\" /x", true, u"C:\\Tools\\run.exe", u"/x"},
      {u"~\"  C:\\Program Files\\a.exe  \"   -y -z", true, u"C:\\Program Files\\a.exe", u"-y -z"},
      {u"~\"C:\\say \"\"hi\"\".exe\" arg", true, u"C:\\say \"hi\".exe", u"arg"},
      {u"~\"C:\\unterminated", true, u"C:\\unterminated", u""},
      {u"~C:\\plain.exe", false, u"", u""},
      {u"/x ~\"C:\\a.exe\"", false, u"", u""},
      {u"", false, u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string target, rest;
    EXPECT_EQ(splitTargetFromArguments(c.arguments, target, rest), c.carries);
    // When no target is carried, the contents of the two outputs are left unchecked.
    if (!c.carries) continue;
    EXPECT_EQ(target, std::u16string(c.target));
    EXPECT_EQ(rest, std::u16string(c.rest));
  }
}

TEST(ShortcutCommand, RootAndPinFormsSplitProgramAndArguments) {
  // In the root form quotes may open in mid-word, so E:\My" "App\app.exe /q gives the program
  // E:\My App\app.exe. With pinForm set, an unquoted command is taken whole as the program, "/pin"
  // included.
  struct Case {
    const char16_t* command;
    bool pinForm;
    const char16_t* program;
    const char16_t* arguments;
  } cases[] = {
      {u"\"E:\\My App\\app.exe\" -portable -x", false, u"E:\\My App\\app.exe", u"-portable -x"},
      {u"E:\\app.exe -portable", false, u"E:\\app.exe", u"-portable"},
      {u"E:\\My\" \"App\\app.exe /q", false, u"E:\\My App\\app.exe", u"/q"},
      {u"  E:\\app.exe  ", false, u"E:\\app.exe", u""},
      {u"\"C:\\Program Files\\p.exe\"  /pin ", true, u"C:\\Program Files\\p.exe", u"/pin"},
      {u"C:\\Program Files\\p.exe /pin", true, u"C:\\Program Files\\p.exe /pin", u""},
  };
  for (const Case& c : cases) {
    std::u16string program, arguments;
    splitShortcutCommand(c.command, c.pinForm, program, arguments);
    EXPECT_EQ(program, std::u16string(c.program));
    EXPECT_EQ(arguments, std::u16string(c.arguments));
  }
}

// Requests resolved against the run's folders; the fixture sets the folders and restores them.
class ShortcutResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = installState();
    // One folder per test: ctest runs the tests of this fixture in parallel processes.
    root_ = std::filesystem::temp_directory_path() /
            (std::string("rp-shortcut-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "data");
    installState().installFolder.wide = root_.u16string();
    installState().uninstallFolder.wide = (root_ / "Uninstall").u16string();
  }
  void TearDown() override {
    installState() = saved_;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::u16string at(const char* relative) const { return (root_ / relative).u16string(); }
  InstallState saved_;
  std::filesystem::path root_;
};

TEST_F(ShortcutResolution, TargetIconAndWorkingFolderFollowTheRunsFolders) {
  ShortcutRequest r;
  r.target = u"bin\\app.exe";
  r.icon = "icons\\app.ico";
  r.workingFolder = toNarrowPath(at("data"));
  r.name = u"  Spaced Name \t";
  ResolvedShortcut s = resolveShortcut(r);
  EXPECT_EQ(s.target, at("bin\\app.exe"));
  EXPECT_EQ(s.icon, at("Uninstall\\icons\\app.ico"));
  EXPECT_EQ(s.workingFolder, at("data"));
  EXPECT_EQ(s.name, u"Spaced Name");

  r.target = u"D:\\elsewhere\\tool.exe";  // a colon: taken as it is
  r.icon = "C:\\icons\\abs.ico";
  r.workingFolder = "Q:\\does not exist";
  s = resolveShortcut(r);
  EXPECT_EQ(s.target, u"D:\\elsewhere\\tool.exe");
  EXPECT_EQ(s.icon, u"C:\\icons\\abs.ico");
  EXPECT_EQ(s.workingFolder, root_.u16string());  // missing folder: the installation folder

  r.target = u"\\\\server\\share\\tool.exe";  // a network path has no colon and is no relative path
  s = resolveShortcut(r);
  EXPECT_EQ(s.target, u"\\\\server\\share\\tool.exe");

  r.arguments = u"~\"C:\\carried.exe\" /x";
  s = resolveShortcut(r);
  EXPECT_EQ(s.target, u"C:\\carried.exe");
  EXPECT_EQ(s.arguments, u"/x");
}

TEST_F(ShortcutResolution, RootShortcutGoesToTheDriveRootOfAPortableInstallation) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ConfigurationRecord savedRecord = configurationRecord();
  configurationRecord().rootShortcutName = u"Rp Unit Root Link";
  // The quotes keep the space in "My App" from ending the program name.
  configurationRecord().rootShortcutTarget = u"\"" + at("My App\\app.exe") + u"\" -portable";
  // Records and log start out empty, so the text found in them later must come from this test.
  uninstallRecords().reset();
  runLog().closeAndDelete();
  installState().portable = false;
  createRootShortcut();  // not portable: nothing
  const std::wstring link = std::wstring(1, wchar_t(root_.u16string()[0])) + L":\\Rp Unit Root Link.lnk";
  EXPECT_FALSE(std::filesystem::exists(link));

  installState().portable = true;
  createRootShortcut();
  ASSERT_TRUE(std::filesystem::exists(link));
  test::ShellLinkFields f = test::readShellLink(link);
  EXPECT_EQ(fromWide(f.target), at("My App\\app.exe"));
  EXPECT_EQ(f.arguments, L"-portable");
  // The link starts in the installation folder, not in the program's own "My App" folder.
  EXPECT_EQ(fromWide(f.workingFolder), root_.u16string());
  EXPECT_NE(uninstallRecords().mainEntries().find(toNarrowPath(fromWide(link)) + "\r\n"), std::string::npos);
  EXPECT_NE(runLog().contents().find("Root Shortcut(Rp Unit Root Link) >>> " + toNarrowPath(fromWide(link)) + "\r\n"),
            std::string::npos)
      << runLog().contents();
  // A link left behind would make the "not portable" check fail on the next run.
  DeleteFileW(link.c_str());
  runLog().closeAndDelete();
  uninstallRecords().reset();
  // The fixture restores the install state but not this record.
  configurationRecord() = savedRecord;
  CoUninitialize();
}

// The shell's link class as this process sees it, replaced through the process's own class
// registration: the chosen calls fault inside the object's creation, the others are handed to
// the system's class.
class FaultingLinkClass final : public IClassFactory {
 public:
  explicit FaultingLinkClass(std::set<int> faulting) : faulting_(std::move(faulting)) {
    if (FAILED(CoGetClassObject(CLSID_ShellLink, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&system_))))
      system_ = nullptr;
    registered_ = system_ && SUCCEEDED(CoRegisterClassObject(CLSID_ShellLink, this, CLSCTX_INPROC_SERVER,
                                                             REGCLS_MULTIPLEUSE, &cookie_));
  }
  ~FaultingLinkClass() {
    if (registered_) CoRevokeClassObject(cookie_);
    if (system_) system_->Release();
  }
  bool registered() const { return registered_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (faulting_.count(++calls_)) {
      volatile int* volatile nowhere = nullptr;
      *nowhere = 0x11CC;
    }
    return system_->CreateInstance(outer, iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::set<int> faulting_;
  int calls_ = 0;
  IClassFactory* system_ = nullptr;
  DWORD cookie_ = 0;
  bool registered_ = false;
};

TEST_F(ShortcutResolution, FaultInTheShellsLinkObjectCostsOnlyThatLink) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    struct Case {
      const char16_t* name;
      bool quiet;
      bool faults;
    } cases[] = {
        {u"Faulting Link", false, true},
        {u"Next Link", false, false},
        {u"Quiet Faulting Link", true, true},
    };
    std::set<int> faulting;
    installState().shortcuts.clear();
    for (const Case& c : cases) {
      ShortcutRequest r;
      r.target = u"C:\\windows\\notepad.exe";
      r.name = c.name;
      r.quiet = c.quiet;
      r.folder = toNarrowPath(at("links"));
      installState().shortcuts.push_back(r);
      if (c.faults) faulting.insert(static_cast<int>(installState().shortcuts.size()));
    }
    FaultingLinkClass linkClass(faulting);
    ASSERT_TRUE(linkClass.registered());
    failureSummary().clear();
    uninstallRecords().reset();
    createShortcuts();

    std::string expectedSummary;
    for (const Case& c : cases) {
      const std::u16string link = at("links") + u"\\" + c.name + u".lnk";
      SCOPED_TRACE(utf16ToUtf8(link));
      const bool recorded = uninstallRecords().mainEntries().find(toNarrowPath(link) + "\r\n") != std::string::npos;
      EXPECT_EQ(std::filesystem::exists(std::filesystem::path(link)), !c.faults);
      EXPECT_EQ(recorded, !c.faults);
      if (c.faults && !c.quiet)
        expectedSummary += languageStringNarrow(31) + " " + toNarrowPath(link) + "\r\n" +
                           systemErrorText(static_cast<uint32_t>(E_UNEXPECTED)) + "\r\n\r\n";
    }
    EXPECT_EQ(failureSummary().text(), expectedSummary);
  }
  installState().shortcuts.clear();
  failureSummary().clear();
  uninstallRecords().reset();
  CoUninitialize();
}

}  // namespace
}  // namespace rp
