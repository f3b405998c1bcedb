// The destination page's folder acceptance checks, in their order, and the start-menu page's
// folder rule. Every language string is "S<number>" (with its conversions), so a wrong number shows.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "payload/language_tables.h"
#include "core/text.h"
#include "ui/wizard_folder_checks_win32.h"

namespace rp::wizard {
namespace {

namespace fs = std::filesystem;

class FolderChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = languageTables();
    LanguageTables& t = languageTables();
    t.names = {u"English"};
    t.current = 0;
    t.strings.assign(120, {u""});
    for (int n = 0; n < 120; ++n) t.strings[n][0] = u"S" + utf8ToUtf16(std::to_string(n));
    for (int n : {14, 16, 18, 22, 23, 73, 96}) t.strings[n][0] += u" %s";
    t.strings[19][0] = u"S19 %s %s %s";
    t.loaded = true;
    // One folder per test: ctest runs the tests of this fixture at the same time.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::path(L"C:\\rp-ui-checks") / std::wstring(name.begin(), name.end());
    std::error_code ec;
    fs::remove_all(root_, ec);
    fs::create_directories(root_);
  }
  void TearDown() override {
    languageTables() = saved_;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Runs the checks; the messages shown and the questions asked are kept in order.
  bool accept(const std::u16string& folder, FolderCheckSettings settings = {}, bool answer = true) {
    messages.clear();
    questions.clear();
    FolderCheckHooks hooks;
    hooks.error = [this](const std::u16string& text) { messages.push_back(text); };
    hooks.askYesNo = [this, answer](const std::u16string& text, const std::u16string& caption) {
      questions.push_back(caption + u"|" + text);
      return answer;
    };
    return acceptInstallFolder(folder, settings, hooks);
  }
  static std::u16string special(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer);
    return fromWide(buffer);
  }
  std::u16string under(const std::wstring& name) const { return fromWide((root_ / name).wstring()); }

  std::vector<std::u16string> messages, questions;
  fs::path root_;
  LanguageTables saved_;
};

char16_t unusedDriveLetter() {
  DWORD drives = GetLogicalDrives();
  for (char16_t letter = u'Q'; letter <= u'Z'; ++letter)
    if (!(drives & (1u << (letter - u'A')))) return letter;
  return 0;
}

TEST_F(FolderChecks, EachRefusalShowsItsStringAndTheFolderBelowProgramFilesPasses) {
  const char16_t missing = unusedDriveLetter();
  ASSERT_NE(missing, 0);
  const std::u16string programFiles = special(CSIDL_PROGRAM_FILES);
  ASSERT_FALSE(programFiles.empty());
  // A folder in a path too long for a temporary file name: it can be made, but not written to.
  // (the system's temporary names need 14 characters more than the folder, within MAX_PATH).
  std::u16string deep = under(L"deep");
  CreateDirectoryW(asWide(deep), nullptr);
  while (deep.size() + 11 <= 240) {
    deep += u"\\abcdefghij";
    CreateDirectoryW(asWide(deep), nullptr);
  }
  deep += u"\\" + std::u16string(247 - deep.size() - 1, u'x');
  ASSERT_TRUE(CreateDirectoryW(asWide(deep), nullptr)) << GetLastError();
  ASSERT_EQ(deep.size(), 247u);
  std::ofstream(root_ / L"plain.txt") << "x";
  FolderCheckSettings ascii, noNetwork, noRemovable;
  ascii.asciiOnly = true;
  noNetwork.forbidNetwork = true;
  noRemovable.forbidRemovable = true;
  // The prefix's drives of other types (tests/wine/prefix.sh): I: CD-ROM, J: floppy, K: network.
  for (auto [root, type] : {std::pair{L"I:\\", DRIVE_CDROM}, std::pair{L"J:\\", DRIVE_REMOVABLE}, std::pair{L"K:\\", DRIVE_REMOTE}})
    ASSERT_EQ(GetDriveTypeW(root), UINT(type)) << "the prefix lacks its test drives: run tests/wine/prefix.sh";
  const std::u16string name = fromWide(root_.filename().wstring());

  struct Case {
    const char* name;
    std::u16string folder;
    FolderCheckSettings settings;
    std::u16string message;  // empty: accepted
  } cases[] = {
      {"drive root", u"C:\\", {}, u"S17"},
      {"Program Files itself", programFiles, {}, u"S18 " + programFiles},
      {"Program Files with a backslash", programFiles + u"\\", {}, u"S18 " + programFiles + u"\\"},
      {"non-ASCII under the ASCII rule", under(L"Caf\u00e9"), ascii, u"S30"},
      {"missing drive", std::u16string(1, missing) + u":\\App", {}, u"S16 " + std::u16string(1, missing)},
      {"desktop", special(CSIDL_DESKTOPDIRECTORY), {}, u"S14 " + special(CSIDL_DESKTOPDIRECTORY)},
      {"relative", u"App\\Sub", {}, u"S14 App\\Sub"},
      {"not writable", deep, {}, u"S73 " + deep},
      {"read-only volume", u"I:\\" + name, {}, u"S96 I"},
      {"read-only volume, lower-case letter", u"i:\\" + name, {}, u"S96 i"},
      {"removable drive when forbidden", u"J:\\" + name, noRemovable, u"S96 J"},
      {"network drive when forbidden", u"K:\\" + name, noNetwork, u"S66"},
      {"network path when forbidden", u"\\\\server\\share\\" + name, noNetwork, u"S66"},
      {"network check before the drive root", u"K:\\", noNetwork, u"S66"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(accept(c.folder, c.settings)) << c.name;
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_EQ(messages[0], c.message) << c.name;
  }

  // A folder that cannot be created: string 25, the folder and the system's reason.
  const std::u16string belowFile = under(L"plain.txt\\sub");
  EXPECT_FALSE(accept(belowFile));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind(u"S25 " + belowFile + u"\r\n", 0), 0u);
  EXPECT_GT(messages[0].size(), (u"S25 " + belowFile + u"\r\n").size());
  // A text with places for them takes the folder and the reason there.
  languageTables().strings[25][0] = u"S25 [%s] because %s.";
  EXPECT_FALSE(accept(belowFile));
  ASSERT_EQ(messages.size(), 1u);
  const std::u16string placed = u"S25 [" + belowFile + u"] because ";
  EXPECT_EQ(messages[0].rfind(placed, 0), 0u) << std::string(messages[0].begin(), messages[0].end());
  EXPECT_GT(messages[0].size(), placed.size() + 1);
  EXPECT_EQ(messages[0].back(), u'.');
  EXPECT_EQ(messages[0].find(u"%s"), std::u16string::npos);

  // Accepted: a folder below Program Files (made here), and one with non-ASCII letters without the rule.
  const std::u16string below = programFiles + u"\\RpWizardCheck";
  EXPECT_TRUE(accept(below));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(fs::is_directory(fs::path(asWide(below))));
  RemoveDirectoryW(asWide(below));
  EXPECT_TRUE(accept(under(L"Caf\u00e9\\Deeper")));
  EXPECT_TRUE(fs::is_directory(root_ / L"Caf\u00e9\\Deeper"));
  // Removable and network drives are accepted where the options do not forbid them.
  for (const std::u16string& drive : {u"J:\\" + name, u"K:\\" + name}) {
    EXPECT_TRUE(accept(drive)) << std::string(drive.begin(), drive.end());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(RemoveDirectoryW(asWide(drive)));
  }
  // An empty text shows the page again without a message.
  EXPECT_FALSE(accept(u""));
  EXPECT_TRUE(messages.empty());
}

