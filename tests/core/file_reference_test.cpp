// The file error texts, forbidden character sets and path rules, checked against the documented
// tables entry by entry.
#include <gtest/gtest.h>

#include "core/file.h"
#include "core/text.h"

namespace rp {
namespace {

// The index in the table is the error number, so the order of the texts is part of the check. An
// error inserted in the middle of the enumeration needs its text at the same place here.
TEST(FileReference, EveryErrorText) {
  const char* const texts[] = {
      "Success.",
      "An unknown error occurred.",
      "The filename is invalid.",
      "The file was not found.",
      "The directory does not exist.",
      "The file is locked by another application.",
      "Failed to read the file into memory.",
      "Failed to write data to the file.",
      "Too many files are already open.",
      "An invalid parameter was used.",
      "The file already exists.",
      "Too many indexed files exist.",
      "Access denied.",
      "The file's Read-Only attribute is set.",
      "The file's contents are corrupted.",
      "Deletion failed.",
      "The file is too large to load into memory.",
      "Aborted by the user.",
      "Failed to create the directory.",
      "The network path is not valid.",
      "The device is not ready (usually because no disk is inserted).",
      "The drive does not exist.",
      "Erasure verification failed.",
  };
  for (int code = 0; code <= 22; ++code) EXPECT_STREQ(fileErrorText(code), texts[code]) << code;
  EXPECT_STREQ(fileErrorText(FileError::NoSuchDrive), texts[21]);
  // Numbers outside 0 to 22 fall back to text 1. The value -22 would slip through as a known error
  // if the sign were dropped.
  for (int outside : {-22, -1, 23, 100, 0x7FFFFFFF}) EXPECT_STREQ(fileErrorText(outside), texts[1]) << outside;
}

// The set number acts as two bits: bit 0 permits the star and bit 1 the question mark, so set 3
// permits both. Each set except 0 also lists the colon.
TEST(FileReference, ForbiddenCharacterSets) {
  EXPECT_STREQ(forbiddenPathChars(0), "/\"<>|*?;");
  EXPECT_STREQ(forbiddenPathChars(1), "/\"<>|?:;");
  EXPECT_STREQ(forbiddenPathChars(2), "/\"<>|*:;");
  EXPECT_STREQ(forbiddenPathChars(3), "/\"<>|:;");
}

// Some rows accept characters that their set forbids, because of where they stand: the colon after
// a drive letter, a pair of quotes around the whole path and a bar in front of it. The colon in
// C:\a:b is refused even under set 0, which does not list it.
TEST(FileReference, PathRules) {
  struct Case {
    const char* path;
    std::uint32_t flags;
    bool valid;
  } cases[] = {
      {"C:\\a\\b", 0, true},       {"C:\\a:b", 0, false},          {"C:\\a\\\\b", 0, false},
      {"C:\\a*", 0, false},        {"1:\\a", 0, false},            {"\\\\server\\share\\x", 0, true},
      {"\\\\\\x", 0, false},       {"C:\\a;b", 3, false},          {"C:\\a?b", 3, true},
      {"C:\\a<b", 3, false},       {"\tC:\\a", 0, false},          {"C:\\a\r\n", kPathTrim, true},
      {"   ", kPathTrim, false},   {"\"C:\\a\\b\"", 0, true},      {"\"C:\\a\\b\"", kPathAbsolute, true},
      {"C:a", kPathAbsolute, false}, {"\\\\s\\x", kPathAbsolute, true},
      {"|\\\\s\\x", kPathAbsolute, true}, {"|C:\\a", kPathRejectUtf8Marker, false},
      {"C:/a", kPathSlashes, true}, {"C:/a/", kPathSlashes, false},
      {"C:/a/", kPathSlashes | kPathTrailingBackslash, true},
      // a single name is checked against set 0 whatever the low bits allow
      {"a*", 1, false},            {"a?", 2, false},               {"name.txt", 3, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isValidPath(std::string_view(c.path), c.flags), c.valid) << c.path << " flags " << c.flags;
}

}  // namespace
}  // namespace rp
