#include "records/file_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace rp {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
  std::string bytes;
  records_file::readAll(p.u16string(), bytes);
  return bytes;
}

// A records file is the old one or the whole new one; the temporary name does not stay.
TEST(RecordsFile, ReplaceAllSwapsTheWholeFileOrLeavesTheOldOne) {
  test::TempFolder dir("records-file");
  const fs::path data = dir.write("Uninstall.DAT", "old records");
  ASSERT_TRUE(records_file::replaceAll(data.u16string(), "new records").ok());
  EXPECT_EQ(contents(data), "new records");
  EXPECT_FALSE(fs::exists(data.string() + ".new"));

  const fs::path fresh = dir.path() / "fresh.DAT";
  ASSERT_TRUE(records_file::replaceAll(fresh.u16string(), "first").ok());
  EXPECT_EQ(contents(fresh), "first");

  // The temporary name cannot be made (a folder holds it): the old file stays as it was.
  fs::create_directory(data.string() + ".new");
  const records_file::Result failed = records_file::replaceAll(data.u16string(), "lost");
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.text.empty());
  EXPECT_EQ(contents(data), "new records");
}

}  // namespace
}  // namespace rp