TEST_F(FolderChecks, ConfirmationNamesAnExistingOrANewFolderAndNoShowsThePageAgain) {
  FolderCheckSettings confirm;
  confirm.confirm = true;
  const std::u16string existing = fromWide(root_.wstring()), fresh = under(L"New");
  EXPECT_FALSE(accept(existing, confirm, false));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], u"S24|S22 " + existing);
  EXPECT_FALSE(accept(fresh, confirm, false));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], u"S24|S23 " + fresh);
  EXPECT_FALSE(fs::exists(root_ / L"New"));  // No: nothing made
  EXPECT_TRUE(accept(fresh, confirm, true));
  EXPECT_TRUE(fs::is_directory(root_ / L"New"));
  // Without the option nothing is asked.
  EXPECT_TRUE(accept(under(L"Other")));
  EXPECT_TRUE(questions.empty());
}

TEST_F(FolderChecks, TooLittleSpaceAsksWithTheSizesAndTheDrive) {
  FolderCheckSettings space;
  space.askFreeSpace = true;
  space.spaceNeeded = [](char16_t) { return std::uint64_t(1) << 60; };  // more than any drive has
  EXPECT_FALSE(accept(under(L"Big"), space, false));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].rfind(u"S20|S19 ", 0), 0u);
  EXPECT_NE(questions[0].find(u" 1048576.00 TB C"), std::u16string::npos) << std::string(questions[0].begin(), questions[0].end());
  EXPECT_TRUE(accept(under(L"Big"), space, true));
  space.spaceNeeded = [](char16_t) { return std::uint64_t(1); };
  EXPECT_TRUE(accept(under(L"Small"), space, false));
  EXPECT_TRUE(questions.empty());
}

TEST(WizardSizeText, BytesBelowOneKilobyteThenTwoDecimalsPerStep) {
  struct { std::uint64_t bytes; const char16_t* text; } cases[] = {
      {0, u"0 bytes"}, {1023, u"1023 bytes"}, {1024, u"1.00 KB"}, {1536, u"1.50 KB"},
      {1048576, u"1.00 MB"}, {5368709120ull, u"5.00 GB"}, {1099511627776ull * 3, u"3.00 TB"},
  };
  for (auto c : cases) EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
}

TEST(StartMenuFolderRule, ForbiddenCharactersLeadingAndDoubleBackslashesDisableNext) {
  struct { const char16_t* text; bool valid; } cases[] = {
      {u"Tools\\My App", true}, {u"", true}, {u"My App", true}, {u"Tools\\Sub\\App", true},
      {u"Tools:App", false}, {u"\\Tools", false}, {u"Tools\\\\App", false}, {u"Tools/App", false},
      {u"A\"B", false}, {u"A<B", false}, {u"A>B", false}, {u"A|B", false}, {u"A*B", false},
      {u"A?B", false}, {u"A;B", false},
  };
  for (auto c : cases)
    EXPECT_EQ(isValidStartMenuFolder(c.text), c.valid) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
}

}  // namespace
}  // namespace rp::wizard
