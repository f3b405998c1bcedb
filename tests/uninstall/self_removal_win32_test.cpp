/*
 * Pins down the exact text of the batch that removes the uninstaller once it can be deleted: a
 * loop that repeats the delete until the program is gone, a wait, the folders and last the batch
 * itself.
 */
#include "uninstall/self_removal.h"

#include <gtest/gtest.h>

namespace rp {
namespace {

TEST(SelfRemoval, BatchRemovesEachPartOfTheUninstallSubfolder) {
  // rd without switches removes an empty folder only, so the subfolder a\b needs two lines, the
  // deeper one first, before the install folder.
  std::u16string text = selfRemovalBatchText(u"C:\\App\\a\\b\\uninstall.exe", u"C:\\App", u"a\\b", u"C:\\T\\delunins.bat");
  EXPECT_EQ(text,
            u":Repeat\r\ndel \"C:\\App\\a\\b\\uninstall.exe\"\r\nif exist \"C:\\App\\a\\b\\uninstall.exe\" goto Repeat\r\n"
            u"CHOICE /T 3 /D Y\r\n"
            u"rd \"C:\\App\\a\\b\"\r\nrd \"C:\\App\\a\"\r\nrd \"C:\\App\"\r\ndel \"C:\\T\\delunins.bat\"\r\n");
  // An empty subfolder leaves a single rd line.
  std::u16string flat = selfRemovalBatchText(u"C:\\App\\u.exe", u"C:\\App", u"", u"C:\\T\\d.bat");
  EXPECT_EQ(flat, u":Repeat\r\ndel \"C:\\App\\u.exe\"\r\nif exist \"C:\\App\\u.exe\" goto Repeat\r\n"
                  u"CHOICE /T 3 /D Y\r\nrd \"C:\\App\"\r\ndel \"C:\\T\\d.bat\"\r\n");
  // Percent signs are doubled: the interpreter gives them back as they are.
  std::u16string percent = selfRemovalBatchText(u"C:\\100%\\%TEMP%\\u.exe", u"C:\\100%", u"%TEMP%", u"C:\\T\\d.bat");
  EXPECT_EQ(percent, u":Repeat\r\ndel \"C:\\100%%\\%%TEMP%%\\u.exe\"\r\nif exist \"C:\\100%%\\%%TEMP%%\\u.exe\" goto Repeat\r\n"
                     u"CHOICE /T 3 /D Y\r\nrd \"C:\\100%%\\%%TEMP%%\"\r\nrd \"C:\\100%%\"\r\ndel \"C:\\T\\d.bat\"\r\n");
}

}  // namespace
}  // namespace rp
