/*
 * Exercises the File class and its path helpers against real files, checking both results and
 * exact error texts. Fixture tests share one scratch file that exists before the test body starts
 * and is deleted afterwards; the others make and remove their own files or need none. A typical
 * path writes bytes through one File, lets it close, then opens the same path again to see what
 * reached the disk. Closing matters because a file held in memory is written back only then. The
 * last tests cover the fatal-error callback, system error texts and path validation, which need no
 * scratch file.
 */
#include "core/file.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "core/fatal.h"
#include "core/text.h"

namespace rp {
namespace {

// The result of the removal is ignored, so a file that is already gone does not fail a test. The
// path is narrowed because std::remove takes a char string.
void removeFile(const std::u16string& path) { std::remove(toNarrowPath(path, kAnsiCodePage).c_str()); }

// A scratch file path in the temporary folder, removed afterwards.
class FileTest : public ::testing::Test {
 protected:
  // The call creates the file as well as naming it, which CreateNewFailsWhenTheFileExists depends
  // on. An empty name signals failure, and the fatal assertion here keeps the test body from
  // running.
  void SetUp() override { path_ = makeTempFileName({}, u"dat"); ASSERT_FALSE(path_.empty()); }
  void TearDown() override { removeFile(path_); }
  void writeBytes(const std::string& bytes) {
    File f;
    ASSERT_EQ(f.open(path_, kCreateAlways), FileError::Success);
    ASSERT_TRUE(f.write(bytes));
  }
  // Loads the whole file into memory and returns a copy, which stays valid after the local File is
  // gone. Any File that modified the path has to be closed first, or its in-memory changes are not
  // on disk yet.
  std::string readAll() {
    File f;
    EXPECT_EQ(f.open(path_, kOpenForReading | kLoadIntoMemory), FileError::Success);
    return f.memory();
  }
  std::u16string path_;
};

// Known numbers run from 0 to 22. Values on either side, such as -1 and 23, get the same text as
// number 1.
TEST(FileErrorText, NumbersMapToTheirTexts) {
  EXPECT_STREQ(fileErrorText(0), "Success.");
  EXPECT_STREQ(fileErrorText(1), "An unknown error occurred.");
  EXPECT_STREQ(fileErrorText(FileError::ReadOnly), "The file's Read-Only attribute is set.");
  EXPECT_STREQ(fileErrorText(20), "The device is not ready (usually because no disk is inserted).");
  EXPECT_STREQ(fileErrorText(22), "Erasure verification failed.");
  EXPECT_STREQ(fileErrorText(23), "An unknown error occurred.");
  EXPECT_STREQ(fileErrorText(-1), "An unknown error occurred.");
}

TEST(FileOpen, EmptyNameIsInvalid) {
  File f;
  EXPECT_EQ(f.open(std::string_view(), kOpenForReading), FileError::InvalidName);
  EXPECT_EQ(f.errorText(), "The filename is invalid.");
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(f.open(std::u16string_view(), kOpenForReading), FileError::InvalidName);
}

TEST_F(FileTest, MissingFileAndMissingFolder) {
  File f;
  std::u16string missing = path_ + u".none";
  EXPECT_EQ(f.open(missing, kOpenForReading), FileError::NotFound);
  EXPECT_EQ(f.errorText(), "The file was not found.");
  // The temporary folder's name ends with its separator, so its last character is reused to join
  // the missing folder and the file name.
  std::u16string folder = tempFolder() + u"rp-no-such-folder" + std::u16string(1, tempFolder().back()) + u"x.txt";
  EXPECT_EQ(f.open(folder, kOpenForReading), FileError::FolderMissing);
  EXPECT_EQ(f.errorText(), "The directory does not exist.");
}

TEST_F(FileTest, CreateNewFailsWhenTheFileExists) {
  File f;
  EXPECT_EQ(f.open(path_, kCreateNew), FileError::AlreadyExists);
  // Retrying does not turn an existing file into success; the same error comes back.
  EXPECT_EQ(f.open(path_, kCreateNew | kRetryOnce), FileError::AlreadyExists);
}

TEST_F(FileTest, ReadExactFailsPastTheEndWhileReadUpToReturnsTheRest) {
  writeBytes("0123456789");
  // Both passes expect identical results and texts, so reading from the memory copy must behave
  // like reading from the handle.
  for (bool memory : {false, true}) {
    File f;
    ASSERT_EQ(f.open(path_, kOpenForReading | (memory ? std::uint32_t(kLoadIntoMemory) : 0u)), FileError::Success);
    char buffer[10];
    // Four bytes from the end of ten is position 6. An exact read of 10 would need to reach 16, so
    // it fails, while readUpTo from 6 returns the remaining 4.
    ASSERT_TRUE(f.seekFromEnd(-4));
    EXPECT_FALSE(f.readExact(buffer, 10));
    EXPECT_EQ(f.errorText(), "Read past end of file");
    // Seeking again makes the next read independent of where the failed one left the position.
    ASSERT_TRUE(f.seekAbsolute(6));
    EXPECT_EQ(f.readUpTo(buffer, 10), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_FALSE(f.readExact(buffer, -1));
    EXPECT_EQ(f.errorText(), "Illegal block size -1");
    EXPECT_TRUE(f.readExact(buffer, 0));
    EXPECT_FALSE(f.readExact(nullptr, 1));
    EXPECT_EQ(f.errorText(), "read(NULL)");
    // A null buffer returns 0, so the error text is what tells this failure from reading nothing.
    EXPECT_EQ(f.readUpTo(nullptr, 1), 0);
    EXPECT_EQ(f.errorText(), "NULL block pointer");
    EXPECT_FALSE(f.write("x"));
    EXPECT_EQ(f.errorText(), "Write access denied");
  }
}

TEST(FileClosed, OperationsFailWithoutAHandle) {
  File f;
  char buffer[4];
  // A closed file has its access switches cleared, and the access is checked before the handle.
  EXPECT_FALSE(f.readExact(buffer, 4));
  EXPECT_EQ(f.errorText(), "Read access denied");
  EXPECT_EQ(f.readUpTo(buffer, 4), 0);
  EXPECT_EQ(f.errorText(), "Read access denied");
  EXPECT_FALSE(f.write("x"));
  EXPECT_EQ(f.errorText(), "Write access denied");
  // The size checks and the buffer check come first.
  EXPECT_FALSE(f.readExact(buffer, -2));
  EXPECT_EQ(f.errorText(), "Illegal block size -2");
  EXPECT_FALSE(f.readExact(nullptr, 4));
  EXPECT_EQ(f.errorText(), "read(NULL)");
  EXPECT_TRUE(f.readExact(buffer, 0));
  EXPECT_TRUE(f.write("", 0));
  // Without a handle the position is -1, and the system error is 6, the Windows code for an
  // invalid handle.
  EXPECT_EQ(f.tell(), -1);
  EXPECT_EQ(f.systemError(), 6u);
  EXPECT_FALSE(f.seekAbsolute(0));
  EXPECT_EQ(f.size(), -1);
  // Closing a File that never opened, and closing it twice, must both be harmless.
  f.close();
  f.close();
}

TEST_F(FileTest, WriteSizesAndSixteenBitPeeks) {
  File f;
  ASSERT_EQ(f.open(path_, kCreateAlways), FileError::Success);
  EXPECT_FALSE(f.write("x", -1));
  EXPECT_EQ(f.errorText(), "Illegal write size");
  EXPECT_TRUE(f.write("", 0));
  EXPECT_EQ(f.size(), 0);
  // Two UTF-16 units take 4 bytes, so position 4 below is the end of the file. The peeks also show
  // that kCreateAlways gives read access as well as write access.
  ASSERT_TRUE(f.write(std::u16string_view(u"AB")));
  ASSERT_TRUE(f.seekAbsolute(0));
  EXPECT_EQ(f.unitBefore(), -1);  // nothing before the start
  EXPECT_EQ(f.peekUnit(), u'A');
  EXPECT_EQ(f.tell(), 0);  // a peek steps back
  ASSERT_TRUE(f.seekAbsolute(4));
  EXPECT_EQ(f.unitBefore(), u'B');
  EXPECT_EQ(f.tell(), 4);  // the unit before is read, so the position is where it was
  EXPECT_EQ(f.peekUnit(), -1);  // at the end
}

TEST_F(FileTest, LargeWritesGoOutInMebibyteChunks) {
  File f;
  ASSERT_EQ(f.open(path_, kCreateAlways), FileError::Success);
  std::string data(3 * 1048576, 'x');
  ASSERT_TRUE(f.write(data));
  // Exactly 3 MiB goes out as three system writes, with no extra empty one at the end.
  EXPECT_EQ(f.systemWriteCount(), 3);
  EXPECT_EQ(f.size(), 3 * 1048576);
}

TEST_F(FileTest, ShrunkMemoryCopyIsWrittenBackAndTruncated) {
  writeBytes("0123456789");
  {
    // The inner scope matters: destroying the File writes the memory copy back, and readAll opens
    // the path only after that.
    File f;
    ASSERT_EQ(f.open(path_, kOpenForUpdate | kLoadIntoMemory), FileError::Success);
    ASSERT_TRUE(f.seekAbsolute(2));
    ASSERT_TRUE(f.write("ab"));
    // The write at 2 leaves the position at 4, and the end of file is set there. The digits 4 to 9
    // are dropped, leaving "01ab".
    ASSERT_TRUE(f.setEndOfFile());
    EXPECT_EQ(f.size(), 4);
  }
  EXPECT_EQ(readAll(), "01ab");
}

TEST_F(FileTest, ZeroTerminatedStringsStopAtTheTerminator) {
  // The explicit lengths keep the embedded zeros; without them each literal would be cut at its
  // first zero.
  std::string data("first\0", 6);
  data += std::string(700, 'L') + '\0';
  // Little-endian UTF-16: two units, w and i, then a two-byte zero terminator.
  data += std::string("w\0i\0\0\0", 6);
  data += "tail";
  writeBytes(data);
  File f;
  ASSERT_EQ(f.open(path_, kOpenForReading), FileError::Success);
  std::string narrow;
  ASSERT_TRUE(f.readNarrowString(narrow));
  EXPECT_EQ(narrow, "first");
  EXPECT_EQ(f.tell(), 6);
  ASSERT_TRUE(f.readNarrowString(narrow));
  EXPECT_EQ(narrow, std::string(700, 'L'));
  std::u16string wide;
  ASSERT_TRUE(f.readWideString(wide));
  EXPECT_EQ(wide, u"wi");
  // Seeing the t of "tail" next proves that both bytes of the wide terminator were consumed.
  EXPECT_EQ(f.peekByte(), 't');
  ASSERT_TRUE(f.readNarrowString(narrow));
  EXPECT_EQ(narrow, "tail");  // no terminator at the end
  EXPECT_EQ(f.byteBefore(), 'l');
  // The position now equals the file size, which does not count as inside.
  EXPECT_FALSE(f.positionInside());
}

TEST_F(FileTest, MovingHandsTheOpenFileOver) {
  File first;
  ASSERT_EQ(first.open(path_, kCreateAlways | kLoadIntoMemory), FileError::Success);
  ASSERT_TRUE(first.write("moved"));
  // The unsaved memory copy has to move along with the handle, since only the second File writes
  // it back. The source must remain usable enough to report that it is closed.
  File second(std::move(first));
  EXPECT_FALSE(first.isOpen());
  EXPECT_TRUE(second.isOpen());
  second.close();  // writes the modified copy back
  EXPECT_EQ(readAll(), "moved");
}

TEST_F(FileTest, OpenFlagsPositionAndClose) {
  writeBytes("abc");
  File f;
  ASSERT_EQ(f.open(path_, kOpenForUpdate | kSeekToEnd), FileError::Success);
  EXPECT_EQ(f.tell(), 3);
  // The same File is opened again without a close in between. With kCloseAfterOpen, success is
  // reported although no handle is kept.
  ASSERT_EQ(f.open(path_, kOpenExisting | kCloseAfterOpen), FileError::Success);
  EXPECT_FALSE(f.isOpen());
  ASSERT_EQ(f.open(toNarrowPath(path_), kOpenForReading), FileError::Success);
  EXPECT_EQ(f.name(), path_);
}

TEST(TempNames, KindFiveUsesTheExtensionOnce) {
  File f;
  ASSERT_EQ(f.open(std::string_view(".log"), kNameTempFileWithExt | kCreateAlways), FileError::Success);
  std::u16string name = f.name();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(name.rfind(tempFolder(), 0), 0u);
  std::string base = utf16ToUtf8(name.substr(tempFolder().size()));
  EXPECT_TRUE(std::regex_match(base, std::regex("LKT[0-9A-Fa-f]{1,4}\\.log"))) << base;
  f.close();
  removeFile(name);
}

TEST(TempNames, KindOneCreatesAScratchFile) {
  File f;
  ASSERT_EQ(f.open(std::string_view(), kNameTempFile), FileError::Success);
  // No access or creation flag was passed, yet the new temporary file is writable.
  EXPECT_TRUE(f.write("scratch"));
  std::u16string name = f.name();
  f.close();
  EXPECT_NE(name.find(u"LKT"), std::u16string::npos);
  removeFile(name);
  EXPECT_TRUE(makeTempFileName(tempFolder() + u"rp-no-such-folder").empty());
}

TEST(TempNames, KindsRelativeToFolders) {
  File f;
  // kind 4: a new file in the folder of the given path
  ASSERT_EQ(f.open(tempFolder() + u"whatever.name", kNameTempFileBeside), FileError::Success);
  // The last part of the given path is replaced by a generated name; only its folder is kept.
  std::u16string beside = f.name();
  EXPECT_EQ(beside.rfind(tempFolder() + u"LKT", 0), 0u);
  f.close();
  removeFile(beside);
  // kind 2: a new file in the given folder
  ASSERT_EQ(f.open(tempFolder(), kNameTempFileInFolder), FileError::Success);
  std::u16string inFolder = f.name();
  EXPECT_EQ(inFolder.rfind(tempFolder() + u"LKT", 0), 0u);
  f.close();
  // kind 3: the name relative to the temporary folder
  std::u16string relative = inFolder.substr(tempFolder().size());
  ASSERT_EQ(f.open(relative, kNameInTempFolder | kOpenForReading), FileError::Success);
  EXPECT_EQ(f.name(), inFolder);
  EXPECT_EQ(f.tell32(), 0);
  // The file made by kind 2 was never written to, so opening it again finds it empty.
  EXPECT_EQ(f.size32(), 0);
  f.close();
  removeFile(inFolder);
}

// A separate exception type lets the test catch only what its own callback threw.
struct FatalThrown : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(FileOpen, RequiredFileFailureIsFatal) {
  auto previousNarrow = fatalNarrowCallback();
  auto previousWide = fatalWideCallback();
  // The callbacks are shared by the whole process, so the previous pair is saved above and put
  // back at the end. Throwing leaves open() before it can return, which is why the line after the
  // call reports a failure.
  setFatalCallbacks([](const std::string& message) { throw FatalThrown(message); }, nullptr);
  File f;
  try {
    f.open(std::string_view("rp-missing-required.bin"), kOpenForReading | kRequired);
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalThrown& e) {
    EXPECT_STREQ(e.what(), "Failed to open required file:\r\nrp-missing-required.bin\r\n\r\nThe file was not found.");
  }
  setFatalCallbacks(previousNarrow, previousWide);
}

TEST(SystemErrorText, FixedTextsAndFallback) {
  EXPECT_EQ(systemErrorText(0), "");
  EXPECT_EQ(systemErrorText(86), "Incorrect password.");
  // This text comes from the system and can vary with its language, so only its presence and the
  // absence of a trailing line break are checked.
  std::string notFound = systemErrorText(2);
  EXPECT_FALSE(notFound.empty());
  EXPECT_NE(notFound.back(), '\n');
  // A code without a system text falls back to its hexadecimal form.
  EXPECT_EQ(systemErrorText(0x2BADBEEF), "Error 0x2BADBEEF");
}

TEST(PathValidity, CharacterSetsAndFlags) {
  // Each row runs through both the narrow and the UTF-16 overload, which must agree. Flag 1
  // permits an asterisk and flag 2 a question mark. A leading bar and a pair of enclosing quotes
  // are accepted even though both characters are on the forbidden list.
  struct Case {
    const char* path;
    std::uint32_t flags;
    bool valid;
  } cases[] = {
      {"C:\\a\\b", 0, true},
      {"C:\\a:b", 0, false},
      {"C:\\a\\\\b", 0, false},
      {"C:\\a*", 0, false},
      {"C:\\a*", 1, true},
      {"C:\\a?", 2, true},
      {"1:\\a", 0, false},
      {"\\\\server\\share\\x", 0, true},
      {"", 0, false},
      {" C:\\a", 0, false},
      {" C:\\a ", kPathTrim, true},
      {"C:\\a\\", 0, false},
      {"C:\\a\\", kPathTrailingBackslash, true},
      {"\"C:\\a b\"", 0, true},
      {"C:/a/b", 0, false},
      {"C:/a/b", kPathSlashes, true},
      {"|C:\\a", 0, true},
      {"|C:\\a", kPathRejectUtf8Marker, false},
      {"a\\b", kPathAbsolute, false},
      {"C:\\a", kPathAbsolute, true},
      {"folder", 0, true},
      {".", 0, false},
      {"..", 0, false},
      {"a<b", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidPath(std::string_view(c.path), c.flags), c.valid) << c.path << " flags " << c.flags;
    EXPECT_EQ(isValidPath(std::u16string_view(latin1ToUtf16(c.path)), c.flags), c.valid) << c.path;
  }
  EXPECT_STREQ(forbiddenPathChars(0), "/\"<>|*?;");
  // With both wildcard flags set, the asterisk and question mark leave the list and a colon
  // appears. A stray colon is rejected with flags 0 too, as "C:\a:b" shows, so the list alone does
  // not decide validity.
  EXPECT_STREQ(forbiddenPathChars(3), "/\"<>|:;");
}

}  // namespace
}  // namespace rp
