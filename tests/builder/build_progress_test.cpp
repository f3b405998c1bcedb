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

// Three files of known size: one that fills many blocks, one of 5 bytes and an empty one. The
// totals that the progress must report can thus be worked out in advance.
class ProgressFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string big;
    // A fixed pattern, so every run builds from the same 200,000 bytes.
    for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 131) ^ (i >> 7));
    dir_.write("src/big.bin", big);
    dir_.write("src/a.txt", "alpha");
    dir_.write("src/empty.dat", "");
    // The 5 is the length of "alpha"; the empty file adds nothing.
    totalBytes_ = big.size() + 5;
    // Without compression the number of blocks follows from the sizes, and the fixed time keeps
    // two builds comparable byte for byte.
    projectText_ = R"({"product": {"name": "Progress Test"}, "time": "2020-01-01",
                       "coding": {"blockSize": 16384, "compress": false}, "folders": [{"source": "src"}]})";
    project_ = dir_.write("project.json", projectText_);
  }
  // Uses EXPECT because an ASSERT can't be used in a function that returns a value. After a parse
  // error the test goes on with an empty Project.
  Project project() {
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
  // done and total are running counts, while bytes belongs to the one file just read and is
  // therefore added up.
  progress.fileRead = [&](std::size_t done, std::size_t total, std::uint64_t bytes) {
    EXPECT_EQ(total, 3u);
    seen.push_back(done);
    bytesRead += bytes;
  };
  progress.codingStarted = [&] { ++codingStarts; };
  // Assigned and not added: these are totals for the whole archive.
  progress.archiveWritten = [&](std::uint64_t in, std::uint64_t out, std::size_t n) {
    input = in;
    coded = out;
    blocks = n;
  };
  const BuildOutput reported = buildInstaller(project(), runtime_, progress);
  const BuildOutput silent = buildInstaller(project(), runtime_);
  ASSERT_TRUE(reported.ok && silent.ok) << reported.error.text();
  // The build without listeners is the reference. Any trace of the reporting in the output would
  // show here.
  EXPECT_EQ(reported.image, silent.image);

  // Counts from 1 and in order; the empty file has its own step too.
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(bytesRead, totalBytes_);
  EXPECT_EQ(input, totalBytes_);
  EXPECT_EQ(codingStarts, 1);
  const Inspection in = inspectInstaller(reported.image);
  ASSERT_TRUE(in.ok);
  // The coded size must be the archive size that the finished installer's header states, so it is
  // read back from the image.
  EXPECT_EQ(coded, static_cast<std::uint64_t>(in.header.archiveSize));
  // 200 KB stored in blocks of 16 KB: at least 13 blocks.
  EXPECT_GE(blocks, 13u);
  // 200,005 / 16,384 is about 12.2, which gives 13 blocks with data; one more is allowed.
  EXPECT_LE(blocks, 14u);
}

TEST(ArchiveBlockCount, WalksTheSizePrefixes) {
  // Builds an 8-byte prefix plus size bytes of filler. The size goes into the first four bytes,
  // lowest first: 300 becomes 2C 01 00 00. The other four stay 'x', so a count that read them
  // would go wrong.
  auto block = [](std::uint32_t size) {
    std::string b(8 + size, 'x');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(size >> (8 * i));
    return b;
  };
  // No bytes mean no blocks, but a block of size 0 still counts because its prefix is there. 70000
  // is 0x11170 and needs the third size byte, so reading just two would fail.
  const struct {
    std::string region;
    std::size_t blocks;
  } cases[] = {
      {"", 0},
      {block(0), 1},
      {block(3) + block(300) + block(0), 3},
      {block(70000), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(archiveBlockCount(c.region), c.blocks) << c.region.size();
}

TEST(ProgressLine, SaysFilesBytesBlocksAndTime) {
  ProgressCounts c;
  c.filesRead = 2;
  c.filesTotal = 5;
  // 1,572,864 bytes, exactly 1.5 MB with 1024 as the unit.
  c.bytesRead = 3 * 1024 * 1024 / 2;
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(4200)), "files 2/5, 1.5 MB read, 0:04");
  // While coding runs, the word stands where the coded size and block count appear later.
  c.coding = true;
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(75000)), "files 2/5, 1.5 MB read, compressing, 1:15");
  c.coding = false;
  // Coded bytes replace the word. One block is written in the singular, three in the plural below.
  c.bytesCoded = 2048;
  c.blocks = 1;
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(0)), "files 2/5, 1.5 MB read, 2.0 KB in 1 block, 0:00");
  c.blocks = 3;
  // Small amounts are given in bytes, without a decimal.
  c.bytesRead = 10;
  EXPECT_EQ(progressLine(c, std::chrono::milliseconds(0)), "files 2/5, 10 bytes read, 2.0 KB in 3 blocks, 0:00");
}

TEST(TerminalProgress, RedrawsOneLineInPlaceAndEndsIt) {
  std::ostringstream out;
  {
    // The inner scope destroys the line before the text is read, so anything its destructor wrote
    // would be in the checks as well.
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
  // A single line end proves that the states were drawn over each other with '\r' and that the end
  // was written once.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_NE(text.find("files 1/1, 100 bytes read, compressing"), std::string::npos) << text;
  // The last state is drawn over the longer "compressing" line, blanks wiping its end.
  const std::string last = text.substr(text.rfind('\r') + 1);
  // Takes the text after the last '\r' and cuts it at the comma that follows "in 1 block". This
  // removes the elapsed time, which differs between runs, and the blanks behind it.
  EXPECT_EQ(last.substr(0, last.find(',', last.find("in 1 block"))), "files 1/1, 100 bytes read, 120 bytes in 1 block");
}

TEST_F(ProgressFixture, CommandLineDrawsNoProgressWhenNotOnATerminal) {
  if (standardErrorIsTerminal()) GTEST_SKIP() << "standard error is a terminal here";
  const Bytes runtime = rp::test::makeTestPeImage();
  const fs::path runtimeFile = dir_.write("runtime.exe", std::string(runtime.begin(), runtime.end()));
  const fs::path output = dir_.path() / "setup.exe";
  std::ostringstream err, out;
  // The streams are redirected by swapping their buffers; the old ones must be kept to be put
  // back.
  auto* oldErr = std::cerr.rdbuf(err.rdbuf());
  auto* oldOut = std::cout.rdbuf(out.rdbuf());
  const int plain = runCommandLine({pathText(project_), "-o", pathText(output), "--runtime", pathText(runtimeFile)}, "rb");
  const std::string plainOut = out.str();
  // Empties the buffer, so the quiet run is judged by its own output.
  out.str("");
  const int quiet =
      runCommandLine({pathText(project_), "-o", pathText(output), "--runtime", pathText(runtimeFile), "--quiet"}, "rb");
  // Put back before the checks and before err and out are destroyed, as cerr and cout would
  // otherwise write into buffers that no longer exist.
  std::cerr.rdbuf(oldErr);
  std::cout.rdbuf(oldOut);
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(quiet, 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(plainOut.find("3 files"), std::string::npos) << plainOut;
  EXPECT_EQ(out.str(), "");  // --quiet: nothing but errors
}
