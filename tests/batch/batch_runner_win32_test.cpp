#include "batch/batch_runner_win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "batch/batch_script.h"
#include "config/path_variables.h"
#include "core/file.h"
#include "core/text.h"
#include "records/install_log.h"

namespace rp {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CRLFs that the expected texts contain. A file that can't be opened reads
// as an empty string, so the comparison fails instead of the helper.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs batches under the prefix's cmd.exe with a fresh install folder and run log.
class BatchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The test name and process id keep parallel runs apart. The spaces in the name make the tests
    // cover paths that need quoting.
    dir_ = fs::path(tempFolder()) / ("rp batch " + test + " " + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Must come before the changes below, which write to the same global object; TearDown puts
    // this copy back.
    saved_ = pathVariableContext();
    PathVariableContext& c = pathVariableContext();
    c.installFolder = dir_.u16string();
    c.productName = u"Tom & Jerry";
    c.version = u"2.5";
    batchSettings() = BatchSettings{};
    batchSettings().automatic = true;
    errors_.clear();
    // The callback holds a pointer to this fixture, so TearDown has to reset the settings before
    // the fixture goes away.
    batchSettings().showError = [this](const std::u16string& text) { errors_.push_back(text); };
    // Drops whatever an earlier test logged, so contents() can be compared as a whole.
    runLog().closeAndDelete();
    ASSERT_TRUE(runLog().open());
  }
  void TearDown() override {
    runLog().closeAndDelete();
    pathVariableContext() = saved_;
    batchSettings() = BatchSettings{};
    std::error_code ec;
    // The error code overload doesn't throw, so a file still in use can't turn cleanup into a test
    // failure.
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  PathVariableContext saved_;
  std::vector<std::u16string> errors_;
};

TEST_F(BatchRun, VariablesReachTheCommands) {
  // The first command creates out.txt with > and the others append with >>. The product name is
  // echoed in quotes, as its & would otherwise split the command.
  std::string commands =
      "echo %InstallDir%>\"%InstallDir%\\out.txt\"\n"
      "echo %Version%>>\"%InstallDir%\\out.txt\"\n"
      "echo \"%ProductName%\">>\"%InstallDir%\\out.txt\"\n";
  ASSERT_TRUE(RunBatch(commands, true));
  std::string expected = utf16ToCp1252(dir_.u16string()) + "\r\n2.5\r\n\"Tom & Jerry\"\r\n";
  EXPECT_EQ(readFile(dir_ / "out.txt"), expected);
  EXPECT_FALSE(fs::exists(dir_ / "SETUPBAT.BAT"));
  EXPECT_EQ(runLog().contents(), "");  // no name: nothing logged
}

TEST_F(BatchRun, NamedBatchOutputLandsInTheLog) {
  ASSERT_TRUE(RunBatch("echo hello capture\r\necho second line\r\n", true, u"Post-Installation Batch"));
  // The output stands between the announcement and a closing blank line.
  EXPECT_EQ(runLog().contents(),
            "\r\nRunning Post-Installation Batch...\r\nhello capture\r\nsecond line\r\n\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "rs_batch.log"));
  EXPECT_FALSE(fs::exists(dir_ / "SETUPBAT.BAT"));
}

TEST_F(BatchRun, HiddenBatchOfPauseLinesRunsNoCommands) {
  // Covers spaces, tabs, a leading @ and mixed case. With no output captured, the closing blank
  // line is left out as well.
  ASSERT_TRUE(RunBatch("pause\r\n  @ PAUSE \r\n\tPaUsE\n", true, u"Pauses"));
  // Only the announcement: the pauses were removed, so nothing printed "Press any key".
  EXPECT_EQ(runLog().contents(), "\r\nRunning Pauses...\r\n");
}

TEST_F(BatchRun, MissingInstallFolderUsesTheTemporaryFolder) {
  pathVariableContext().installFolder = (dir_ / "not yet").u16string();
  // %~dp0 expands to the folder of the running batch file, so the batch itself reports where it
  // was placed.
  std::string commands = "echo %~dp0>\"" + utf16ToCp1252(dir_.u16string()) + "\\where.txt\"\n";
  ASSERT_TRUE(RunBatch(commands, true));
  std::string where = readFile(dir_ / "where.txt");
  // Guards the subtraction below, which would wrap around on an empty file.
  ASSERT_GE(where.size(), 2u);
  std::u16string batchFolder = cp1252ToUtf16(where.substr(0, where.size() - 2));
  wchar_t longForm[MAX_PATH * 2];
  // The reported path may hold 8.3 short names, so it is expanded before comparing. A result of 0
  // means failure, and the path is then compared as it was read.
  DWORD n = GetLongPathNameW(asWide(batchFolder), longForm, MAX_PATH * 2);
  std::u16string expected = tempFolder();
  EXPECT_TRUE(equalsIgnoreCase(n ? fromWide(longForm, n) : batchFolder, expected)) << where;
  EXPECT_FALSE(fs::exists(dir_ / "not yet"));
}

TEST_F(BatchRun, MissingInterpreterIsLogged) {
  wchar_t saved[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"COMSPEC", saved, MAX_PATH * 2);
  SetEnvironmentVariableW(L"COMSPEC", L"C:\\no such folder\\cmd.exe");
  bool result = RunBatch("echo x\n", true, u"Named");
  // Restored before the checks, as the variable belongs to the whole process. If it wasn't set
  // before, n is 0 and nullptr removes it again.
  SetEnvironmentVariableW(L"COMSPEC", n ? saved : nullptr);
  EXPECT_FALSE(result);
  EXPECT_EQ(runLog().contents(),
            "\r\nRunning Named...\r\nThe CLI C:\\no such folder\\cmd.exe does not exist!\r\n");
}

TEST_F(BatchRun, EmptyCommandsAndUnwritableFile) {
  // Without commands the run succeeds and does nothing: even the announcement for the given name
  // is absent.
  EXPECT_TRUE(RunBatch("", false, u"Nothing"));
  EXPECT_EQ(runLog().contents(), "");
  // A folder named like the batch file makes writing it fail.
  fs::create_directories(dir_ / "SETUPBAT.BAT");
  // SetUp turns automatic mode on; this test expects a message through showError, so it turns it
  // off.
  batchSettings().automatic = false;
  EXPECT_FALSE(RunBatch("echo x\n", true));
  ASSERT_EQ(errors_.size(), 1u);
  std::u16string expected = u"Unable to create batch file \"" + (dir_ / "SETUPBAT.BAT").u16string() + u"\".\r\n\r\n";
  // Only the fixed start is compared. The next check then ties the whole message, converted to
  // UTF-8, to the log.
  EXPECT_EQ(errors_[0].substr(0, expected.size()), expected);
  EXPECT_EQ(runLog().contents(), utf16ToUtf8(errors_[0]) + "\r\n");
}

// A folder named like the capture file: the failure is logged and the batch runs without capture.
TEST_F(BatchRun, CaptureFileThatCannotBeCreatedIsLoggedAndTheBatchStillRuns) {
  fs::create_directories(dir_ / "rs_batch.log");
  std::string commands = "echo ran>\"" + utf16ToCp1252(dir_.u16string()) + "\\ran.txt\"\n";
  ASSERT_TRUE(RunBatch(commands, true, u"Named"));
  EXPECT_EQ(readFile(dir_ / "ran.txt"), "ran\r\n");
  const std::string head = "\r\nRunning Named...\r\nFailed to create batch output capture file.  ";
  std::string log = runLog().contents();
  EXPECT_EQ(log.substr(0, head.size()), head) << log;
  ASSERT_GT(log.size(), head.size() + 2) << log;  // the error text follows
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(log.find("\r\n", head.size()), log.size() - 2) << log;  // one line, no output after it
  EXPECT_TRUE(fs::is_directory(dir_ / "rs_batch.log"));
  EXPECT_FALSE(fs::exists(dir_ / "SETUPBAT.BAT"));
}

}  // namespace
}  // namespace rp
