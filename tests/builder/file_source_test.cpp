// Reading the project's files for the archive in pieces: sizes that changed since the files were
// counted and files that went away stop the build with the file's name.
#include <gtest/gtest.h>

#include "builder/file_collection.h"
#include "builder/file_source.h"
#include "tests/support/temp_folder.h"

using namespace rp::builder;

namespace {

// What one pass over the files left behind: the bytes of successful reads, the reader's problem
// text, and the progress values in the order they were reported.
struct Reading {
  bool ok = true;
  std::string bytes;
  std::string problem;
  std::vector<std::uint64_t> dataRead;
  std::vector<std::size_t> filesRead;
};

// Reads every file as the archive writer does: open, the counted size in pieces of `piece`, close.
Reading readAll(const std::vector<SourceFile>& files, std::size_t piece) {
  Reading r;
  BuildProgress progress;
  progress.dataRead = [&](std::uint64_t bytes) { r.dataRead.push_back(bytes); };
  progress.fileRead = [&](std::size_t done, std::size_t total, std::uint64_t) {
    EXPECT_EQ(total, files.size());
    r.filesRead.push_back(done);
  };
  FileDataSource reader(files, progress);
  const rp::ArchiveDataSource source = reader.source();
  // The first failure ends the pass, so later files are not opened and the reader's problem is the
  // one that stopped it.
  for (std::size_t i = 0; i < files.size() && r.ok; ++i) {
    r.ok = source.open(i);
    // The loop follows the counted size, not the size on disk, which is how the tests provoke a
    // mismatch. A size of 0 gives an open and a close with no read between.
    for (std::uint64_t left = files[i].size; r.ok && left > 0;) {
      // The last piece is only what is left: 10 bytes in pieces of 4 are read as 4, 4 and 2.
      std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(piece, left)), '\0');
      r.ok = source.read(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size());
      if (r.ok) r.bytes += buffer;
      left -= buffer.size();
    }
    if (r.ok) r.ok = source.close();
  }
  r.problem = reader.problem();
  return r;
}

}  // namespace

TEST(FileDataSource, ReadsTheFilesInPiecesAndCountsThem) {
  rp::test::TempFolder dir("source");
  // The number beside each path is the size counted earlier, here equal to the real length.
  const std::vector<SourceFile> files = {{dir.write("a.bin", "alpha-beta"), 10},
                                         {dir.write("empty", ""), 0},
                                         {dir.write("c.txt", "gamma"), 5}};
  const Reading r = readAll(files, 4);
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.bytes, "alpha-betagamma");
  EXPECT_EQ(r.filesRead, (std::vector<std::size_t>{1, 2, 3}));
  // These are running totals over all files: 4, 8, 10 for the first, nothing for the empty one,
  // then 14 and 15.
  EXPECT_EQ(r.dataRead, (std::vector<std::uint64_t>{4, 8, 10, 14, 15}));  // moves within a file
}

TEST(FileDataSource, AFileThatChangedOrWentAwayStopsWithItsName) {
  rp::test::TempFolder dir("source");
  // The file has 10 bytes, so counts of 6 and 14 stand for growth and shrinkage after counting. In
  // the third case the first file is right, and the missing second one stops the pass.
  const auto file = dir.write("data.bin", "0123456789");
  const struct {
    const char* what;
    std::vector<SourceFile> files;
    const char* problem;
  } cases[] = {
      {"longer than counted", {{file, 6}}, "data.bin became longer while the installer was built"},
      {"shorter than counted", {{file, 14}}, "data.bin became shorter while the installer was built"},
      {"gone", {{file, 10}, {dir.path() / "gone.bin", 3}}, "cannot read "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading r = readAll(c.files, 4);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
  }
}

TEST(FileDataSource, ReadsAWholeFileInPiecesForTheKey) {
  rp::test::TempFolder dir("source");
  std::string large(3u << 20, 'x');
  // One differing byte makes a misplaced piece visible in otherwise uniform data.
  large[12345] = 'y';
  std::string seen;
  ASSERT_TRUE(readFileInPieces(dir.write("large.bin", large), [&](const void* data, std::size_t size) {
    seen.append(static_cast<const char*>(data), size);
  }));
  // Comparing inside EXPECT_TRUE keeps a failure from printing 3 MB of text.
  EXPECT_TRUE(seen == large);
  // A missing file is reported by the return value.
  EXPECT_FALSE(readFileInPieces(dir.path() / "none", [](const void*, std::size_t) {}));
}
