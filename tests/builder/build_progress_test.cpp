// The builder's progress: what a build reports, that the report leaves the installer alone, and the
// terminal line.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "builder/build_progress.h"
#include "builder/cli.h"
#include "builder/file_collection.h"
#include "builder/installer_build.h"
#include "builder/installer_listing.h"
#include "builder/project_file.h"
#include "tests/support/pe_test_image.h"
#include "tests/support/temp_folder.h"

using namespace rp::builder;
namespace fs = std::filesystem;

namespace {

// Lays out files of 200,000, 5 and 0 bytes. Compression is off, so the number of 16 KB blocks
// follows from the sizes.
class ProgressFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string big;
    // A fixed formula gives the same varied bytes on each run.
    for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 131) ^ (i >> 7));
    dir_.write("src/big.bin", big);
    dir_.write("src/a.txt", "alpha");
    dir_.write("src/empty.dat", "");
    // The 5 is the length of "alpha"; the empty file adds nothing, so the total is 200,005.
    totalBytes_ = big.size() + 5;
    projectText_ = R"({"product": {"name": "Progress Test"}, "time": "2020-01-01",
                       "coding": {"blockSize": 16384, "compress": false}, "folders": [{"source": "src"}]})";
    // The command-line test needs the project as a file; the other tests parse the text directly.
    project_ = dir_.write("project.json", projectText_);
  }
  Project project() {
    // The temporary folder is the base for the relative source "src". A failed parse is recorded
    // and gives an empty Project, so the missing value is not dereferenced.
    ProjectResult r = parseProjectText(projectText_, "project.json", dir_.path());
    EXPECT_TRUE(r.ok()) << r.error.text();
    return r.ok() ? *r.project : Project{};
  }

  rp::test::TempFolder dir_{"progress"};
  std::string projectText_;
  fs::path project_;
  std::uint64_t totalBytes_ = 0;
  Bytes runtime_ = rp::test::makeTestPeImage();
};

}  // namespace

TEST_F(ProgressFixture, ReportsFilesBytesAndBlocksWithoutChangingTheInstaller) {
  std::vector<std::size_t> seen;
  std::uint64_t bytesRead = 0, input = 0, coded = 0;
  std::size_t blocks = 0;
  int codingStarts = 0;
  BuildProgress progress;
  // Here bytes is the share of one file, so the calls are summed; in dataRead it is a running
  // total.
  progress.fileRead = [&](std::size_t done, std::size_t total, std::uint64_t bytes) {
    EXPECT_EQ(total, 3u);
    seen.push_back(done);
    bytesRead += bytes;
  };
  progress.codingStarted = [&] { ++codingStarts; };
  progress.archiveWritten = [&](std::uint64_t in, std::uint64_t out, std::size_t n) {
    input = in;
    coded = out;
    blocks = n;
  };
  const BuildOutput reported = buildInstaller(project(), runtime_, progress);
  // The same project without a listener: equal images show that reporting does not alter the
  // output.
  const BuildOutput silent = buildInstaller(project(), runtime_);
  ASSERT_TRUE(reported.ok && silent.ok) << reported.error.text();
  EXPECT_EQ(reported.image, silent.image);

  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(bytesRead, totalBytes_);
  EXPECT_EQ(input, totalBytes_);
  EXPECT_EQ(codingStarts, 1);
  const Inspection in = inspectInstaller(reported.image);
  ASSERT_TRUE(in.ok);
  // The coded size reported must be the one the installer's own header records.
  EXPECT_EQ(coded, static_cast<std::uint64_t>(in.header.archiveSize));
  // 200 KB stored in blocks of 16 KB: at least 13 blocks.
  EXPECT_GE(blocks, 13u);
  // Twelve full blocks hold 196,608 bytes and the remaining 3,397 need a thirteenth; the upper
  // bound leaves room for one more.
  EXPECT_LE(blocks, 14u);
}

