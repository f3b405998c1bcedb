/*
 * Checks the granting of folder rights on real temporary folders, through the returned code, the
 * folder's attributes and the text added to the run log. Each log check notes the log's length
 * first, since the log is shared by the process.
 */
#include "engine/folder_rights_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/file.h"
#include "core/text.h"
#include "records/install_log.h"

namespace rp {
namespace {

std::u16string tempFolderNamed(const char* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return fromWide(temp) + latin1ToUtf16(name);
}

TEST(FolderRights, MissingFolderGivesThreeAndTheFailureLine) {
  // The parent is missing too, so Windows reports 3, path not found, rather than 2, file not
  // found.
  const std::u16string folder = tempFolderNamed("rp_rights_missing\\nowhere");
  EXPECT_EQ(grantEveryoneFullAccess(folder), 3u);
  const size_t start = runLog().contents().size();
  grantFolderRights(folder);
  EXPECT_EQ(runLog().contents().substr(start), "Granting rights to directory \"" + utf16ToUtf8(folder) +
                                                   "\"...FAILED code 3: " + systemErrorText(3) + "\r\n\r\n");
}

TEST(FolderRights, FolderLosesItsReadOnlyHiddenAndSystemAttributes) {
  const std::u16string folder = tempFolderNamed("rp_rights_attributes");
  CreateDirectoryW(asWide(folder), nullptr);
  ASSERT_TRUE(SetFileAttributesW(asWide(folder), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const size_t start = runLog().contents().size();
  grantFolderRights(folder);
  const DWORD attributes = GetFileAttributesW(asWide(folder));
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
  EXPECT_EQ(runLog().contents().substr(start), "Granting rights to directory \"" + utf16ToUtf8(folder) + "\"...OK\r\n");
  // Clears the attributes again in case the step failed, because a folder left read-only could
  // refuse to be removed.
  SetFileAttributesW(asWide(folder), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(asWide(folder));
}

}  // namespace
}  // namespace rp
