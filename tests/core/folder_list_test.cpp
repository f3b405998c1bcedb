/*
 * Checks adding a folder to a semicolon-separated list and taking it out again. Each table row
 * gives one starting list to both functions and compares the two results and their changed flags.
 * A second test repeats the round trip on a list of more than 5,000 characters.
 */
#include "core/folder_list.h"

#include <gtest/gtest.h>

#include <string>

namespace rp {
namespace {

struct ListCase {
  const char16_t* list;
  const char16_t* folder;
  const char16_t* added;
  // Expected from removing the folder from `list` itself, not from `added`.
  const char16_t* removed;
};

// Entries match without regard to case, and a match keeps the spelling already in the list. A
// semicolon at the end is reused: "C:\\Windows;" gains only "C:\\App", not a second separator.
TEST(FolderList, AddsOnceAndRemovesExactlyOneEntry) {
  const ListCase cases[] = {
      {u"C:\\Windows;C:\\Tools", u"C:\\App", u"C:\\Windows;C:\\Tools;C:\\App", u"C:\\Windows;C:\\Tools"},
      {u"C:\\Windows;", u"C:\\App", u"C:\\Windows;C:\\App", u"C:\\Windows;"},
      {u"C:\\Windows;C:\\App;C:\\Tools", u"c:\\app", u"C:\\Windows;C:\\App;C:\\Tools", u"C:\\Windows;C:\\Tools"},
      {u"C:\\App;C:\\Tools", u"C:\\App", u"C:\\App;C:\\Tools", u"C:\\Tools"},
      {u"C:\\Tools;C:\\APP", u"C:\\App", u"C:\\Tools;C:\\APP", u"C:\\Tools"},
      // The text is searched as it is: a trailing backslash makes another folder.
      {u"C:\\Tools;C:\\App\\", u"C:\\App", u"C:\\Tools;C:\\App\\;C:\\App", u"C:\\Tools;C:\\App\\"},
      {u"C:\\Windows;C:\\App\\;C:\\X", u"C:\\App\\", u"C:\\Windows;C:\\App\\;C:\\X", u"C:\\Windows;C:\\X"},
      // A search path is never emptied.
      {u"C:\\App", u"C:\\App", u"C:\\App", u"C:\\App"},
      {u"C:\\App;", u"C:\\App", u"C:\\App;", u"C:\\App;"},
      {u"C:\\X;c:\\app;", u"C:\\App", u"C:\\X;c:\\app;", u"C:\\X;"},
      {u"C:\\App;C:\\App", u"C:\\App", u"C:\\App;C:\\App", u"C:\\App"},       // one entry goes
      {u"C:\\Apps;D:\\C:\\App2", u"C:\\App", u"C:\\Apps;D:\\C:\\App2;C:\\App", u"C:\\Apps;D:\\C:\\App2"},
      {u";;C:\\X;;", u"C:\\App", u";;C:\\X;;C:\\App", u";;C:\\X;;"},           // empty entries stay
      {u"%SystemRoot%;C:\\App;%Other%", u"C:\\App", u"%SystemRoot%;C:\\App;%Other%", u"%SystemRoot%;%Other%"},
  };
  for (const ListCase& c : cases) {
    bool changed = false;
    EXPECT_EQ(folderListWith(c.list, c.folder, &changed), c.added) << std::u16string(c.list).size();
    // The flag must be true exactly when the text differs. The conversion to a string matters,
    // because two bare pointers would compare addresses.
    EXPECT_EQ(changed, std::u16string(c.list) != c.added);
    EXPECT_EQ(folderListWithout(c.list, c.folder, &changed), c.removed) << std::u16string(c.list).size();
    EXPECT_EQ(changed, std::u16string(c.list) != c.removed);
  }
}

TEST(FolderList, LongListsKeepEveryCharacter) {
  std::u16string list;
  // Each entry is 27 characters long, so the loop stops after 186 entries at 5,022. The letters
  // repeat after 26 entries, so the list also holds duplicates that must survive.
  for (int i = 0; list.size() < 5000; ++i) list += u"C:\\Some Long Folder Name " + std::u16string(1, u'A' + i % 26) + u";";
  list += u"C:\\Last";
  const std::u16string added = folderListWith(list, u"C:\\App");
  EXPECT_EQ(added, list + u";C:\\App");
  EXPECT_EQ(folderListWithout(added, u"C:\\App"), list);
}

}  // namespace
}  // namespace rp