// The files are read while the blocks are coded: the bytes move within a large file, and every
// block written is reported.
TEST_F(ProgressFixture, ReportsTheBytesWithinALargeFileAndEveryBlock) {
  std::vector<std::string> events;  // from the reading thread, in its order
  std::vector<std::uint64_t> coded;
  std::size_t startedFiles = 0;
  std::uint64_t startedBytes = 0, lastRead = 0;
  std::size_t lastBlocks = 0, finalBlocks = 0;
  std::uint64_t finalCoded = 0;
  BuildProgress progress;
  progress.started = [&](std::size_t files, std::uint64_t bytes) {
    startedFiles = files;
    startedBytes = bytes;
  };
  progress.dataRead = [&](std::uint64_t bytes) {
    // The total must grow on each call, so an empty file may not cause a data event.
    EXPECT_GT(bytes, lastRead);
    lastRead = bytes;
    events.push_back("data");
  };
  progress.fileRead = [&](std::size_t done, std::size_t, std::uint64_t) { events.push_back("file " + std::to_string(done)); };
  progress.blockWritten = [&](std::uint64_t, std::uint64_t region, std::size_t blocks) {
    // lastBlocks starts at 0, so the first call must say 1 and no block may be skipped or reported
    // twice.
    EXPECT_EQ(blocks, lastBlocks + 1);
    lastBlocks = blocks;
    coded.push_back(region);
  };
  progress.archiveWritten = [&](std::uint64_t, std::uint64_t region, std::size_t blocks) {
    finalCoded = region;
    finalBlocks = blocks;
  };
  const BuildOutput out = buildInstaller(project(), runtime_, progress);
  ASSERT_TRUE(out.ok) << out.error.text();
  EXPECT_EQ(startedFiles, 3u);
  EXPECT_EQ(startedBytes, totalBytes_);
  EXPECT_EQ(lastRead, totalBytes_);
  // Files in name order: a.txt, big.bin (200 KB in 16 KB blocks: read in a dozen pieces), empty.dat.
  const auto bigDone = std::find(events.begin(), events.end(), "file 2");
  ASSERT_NE(bigDone, events.end());
  const auto aDone = std::find(events.begin(), events.end(), "file 1");
  // The events between "file 1" and "file 2" belong to big.bin; reading it in one piece would give
  // a count of 1.
  EXPECT_GE(std::count(aDone, bigDone, "data"), 12);
  // The empty file brings no data event but still counts as a file read.
  EXPECT_EQ(events.back(), "file 3");
  EXPECT_EQ(finalBlocks, coded.size());
  // The archive size is a running total that never shrinks, and its last value must equal the
  // final report, so nothing is added after the last block.
  EXPECT_TRUE(std::is_sorted(coded.begin(), coded.end()));
  ASSERT_FALSE(coded.empty());
  EXPECT_EQ(coded.back(), finalCoded);
}

TEST(ProgressLine, SaysHowMuchOfTheWholeIsReadAndHowFast) {
  ProgressCounts c;
  c.filesRead = 0;
  c.filesTotal = 1;
  // Shifting by 20 turns megabytes into bytes, and 954 MB still fits in 32 unsigned bits.
  c.bytesRead = 300u << 20;
  c.bytesTotal = 954u << 20;
  c.coding = true;
  // 300 MB in 6 seconds is 50.0 MB/s.
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(6000)),
            "files 0/1, 300.0 MB of 954.0 MB read, compressing, 50.0 MB/s, 0:06");
  // Once blocks are counted they replace the word "compressing", though coding is still true. The
  // rate follows the bytes read, not those coded: 300 MB in 12 seconds is 25.0 MB/s.
  c.bytesCoded = 150u << 20;
  c.blocks = 290;
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(12000)),
            "files 0/1, 300.0 MB of 954.0 MB read, 150.0 MB in 290 blocks, 25.0 MB/s, 0:12");
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(0)),
            "files 0/1, 300.0 MB of 954.0 MB read, 150.0 MB in 290 blocks, 0:00");  // no rate yet
}

