/*
 * Takes the install log from its first line to the closing dialog inside a temporary folder. The
 * fixture points the shared settings and language source at its own members, so that dialogs
 * become recorded strings and counters. A typical test opens runLog(), logs some lines, calls
 * FinishInstallLog with a failure summary (empty for success) and then checks the bytes of
 * Install.log and what was recorded. Two tests at the end do without the fixture and cover the
 * default language source and the date patterns.
 */
#include "records/install_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <map>

#include "records/language_source.h"
#include "records/file_bridge.h"

namespace rp {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps \r\n and the byte order mark as they are on disk; a file that cannot be opened
// reads as an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class InstallLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the test's name, so the tests of this fixture do not share files, and
    // clearing it first drops what an aborted run left behind.
    dir_ = fs::temp_directory_path() / ("rp_install_log_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    strings_ = {{31, u"Failed to write"},
                {40, u"Setup failed. View the log %s now?"},
                {41, u"Failure"},
                {42, u"Installation complete."},
                {43, u"Setup finished — success"}};
    // The map is searched at call time, so a test may change strings_ after SetUp. count() comes
    // first because operator[] would add an entry for an unknown number.
    setRecordsLanguageSource([this](int n) { return strings_.count(n) ? strings_[n] : std::u16string(); });
    InstallLogSettings& s = installLogSettings();
    s = InstallLogSettings{};
    s.uninstallFolder = dir_.u16string();
    s.productName = u"Example Tool";
    s.installFolder = u"C:\\Program Files\\Example Tool";
    s.productVersion = "2.1";
    s.systemName = "Windows 7 Service Pack 1";
    s.flags = flags::kUninstallSupport | flags::kAlwaysWriteInstallLog;
    s.now = [] { return std::string("2024/03/05 14:07:09"); };
    s.askYesNo = [this](const std::u16string& text, const std::u16string& caption) {
      questions_.push_back(text + u"|" + caption);
      return answer_;
    };
    s.showInformation = [this](const std::u16string& text, const std::u16string& caption) {
      informations_.push_back(text + u"|" + caption);
    };
    s.showSummaryPage = [this] { ++summaryPages_; };
    s.showLog = [this] { ++logsShown_; };
    // The run log outlives a single test, so it is emptied here; LinesLoggedBeforeOpeningAreKept
    // relies on starting with nothing in it.
    runLog().closeAndDelete();
  }
  // The callbacks and the language source capture this, so they are taken out before the fixture
  // is destroyed; a later call through them would reach a dead object.
  void TearDown() override {
    runLog().closeAndDelete();
    installLogSettings() = InstallLogSettings{};
    setRecordsLanguageSource(nullptr);
    fs::remove_all(dir_);
  }
  fs::path logFile() const { return dir_ / "Install.log"; }

  fs::path dir_;
  std::map<int, std::u16string> strings_;
  bool answer_ = false;
  std::vector<std::u16string> questions_, informations_;
  int summaryPages_ = 0, logsShown_ = 0;
};

// Header for the settings made in SetUp. The type is New because overwritingVersion is empty;
// SecondBlockAfterAnOldWindows1252Log sets it and gets Reinstall and one more line.
const char* kHeader =
    "Installation log for: Example Tool\r\n"
    "Install date: 2024/03/05 14:07:09\r\n"
    "Install type: New\r\n"
    "Install location: C:\\Program Files\\Example Tool\r\n"
    "Installer version: 38.0\r\n"
    "Product version: 2.1\r\n"
    "Operating system: Windows 7 Service Pack 1\r\n"
    "\r\n";

TEST_F(InstallLogTest, FirstBlockHasTheByteOrderMarkAndNoSeparator) {
  ASSERT_TRUE(runLog().open());
  fs::path temp = fs::path(runLog().path());
  EXPECT_TRUE(fs::exists(temp));
  logText(std::string_view("Installed C:\\caf\xE9.txt\r\n"));  // Windows-1252
  logText(std::u16string_view(u"Ωmega\r\n"));
  logUtf8("\xE2\x82\xAC raw\r\n");
  logf("%d files, %s\r\n", 3, "ok");
  FinishInstallLog("", false, true);
  EXPECT_EQ(readFile(logFile()), std::string("\xEF\xBB\xBF") + kHeader +
                                     "Installed C:\\caf\xC3\xA9.txt\r\n\xCE\xA9mega\r\n\xE2\x82\xAC raw\r\n3 files, ok\r\n"
                                     "\r\nSetup finished \xE2\x80\x94 success\r\n");
  EXPECT_FALSE(fs::exists(temp));  // the run log is deleted
  EXPECT_EQ(informations_.size(), 1u);  // no launch options, no summary page bit: completion message
  EXPECT_EQ(informations_[0], u"Installation complete.|Setup finished — success");
}

