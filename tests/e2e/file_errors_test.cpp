// File errors on real files of the Wine prefix: a missing drive, a missing folder, a read-only file
// opened for writing and a file that another process holds open without sharing.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "core/file.h"
#include "core/text.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/process_runner_win32.h"

namespace rp {
namespace {

std::u16string scratchFolder() {
  std::u16string folder = tempFolder() + u"rp-file-errors-" + latin1ToUtf16(std::to_string(GetCurrentProcessId())) +
                          u"-" + latin1ToUtf16(std::to_string(GetTickCount()));
  CreateDirectoryW(asWide(folder), nullptr);
  return folder + u"\\";
}

char16_t missingDriveLetter() {
  DWORD drives = GetLogicalDrives();
  for (char16_t letter = u'Q'; letter <= u'Y'; ++letter)
    if (!(drives & (1u << (letter - u'A')))) return letter;
  return 0;
}

TEST(FileErrors, MissingDriveAndMissingFolder) {
  char16_t letter = missingDriveLetter();
  ASSERT_NE(letter, 0);
  File f;
  std::u16string onMissingDrive = std::u16string(1, letter) + u":\\x\\y.txt";
  EXPECT_EQ(f.open(onMissingDrive, kOpenForReading), FileError::NoSuchDrive);
  EXPECT_EQ(f.errorText(), "The drive does not exist.");
  EXPECT_EQ(f.systemError(), 3u);  // Wine reports a missing drive as a missing path
  EXPECT_EQ(f.open(onMissingDrive, kCreateAlways), FileError::NoSuchDrive);
  EXPECT_EQ(f.open(u"C:\\rp-no-such-folder\\y.txt", kOpenForReading), FileError::FolderMissing);
  EXPECT_EQ(f.systemError(), 3u);
  EXPECT_EQ(f.open(u"C:\\rp-no-such-folder\\y.txt", kCreateAlways), FileError::FolderMissing);
  EXPECT_EQ(f.open(u"C:\\rp-no-such-file.txt", kOpenForReading), FileError::NotFound);
}

bool writableDespiteReadOnly(const std::u16string& path) {
  HANDLE h = CreateFileW(asWide(path), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Wine keeps the read-only attribute as the Unix write permission, which does not stop root. As
// root the test makes the file immutable as well (chattr, started as a Unix program through
// CreateProcessW, which Wine supports), so that the system refuses writing as Windows would.
std::string unixPath(const std::u16string& path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  FARPROC address = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (!address) return {};
  Convert convert;
  std::memcpy(&convert, &address, sizeof convert);
  char* unix = convert(asWide(path));
  std::string result = unix ? unix : "";
  if (unix) HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// Wine does not follow a Unix child to its end (the process handle may signal at once), so the
// caller waits for the change to show.
void chattr(const char* change, const std::string& unixFile) {
  std::wstring line = L"/usr/bin/chattr " + std::wstring(change, change + std::strlen(change)) + L" \"" +
                      std::wstring(unixFile.begin(), unixFile.end()) + L"\"";
  auto process = test::RunningProcess::start(L"Z:\\usr\\bin\\chattr", line);
  if (process) process->wait(10000);
}

template <typename Done>
bool waitUntil(Done done) {
  for (int i = 0; i < 250; ++i) {
    if (done()) return true;
    Sleep(20);
  }
  return false;
}

class ImmutableWhileRoot {
 public:
  explicit ImmutableWhileRoot(const std::u16string& path) : path_(path) {
    if (!writableDespiteReadOnly(path)) return;
    unix_ = unixPath(path);
    if (unix_.empty()) return;
    chattr("+i", unix_);
    waitUntil([&] { return !writableDespiteReadOnly(path_); });
  }
  ~ImmutableWhileRoot() {
    if (unix_.empty()) return;
    chattr("-i", unix_);
    waitUntil([&] { return SetFileAttributesW(asWide(path_), FILE_ATTRIBUTE_NORMAL) && writableDespiteReadOnly(path_); });
  }

 private:
  std::u16string path_;
  std::string unix_;
};

TEST(FileErrors, ReadOnlyFileRefusesWritingOnly) {
  std::u16string path = scratchFolder() + u"read-only.txt";
  {
    File f;
    ASSERT_EQ(f.open(path, kCreateAlways), FileError::Success);
    ASSERT_TRUE(f.write("data"));
  }
  ASSERT_TRUE(SetFileAttributesW(asWide(path), FILE_ATTRIBUTE_READONLY));
  {
    ImmutableWhileRoot immutable(path);
    if (writableDespiteReadOnly(path)) GTEST_SKIP() << "the read-only attribute does not stop this user";
    File f;
    for (std::uint32_t flags : {kOpenForWriting, kOpenForUpdate}) {
      EXPECT_EQ(f.open(path, flags), FileError::ReadOnly);
      EXPECT_EQ(f.errorText(), "The file's Read-Only attribute is set.");
      EXPECT_EQ(f.systemError(), 5u);  // the system error survives the attribute test
    }
    EXPECT_EQ(f.open(path, kOpenForReading), FileError::Success);
  }
  SetFileAttributesW(asWide(path), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileW(asWide(path)));
}

TEST(FileErrors, FolderOpenedAsAFileIsAccessDenied) {
  std::u16string folder = scratchFolder() + u"a-folder";
  ASSERT_TRUE(CreateDirectoryW(asWide(folder), nullptr));
  File f;
  EXPECT_EQ(f.open(folder, kOpenForReading), FileError::AccessDenied);
  EXPECT_EQ(f.errorText(), "Access denied.");
  RemoveDirectoryW(asWide(folder));
}

TEST(FileErrors, FileHeldOpenByAnotherProcessIsLocked) {
  std::u16string path = scratchFolder() + u"held.txt";
  {
    File f;
    ASSERT_EQ(f.open(path, kCreateAlways), FileError::Success);
  }
  std::wstring title = L"rp file holder " + std::to_wstring(GetCurrentProcessId());
  std::wstring tool = test::toolProgramPath(L"rp_test_window");
  auto holder = test::RunningProcess::start(
      tool, test::quotedPath(tool) + L" RpFileHolder " + test::quotedPath(title) + L" " +
                test::quotedPath(std::wstring(asWideView(path))));
  ASSERT_TRUE(holder);
  ASSERT_NE(test::waitForWindow(holder->id(), title, 30000, holder->handle()), nullptr);

  File f;
  // Attempts per open: one without waiting; five sharing retries; with the one retry of
  // kRetryOnce sharing the counter, two sharing retries remain after it.
  const struct {
    std::uint32_t flags;
    int attempts;
  } opens[] = {
      {kOpenForReading | kNoSharingWait, 1},
      {kOpenForReading, 6},
      {kOpenForReading | kRetryOnce, 4},
      {kOpenForReading | kRetryOnce | kNoSharingWait, 2},
  };
  for (const auto& open : opens) {
    EXPECT_EQ(f.open(path, open.flags), FileError::Locked) << std::hex << open.flags;
    EXPECT_EQ(f.errorText(), "The file is locked by another application.");
    EXPECT_EQ(f.systemError(), 32u);
    EXPECT_EQ(f.openAttempts(), open.attempts) << std::hex << open.flags;
  }

  holder->terminate();
  EXPECT_EQ(f.open(path, kOpenForReading), FileError::Success);
  f.close();
  DeleteFileW(asWide(path));
}

// A file opened for one kind of access shares the other kind too: read only with share-read also
// shares writing, write only with share-write also shares reading. A second open that needs the
// added sharing succeeds; without the one-sided access the asked sharing is all there is.
TEST(FileErrors, OneSidedAccessAddsTheOtherSharing) {
  const std::u16string path = scratchFolder() + u"shared.txt";
  {
    File f;
    ASSERT_EQ(f.open(path, kCreateAlways), FileError::Success);
    ASSERT_TRUE(f.write("shared"));
  }
  const struct {
    std::uint32_t first;
    std::uint32_t second;
    FileError expected;
  } cases[] = {
      // read only + share read: also shares writing, so a writer may join
      {kOpenExisting | kNoWrite | kShareRead, kOpenForUpdate, FileError::Success},
      // read and write + share read: a writer is refused
      {kOpenExisting | kShareRead, kOpenForUpdate, FileError::Locked},
      // write only + share write: also shares reading, so a reader may join
      {kOpenExisting | kNoRead | kShareWrite, kOpenForReading, FileError::Success},
      // read and write + share write: a reader is refused
      {kOpenExisting | kShareWrite, kOpenForReading, FileError::Locked},
  };
  for (const auto& c : cases) {
    File first, second;
    ASSERT_EQ(first.open(path, c.first), FileError::Success) << std::hex << c.first;
    EXPECT_EQ(first.readable(), !(c.first & kNoRead));
    EXPECT_EQ(first.writable(), !(c.first & kNoWrite));
    EXPECT_EQ(second.open(path, c.second | kNoSharingWait), c.expected) << std::hex << c.first << " " << c.second;
  }
  DeleteFileW(asWide(path));
}

}  // namespace
}  // namespace rp