TEST(ArchiveBlockCount, WalksTheSizePrefixes) {
  // Builds a block as a size in four little-endian bytes, four more bytes, then that many bytes of
  // content. For 300 the prefix is 2C 01 00 00.
  auto block = [](std::uint32_t size) {
    std::string b(8 + size, 'x');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(size >> (8 * i));
    return b;
  };
  const struct {
    std::string region;
    std::size_t blocks;
  } cases[] = {
      {"", 0},
      {block(0), 1},
      {block(3) + block(300) + block(0), 3},
      {block(70000), 1},
  };
  // The three-block region is 11 + 308 + 8 = 327 bytes, so the walk must land exactly on its end.
  // A size of 70000 needs the third prefix byte, and a block of size 0 still counts.
  for (const auto& c : cases) EXPECT_EQ(archiveBlockCount(c.region), c.blocks) << c.region.size();
}

TEST(ProgressLine, SaysFilesBytesBlocksAndTime) {
  ProgressCounts c;
  c.filesRead = 2;
  c.filesTotal = 5;
  // This is 1,572,864 bytes, shown as 1.5 MB. bytesTotal is not set in this test, and the line
  // then has neither "of" nor a rate, even after 75 seconds.
  c.bytesRead = 3 * 1024 * 1024 / 2;
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(4200)), "files 2/5, 1.5 MB read, 0:04");
  c.coding = true;
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(75000)), "files 2/5, 1.5 MB read, compressing, 1:15");
  c.coding = false;
  // One block takes the singular, three the plural, and a count as small as 10 is given in plain
  // bytes.
  c.bytesCoded = 2048;
  c.blocks = 1;
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(0)), "files 2/5, 1.5 MB read, 2.0 KB in 1 block, 0:00");
  c.blocks = 3;
  c.bytesRead = 10;
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(0)), "files 2/5, 10 bytes read, 2.0 KB in 3 blocks, 0:00");
}

TEST(TerminalProgress, RedrawsOneLineInPlaceAndEndsIt) {
  std::ostringstream out;
  {
    // The inner scope destroys the line before the text is taken, so anything written on
    // destruction is checked too.
    TerminalProgress line(out);
    const BuildProgress p = line.listener();
    p.fileRead(1, 1, 100);
    p.codingStarted();
    p.archiveWritten(100, 120, 1);
    line.finish();
    p.fileRead(1, 1, 100);  // after finish: nothing more is drawn
  }
  const std::string text = out.str();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '\r');
  EXPECT_EQ(text.back(), '\n');
  // Drawing again uses a carriage return, so the one newline comes from ending the line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_NE(text.find("files 1/1, 100 bytes read, compressing"), std::string::npos) << text;
  // The last state is drawn over the longer "compressing" line, blanks wiping its end.
  const std::string last = text.substr(text.rfind('\r') + 1);
  // The text is cut at the first comma after the block count, leaving out the time and the
  // trailing blanks.
  EXPECT_EQ(last.substr(0, last.find(',', last.find("in 1 block"))), "files 1/1, 100 bytes read, 120 bytes in 1 block");
}

TEST_F(ProgressFixture, CommandLineDrawsNoProgressWhenNotOnATerminal) {
  if (standardErrorIsTerminal()) GTEST_SKIP() << "standard error is a terminal here";
  const Bytes runtime = rp::test::makeTestPeImage();
  const fs::path runtimeFile = dir_.write("runtime.exe", std::string(runtime.begin(), runtime.end()));
  const fs::path output = dir_.path() / "setup.exe";
  std::ostringstream err, out;
  // rdbuf returns the old buffer, which must be put back before err and out are destroyed, or the
  // global streams would keep dangling pointers.
  auto* oldErr = std::cerr.rdbuf(err.rdbuf());
  auto* oldOut = std::cout.rdbuf(out.rdbuf());
  const int plain = runCommandLine({pathText(project_), "-o", pathText(output), "--runtime", pathText(runtimeFile)}, "rb");
  const std::string plainOut = out.str();
  // Clears the first run's output so that the last check sees only the --quiet run. err is not
  // cleared, because both runs must leave it empty.
  out.str("");
  const int quiet =
      runCommandLine({pathText(project_), "-o", pathText(output), "--runtime", pathText(runtimeFile), "--quiet"}, "rb");
  std::cerr.rdbuf(oldErr);
  std::cout.rdbuf(oldOut);
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(quiet, 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(plainOut.find("3 files"), std::string::npos) << plainOut;
  EXPECT_EQ(out.str(), "");  // --quiet: nothing but errors
}
