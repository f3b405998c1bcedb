/*
 * Runs the builder's commands inside the test process through runCommandLine and checks exit
 * codes, messages and the files left on disk. The expected codes are 0 for success, 1 for input
 * that is refused and 2 for a wrong command line. CliFixture prepares a runtime, a source file and
 * a project in a temporary folder, and the tests look for both the output and its ".part"
 * neighbour to see that failures leave nothing behind.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "builder/cli.h"
#include "builder/file_collection.h"
#include "builder/installer_listing.h"
#include "tests/support/pe_test_image.h"
#include "tests/support/temp_folder.h"

using namespace rp::builder;
namespace fs = std::filesystem;

namespace {

class CliFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const Bytes runtime = rp::test::makeTestPeImage();
    runtime_ = dir_.write("runtime.exe", std::string(runtime.begin(), runtime.end()));
    dir_.write("files/a.txt", "alpha");
    project_ = dir_.write("project.json", R"({"product": {"name": "Cli Test"}, "time": "2020-01-01",
                                               "folders": [{"source": "files"}]})");
    // Only the path is set; nothing is created, so finding the file later means a run made it.
    output_ = dir_.path() / "setup.exe";
  }
  int run(std::vector<std::string> args) { return runCommandLine(args, "ramparton-build"); }
  std::string p(const fs::path& f) { return pathText(f); }

  rp::test::TempFolder dir_{"cli"};
  fs::path runtime_, project_, output_;
};

}  // namespace

TEST_F(CliFixture, BuildsAndInspects) {
  // Here the command word is given; other tests start with the project path, which also builds.
  ASSERT_EQ(run({"build", p(project_), "-o", p(output_), "--runtime", p(runtime_)}), 0);
  ASSERT_TRUE(fs::exists(output_));
  EXPECT_FALSE(fs::exists(p(output_) + ".part"));
  EXPECT_EQ(run({"inspect", p(output_)}), 0);

  Bytes image;
  ASSERT_TRUE(readWholeFile(output_, image));
  // The exit code says nothing about the wording, so the report is printed again into a stream and
  // searched. The 5 bytes are "alpha", and the date is the project's time.
  std::ostringstream report;
  printInspection(inspectInstaller(image), report);
  for (const char* text : {"magic: 0xA4F23DE5", "version: \"38.0\"", "DisplayName: \"Cli Test\"", "\"a.txt\" kind 0",
                           "2020-01-01 5 bytes", "0: \"English\" (start)", "all checksums and limits verified"})
    EXPECT_NE(report.str().find(text), std::string::npos) << text << "\n" << report.str();
}

TEST_F(CliFixture, BadProjectOrRuntimeLeavesNoOutput) {
  // The JSON is well formed, but the name is a number where a text is needed.
  const fs::path bad = dir_.write("bad.json", R"({"product": {"name": 1}})");
  EXPECT_EQ(run({p(bad), "-o", p(output_), "--runtime", p(runtime_)}), 1);
  EXPECT_FALSE(fs::exists(output_));
  // Beginning with MZ is not enough to be accepted as a runtime.
  const fs::path notRuntime = dir_.write("not.exe", "MZ but nothing else");
  EXPECT_EQ(run({p(project_), "-o", p(output_), "--runtime", p(notRuntime)}), 1);
  EXPECT_FALSE(fs::exists(output_));
  EXPECT_FALSE(fs::exists(p(output_) + ".part"));
  // An output that is a folder: refused, the folder and nothing else left.
  const fs::path folder = dir_.path() / "folder.exe";
  fs::create_directory(folder);
  // Capture must start before the run; GetCapturedStderr also ends it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({p(project_), "-o", p(folder), "--runtime", p(runtime_)}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot replace " + p(folder) + ": it is a folder"),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(p(folder) + ".part"));
}

TEST_F(CliFixture, UsageErrors) {
  // Each of these stops at the command line with code 2, before any building.
  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(run({p(project_)}), 2);                     // no -o
  EXPECT_EQ(run({p(project_), "-o", "x.exe", "--bogus"}), 2);
  EXPECT_EQ(run({p(project_), "-o"}), 2);                // an option without its value
  EXPECT_EQ(run({p(project_), "-o", "x.exe", "--runtime"}), 2);
  EXPECT_EQ(run({"extract", "x.exe", "-o"}), 2);
  // x.exe is relative to the current folder, so this shows that none of the wrong command lines
  // created it there.
  EXPECT_FALSE(fs::exists("x.exe"));
  EXPECT_EQ(run({"inspect"}), 2);
  // check needs no -o, as it writes no installer.
  EXPECT_EQ(run({"check", p(project_)}), 0);
  // A text the payload cannot store is found by check as by the build.
  EXPECT_EQ(run({"check", p(dir_.write("snowman.json", R"({"product": {"version": "1 \u2603"}})"))}), 1);
  EXPECT_EQ(run({"inspect", p(runtime_)}), 1);           // no payload
}

#if !defined(_WIN32)
// A file over the format's 1 GiB (a sparse file here) stops the build before a byte is read,
// naming the file; nothing is left where the installer would have been.
TEST_F(CliFixture, AFileOverTheFormatsLimitStopsTheBuild) {
  const fs::path big = dir_.write("big/huge.bin", "");
  // One byte above 1,073,741,824, the smallest size that must be refused. Resizing sets the length
  // without writing the contents.
  fs::resize_file(big, (std::uintmax_t(1) << 30) + 1);
  const fs::path project = dir_.write("big.json", R"({"files": [{"source": "big/huge.bin"}]})");
  // One capture spans both runs, so the text searched below holds the messages of the build and of
  // check together.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({p(project), "-o", p(output_), "--runtime", p(runtime_)}), 1);
  EXPECT_EQ(run({"check", p(project)}), 1);  // check finds what the build would refuse
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("files[0]: "), std::string::npos) << error;
  EXPECT_NE(error.find("huge.bin has 1073741825 bytes, more than the 1073741824 (1 GiB)"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(output_));
  EXPECT_FALSE(fs::exists(p(output_) + ".part"));
}
#endif
