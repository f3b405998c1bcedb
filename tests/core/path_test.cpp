/*
 * Checks path text handling and the basic file questions and deletion. The text tests need no
 * files and run joining in both narrow and UTF-16 form from one table. The presence tests work in
 * a temporary folder; on Windows there is also one for read-only files.
 */
#include "core/path.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/file.h"
#include "core/text.h"
#include "tests/support/temp_folder.h"

namespace rp {
namespace {

// "C:" and "a" give "C:a", which Windows takes as relative to the drive's current folder, so no
// separator may slip in. An empty side adds no separator either.
TEST(PathText, JoinAddsOneBackslashUnlessTheFolderEndsInASeparatorOrAColon) {
  struct Case { const char* folder; const char* name; const char* joined; } cases[] = {
      {"C:\\", "a", "C:\\a"},   {"C:", "a", "C:a"},   {"C:\\x", "a\\b", "C:\\x\\a\\b"},
      {"", "a", "a"},           {"x", "", "x"},       {"C:\\x/", "a", "C:\\x/a"},
      {"\\\\server\\share", "a", "\\\\server\\share\\a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joinPath(std::string(c.folder), std::string(c.name)), c.joined) << c.folder << " + " << c.name;
    EXPECT_EQ(joinPath(latin1ToUtf16(c.folder), latin1ToUtf16(c.name)), latin1ToUtf16(c.joined));
  }
}

// A colon alone is not enough: "C:a" and "C:" depend on the drive's current folder. The drive
// letter must be A to Z in either case, which rules out the accented letter.
TEST(PathText, AbsoluteIsADriveLetterPathOrANetworkPath) {
  for (const char16_t* path : {u"C:\\", u"z:\\a", u"\\\\server\\share", u"\\\\"}) EXPECT_TRUE(isAbsolutePath(path));
  for (const char16_t* path : {u"", u"C:", u"C:a", u"\\a", u"a\\b", u"1:\\a", u"\u00C9:\\a", u"%Program%\\a"})
    EXPECT_FALSE(isAbsolutePath(path)) << utf16ToUtf8(path);
}

// "C:\\a\\b\\\\" first loses its two final backslashes, then "b". A name without a separator has
// an empty parent.
TEST(PathText, ParentFolderDropsTrailingSeparatorsFirst) {
  EXPECT_EQ(parentFolder(u"C:\\a\\b.txt"), u"C:\\a");
  EXPECT_EQ(parentFolder(u"C:\\a\\b\\\\"), u"C:\\a");
  EXPECT_EQ(parentFolder(u"C:/a/b"), u"C:/a");
  EXPECT_EQ(parentFolder(u"name"), u"");
  EXPECT_EQ(parentFolder(u""), u"");
}

TEST(TextForms, TrimBlanks) {
  EXPECT_EQ(trimBlanks(std::string(" \t a b \r\n")), "a b");
  EXPECT_EQ(trimBlanks(std::u16string(u"\r\n\t ")), u"");
  EXPECT_EQ(trimBlanks(std::u16string(u"x")), u"x");
}

TEST(FilePresence, FilesAndFolders) {
  test::TempFolder folder("rp-path-test");
  const std::u16string root = folder.path().u16string();
  const std::u16string file = folder.write("a.txt", "x").u16string();
  EXPECT_TRUE(isExistingFile(file));
  EXPECT_FALSE(isExistingFolder(file));
  EXPECT_TRUE(isExistingFolder(root));
  EXPECT_FALSE(isExistingFile(root));
  // The call must report failure and also leave the folder standing, as the next line checks.
  EXPECT_FALSE(deleteFile(root));  // a folder is not a file
  EXPECT_TRUE(isExistingFolder(root));

  EXPECT_TRUE(deleteFile(file));
  EXPECT_FALSE(isExistingFile(file));
  // Deleting a file that is already gone counts as a failure.
  EXPECT_FALSE(deleteFile(file));
}

#ifdef _WIN32
TEST(FilePresence, ForcedDeletionClearsTheReadOnlyAttribute) {
  test::TempFolder folder("rp-path-test");
  const std::u16string file = folder.write("ro.txt", "x").u16string();
  // Windows refuses to delete a read-only file, so without this attribute the forced deletion
  // would prove nothing.
  ASSERT_TRUE(SetFileAttributesW(asWide(file), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(deleteFile(file, true));
  EXPECT_FALSE(isExistingFile(file));
}
#endif

}  // namespace
}  // namespace rp