TEST_F(InstallLogTest, SecondBlockAfterAnOldWindows1252Log) {
  {
    std::ofstream old(logFile(), std::ios::binary);
    // The old log is 8-bit text without a byte order mark, so it is converted as the new block is
    // added: FC becomes C3 BC and 80 becomes E2 82 AC. The literal is split before the e, which
    // would otherwise count as another hex digit of \xDF.
    old << "Old log: gr\xFC\xDF" "e \x80\r\n";
  }
  InstallLogSettings& s = installLogSettings();
  s.flags = flags::kUninstallSupport;  // log only because the run failed
  s.overwritingVersion = "1.9";
  answer_ = true;
  runLog().open();
  logText(std::string_view("step\r\n"));
  FinishInstallLog("Failed: C:\\x\xE9\r\n\r\n", true, true);
  std::string expected = std::string("\xEF\xBB\xBF") + "Old log: gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\r\n" +
                         kInstallLogSeparator +
                         "Installation log for: Example Tool\r\n"
                         "Install date: 2024/03/05 14:07:09\r\n"
                         "Install type: Reinstall\r\n"
                         "Install location: C:\\Program Files\\Example Tool\r\n"
                         "Installer version: 38.0\r\n"
                         "Product version: 2.1\r\n"
                         "Overwriting version: 1.9\r\n"
                         "Operating system: Windows 7 Service Pack 1\r\n\r\n"
                         "step\r\n\r\n*** FAILURE SUMMARY ***\r\nFailed: C:\\x\xC3\xA9\r\n\r\n";
  EXPECT_EQ(readFile(logFile()), expected);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], u"Setup failed. View the log " + installLogPath(dir_.u16string()) + u" now?|Failure");
  EXPECT_EQ(logsShown_, 1);

  // A third block keeps the UTF-8 text as it is and adds one more separator.
  runLog().open();
  FinishInstallLog("again\r\n", false, false);
  std::string third = readFile(logFile());
  // The earlier text must come back byte for byte, with the separator straight after it: no second
  // mark and no second conversion.
  EXPECT_EQ(third.compare(0, expected.size(), expected), 0);
  EXPECT_EQ(third.find(kInstallLogSeparator, expected.size()), expected.size());
  EXPECT_EQ(questions_.size(), 1u);  // not interactive: nothing asked
}

