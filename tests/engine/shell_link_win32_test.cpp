/*
 * Writes real shortcut files into a temporary folder and checks the show command in the link
 * header, the final file name and the outcome when a parent folder cannot be made. The fixture
 * initialises COM around each of these tests, which judge the result through the LinkResult from
 * CreateShortcut. The working-folder rule is checked on text alone, so its test uses no fixture.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <filesystem>

#include "core/text.h"
#include "engine/shell_link_win32.h"
#include "tests/support/shell_link_reader_win32.h"
#include "tests/support/temp_folder.h"

namespace rp {
namespace {

class ShellLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
  std::u16string path(const std::string& name) const {
    return (folder.path() / name).u16string();
  }
  test::TempFolder folder{"shell-link"};
};

struct ModeCase {
  uint8_t showMode;
  int showCommand;
};

TEST_F(ShellLinkTest, ShowModesReachTheLinkHeader) {
  // Modes 0 and 1 come back later in the list under the same file name, so those rounds save over
  // a link that is already there.
  for (ModeCase c : {ModeCase{0, SW_SHOWNORMAL}, ModeCase{1, SW_SHOWMINNOACTIVE}, ModeCase{2, SW_SHOWMAXIMIZED},
                     ModeCase{0, SW_SHOWNORMAL}, ModeCase{1, SW_SHOWMINNOACTIVE}, ModeCase{0, SW_SHOWNORMAL}}) {
    SCOPED_TRACE(c.showMode);
    LinkResult r = CreateShortcut(path("mode" + std::to_string(c.showMode)), u"C:\\windows\\notepad.exe", u"-x", u"C:\\windows", u"",
                                  linkModeBits(c.showMode, false));
    ASSERT_TRUE(r.saved);
    EXPECT_EQ(test::linkHeaderShowCommand(std::wstring(asWideView(r.path))), c.showCommand);
    // Reading the link back leaves it as it is (Wine's link object answers GetShowCmd with 1
    // after loading, whatever the file holds, so the header is the witness).
    ASSERT_TRUE(test::readShellLink(std::wstring(asWideView(r.path))).read);
    EXPECT_EQ(test::linkHeaderShowCommand(std::wstring(asWideView(r.path))), c.showCommand);
  }
}

TEST_F(ShellLinkTest, LinkExtensionIsAddedOnceAndParentsAreCreated) {
  LinkResult a = CreateShortcut(path("a\\b\\c\\Name"), u"C:\\x.exe", u"", u"", u"", 0);
  LinkResult b = CreateShortcut(path("Other.LNK"), u"C:\\x.exe", u"", u"", u"", 0);
  ASSERT_TRUE(a.saved);
  ASSERT_TRUE(b.saved);
  EXPECT_EQ(a.path, path("a\\b\\c\\Name.lnk"));
  EXPECT_EQ(b.path, path("Other.LNK"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(a.path)));
}

TEST_F(ShellLinkTest, ParentBlockedByAFileFailsWithTheSystemError) {
  // The handle is closed at once, leaving an ordinary file where the link's parent folder would
  // have to be.
  HANDLE h = CreateFileW(asWide(path("blocker")), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
  LinkResult r = CreateShortcut(path("blocker\\Name"), u"C:\\x.exe", u"", u"", u"", 0);
  EXPECT_FALSE(r.saved);
  EXPECT_NE(r.error, 0u);
}

TEST(LinkWorkingFolder, TrailingBackslashesGoExceptOnABareDrive) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  // "D:" gains a backslash because Windows reads a bare drive as that drive's current folder. Both
  // backslashes go from "C:\Work\\", and empty text stays empty.
  for (Case c : {Case{u"D:", u"D:\\"}, Case{u"D:\\", u"D:\\"}, Case{u"C:\\Work\\", u"C:\\Work"},
                 Case{u"C:\\Work\\\\", u"C:\\Work"}, Case{u"C:\\Work", u"C:\\Work"}, Case{u"", u""}})
    EXPECT_EQ(linkWorkingFolder(c.in), std::u16string(c.out));
}

}  // namespace
}  // namespace rp
