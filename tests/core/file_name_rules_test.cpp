/*
 * Checks the rules that decide whether a file name or path is acceptable, and which fault is named
 * when it is not. Tables pair a name with its expected fault, and each row goes through both the
 * narrow and the UTF-16 overload, so the two must agree. Separate tests probe the length limits
 * and the texts of the faults.
 */
#include "core/file_name_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/text.h"

namespace rp {
namespace {

// One row of a table. A name may break several rules at once, so the fault also fixes which rule
// is reported first.
struct NameCase {
  const char* name;
  NameFault fault;
};

// Archive names as a foreign or tampered payload may carry them.
const NameCase kRelativeNames[] = {
    {"readme.txt", NameFault::None},
    {"bin\\sub\\c.dll", NameFault::None},
    {"bin/sub/c.dll", NameFault::None},
    {"a..b.txt", NameFault::None},
    {".profile", NameFault::None},
    {"console.txt", NameFault::None},
    {"COM10", NameFault::None},
    {"LPT", NameFault::None},
    {"nul-device.txt", NameFault::None},
    {"", NameFault::Empty},
    {"bin\\\\a.txt", NameFault::Empty},
    {"bin\\", NameFault::Empty},
    {"\\escape.txt", NameFault::NotRelative},
    {"/escape.txt", NameFault::NotRelative},
    {"\\\\server\\share\\x.txt", NameFault::NotRelative},
    {"C:\\Windows\\win.ini", NameFault::NotRelative},
    {"c:escape.txt", NameFault::NotRelative},
    {"..\\escape1.txt", NameFault::ParentStep},
    {"sub\\..\\..\\escape2.txt", NameFault::ParentStep},
    {"sub/../x.txt", NameFault::ParentStep},
    {".\\x.txt", NameFault::ParentStep},
    {"..", NameFault::ParentStep},
    {"CON", NameFault::DeviceName},
    {"con", NameFault::DeviceName},
    {"NUL.txt", NameFault::DeviceName},
    {"nul.tar.gz", NameFault::DeviceName},
    {"COM1", NameFault::DeviceName},
    {"com9.log", NameFault::DeviceName},
    {"LPT1", NameFault::DeviceName},
    {"lpt1.txt", NameFault::DeviceName},
    {"AUX .txt", NameFault::DeviceName},
    {"sub\\PRN\\x.txt", NameFault::DeviceName},
    {"CONOUT$", NameFault::DeviceName},
    {"a.txt:hidden", NameFault::Stream},
    {"a.txt::$DATA", NameFault::Stream},
    {"sub\\b:c", NameFault::Stream},
    {"a.txt.", NameFault::TrailingDotOrBlank},
    {"a.txt ", NameFault::TrailingDotOrBlank},
    {"sub.\\a.txt", NameFault::TrailingDotOrBlank},
    {"...", NameFault::TrailingDotOrBlank},
    {"a*.txt", NameFault::ReservedCharacter},
    {"a?.txt", NameFault::ReservedCharacter},
    {"a|b", NameFault::ReservedCharacter},
    {"a\"b", NameFault::ReservedCharacter},
    {"a\tb", NameFault::ReservedCharacter},
};

// The rows show which rule wins. The name c:escape.txt is NotRelative although a later colon would
// mean Stream, and two dots are a ParentStep while three are a trailing dot. Device names count in
// either letter case, before an extension and as a folder, so nul.tar.gz fails but COM10 passes.
TEST(FileNameRules, ArchiveNamesAreOrdinaryNamesInsideTheirFolder) {
  for (const NameCase& c : kRelativeNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkRelativeName(std::string_view(c.name)), c.fault);
    EXPECT_EQ(checkRelativeName(utf8ToUtf16(c.name)), c.fault);
  }
}

TEST(FileNameRules, FullPathsHaveARootAndOrdinaryComponents) {
  const NameCase cases[] = {
      {"C:\\Program Files\\App\\a.txt", NameFault::None},
      {"\\\\server\\share\\a.txt", NameFault::None},
      {"c:/app/a.txt", NameFault::None},
      {"app\\a.txt", NameFault::NotAbsolute},
      {"\\app\\a.txt", NameFault::NotAbsolute},
      {"C:a.txt", NameFault::NotAbsolute},
      {"C:\\", NameFault::Empty},
      {"C:\\Program Files\\App\\..\\escape.txt", NameFault::ParentStep},
      {"\\\\.\\C:\\x", NameFault::ParentStep},
      {"\\\\?\\C:\\x", NameFault::ReservedCharacter},
      {"C:\\App\\NUL", NameFault::DeviceName},
      {"C:\\App\\a.txt:s", NameFault::Stream},
      {"C:\\App\\a.txt.", NameFault::TrailingDotOrBlank},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkAbsolutePath(std::string_view(c.name)), c.fault);
    EXPECT_EQ(checkAbsolutePath(utf8ToUtf16(c.name)), c.fault);
  }
}

TEST(FileNameRules, LengthsStayBelowMaxPath) {
  const std::u16string root = u"C:\\App\\";
  // The root has 7 characters, so 252 more make 259, the longest path that passes.
  EXPECT_EQ(checkAbsolutePath(root + std::u16string(252, u'a')), NameFault::None);
  std::u16string deep = root;
  while (deep.size() < 259) deep += u"abcdefghi\\";
  // The loop stops at 267 characters, 7 plus 26 pieces of 10, and the cut brings that back to 259.
  deep.resize(259);
  // A path ending in a separator could be refused for its empty last component, which would hide
  // the length check.
  if (deep.back() == u'\\') deep.back() = u'x';
  EXPECT_EQ(checkAbsolutePath(deep), NameFault::None);
  EXPECT_EQ(checkAbsolutePath(deep + u"x"), NameFault::TooLong);
  // One component has its own limit of 255 characters, apart from that of the whole path.
  EXPECT_EQ(checkRelativeName(std::u16string(256, u'n')), NameFault::TooLong);
  EXPECT_EQ(checkRelativeName(std::u16string(255, u'n')), NameFault::None);
}

TEST(FileNameRules, EveryFaultHasItsOwnText) {
  const NameFault faults[] = {NameFault::Empty, NameFault::NotRelative, NameFault::NotAbsolute,
                              NameFault::ParentStep, NameFault::DeviceName, NameFault::Stream,
                              NameFault::TrailingDotOrBlank, NameFault::ReservedCharacter, NameFault::TooLong};
  std::set<std::string> texts;
  for (NameFault f : faults) texts.insert(nameFaultText(f));
  // The set drops duplicates, so the sizes match only if no two faults share a text.
  EXPECT_EQ(texts.size(), std::size(faults));
}

}  // namespace
}  // namespace rp