TEST_F(InstallLogTest, SuccessWithoutAlwaysFlagWritesNothing) {
  installLogSettings().flags = flags::kUninstallSupport;
  runLog().open();
  fs::path temp = fs::path(runLog().path());
  logText(std::string_view("x\r\n"));
  FinishInstallLog("", false, true);
  EXPECT_FALSE(fs::exists(logFile()));
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(InstallLogTest, AutomaticModeWritesButAsksNothing) {
  installLogSettings().automatic = true;
  answer_ = true;
  runLog().open();
  FinishInstallLog("broken\r\n\r\n", false, true);
  EXPECT_TRUE(fs::exists(logFile()));
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(logsShown_, 0);
  // A wide summary: a path with a lone surrogate (no code page holds it) shows "?" there, as
  // the 8-bit summary of the same path would.
  runLog().open();
  FinishInstallLog(std::u16string(u"Could not write C:\\a") + char16_t(0xD800) + u"b\r\n\r\n", false, true);
  const std::string log = readFile(logFile());
  const std::string tail = "*** FAILURE SUMMARY ***\r\nCould not write C:\\a?b\r\n\r\n";
  // Checked first, since the subtraction below would wrap round for a shorter log. Only the end is
  // compared because the file already holds the first block.
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(InstallLogTest, UnopenableLogDropsTheViewOffer) {
  // This folder does not exist, so Install.log cannot be made there. One question is still asked
  // and answered yes, but showLog is not called.
  installLogSettings().uninstallFolder = (dir_ / "missing").u16string();
  answer_ = true;
  runLog().open();
  fs::path temp = fs::path(runLog().path());
  FinishInstallLog("broken\r\n\r\n", false, true);
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_EQ(logsShown_, 0);
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(InstallLogTest, NoUninstallFolderWritesNoLog) {
  installLogSettings().uninstallFolder.clear();
  answer_ = true;
  runLog().open();
  fs::path temp = fs::path(runLog().path());
  FinishInstallLog("crashed\r\n", false, false);
  // With an empty folder setting, the bare file name would land in the current directory, so that
  // is where the test looks.
  EXPECT_FALSE(fs::exists("Install.log"));
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(logsShown_, 0);
}

TEST_F(InstallLogTest, EndOfRunChoiceBetweenMessageAndSummaryPage) {
  // A restart outranks the page: with kRestartRequired the message appears although the page bit
  // and launch options are both set. kNoCompletionMessage silences both.
  struct Case {
    std::uint32_t flags, flagsHigh;
    bool launchOptions;
    int informations, pages;
  } cases[] = {
      {flags::kAlwaysWriteInstallLog, flags_high::kSummaryPage, false, 0, 1},
      {flags::kAlwaysWriteInstallLog, 0, true, 0, 1},
      {flags::kAlwaysWriteInstallLog, 0, false, 1, 0},
      {0, flags_high::kSummaryPage, false, 1, 0},  // without 0x40 the summary page bit is cleared
      {flags::kAlwaysWriteInstallLog | flags::kRestartRequired, flags_high::kSummaryPage, true, 1, 0},
      {flags::kAlwaysWriteInstallLog | flags::kNoCompletionMessage, flags_high::kSummaryPage, true, 0, 0},
  };
  for (const Case& c : cases) {
    informations_.clear();
    summaryPages_ = 0;
    InstallLogSettings& s = installLogSettings();
    s.flags = c.flags;
    s.flagsHigh = c.flagsHigh;
    s.launchOptionsConfigured = c.launchOptions;
    FinishInstallLog("", false, true);
    EXPECT_EQ(static_cast<int>(informations_.size()), c.informations) << c.flags << " " << c.flagsHigh;
    EXPECT_EQ(summaryPages_, c.pages) << c.flags << " " << c.flagsHigh;
  }
}

TEST_F(InstallLogTest, FailureEntryAndConfiguredFormatTexts) {
  std::string summary;
  appendFailureEntry(summary, "C:\\Tool\\Uninstall.DAT", "Access denied.");
  EXPECT_EQ(summary, "Failed to write C:\\Tool\\Uninstall.DAT\r\nAccess denied.\r\n\r\n");
  // A configured question text with other directives is shown as it stands.
  strings_[40] = u"%d%% of %s %s";
  // %% becomes a single %, the first %s takes the log path, and %d and the second %s stay as
  // typed.
  FinishInstallLog("x\r\n", false, true);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], u"%d% of " + installLogPath(dir_.u16string()) + u" %s|Failure");
}

TEST_F(InstallLogTest, LinesLoggedBeforeOpeningAreKept) {
  logText(std::string_view("early\r\n"));
  ASSERT_TRUE(runLog().open());
  logText(std::string_view("late\r\n"));
  EXPECT_EQ(runLog().contents(), "early\r\nlate\r\n");
}

}  // namespace
}  // namespace rp

#include "payload/language_tables.h"
#include "core/datetime.h"
#include "records/language_source.h"

namespace rp {
namespace {

TEST(RecordsLanguage, DefaultsToTheLanguageTables) {
  // The tables are shared, so this copy is put back at the end; EXPECT, unlike ASSERT, lets the
  // test run on to that line after a mismatch.
  LanguageTables saved = languageTables();
  LanguageTables& t = languageTables();
  t.names = {u"English"};
  t.current = 0;
  t.strings.assign(32, {u""});
  t.strings[31] = {u"Could not write <product>"};
  t.productName = u"Tool";
  setRecordsLanguageSource(nullptr);
  std::string summary;
  appendFailureEntry(summary, "C:\\x", "Access denied.");
  // The product placeholder gives way to productName, here Tool, before the path is added.
  EXPECT_EQ(summary, "Could not write Tool C:\\x\r\nAccess denied.\r\n\r\n");
  setRecordsLanguageSource([](int) { return std::u16string(u"own"); });
  EXPECT_EQ(recordsLanguageString(31), u"own");
  setRecordsLanguageSource(nullptr);
  languageTables() = saved;
}

TEST(RecordDates, PatternsOfTheLogAndTheEntry) {
  DateTime d;
  d.setDate(2024, 3, 5);
  d.setTime(14, 7, 9);
  // yy gives the full four-digit year, mm the month and ii the minutes; single digits get a
  // leading zero.
  EXPECT_EQ(d.format("yy/mm/dd HH:ii:ss"), "2024/03/05 14:07:09");
  EXPECT_EQ(d.format("yymmdd"), "20240305");
}

}  // namespace
}  // namespace rp
