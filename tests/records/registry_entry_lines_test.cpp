/*
 * Tests how the text of registry entries is taken apart and acted on. The text is split into
 * lines, a line into fields, and the number of fields with the operation in the fifth decides the
 * action. Data is then turned into bytes according to its type. The last test runs a whole text
 * through the undo side, which picks other operations than the installing side does.
 */
#include "records/registry_entry_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rp {
namespace {

TEST(RegistryEntryLines, LinesEndAtCrLfOrCrLf) {
  // The result is a list of views into the text, so the text must outlive it; a literal does. CR
  // LF counts as one line end, and the empty line before "e" is kept.
  std::vector<std::u16string_view> lines = registryEntryLines(u"a\r\nb\nc\rd\r\n\r\ne");
  std::vector<std::u16string> got(lines.begin(), lines.end());
  EXPECT_EQ(got, (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"", u"e"}));
  EXPECT_TRUE(registryEntryLines(u"").empty());
}

struct FieldCase {
  const char16_t* line;
  std::vector<std::u16string> fields;
};

// Blanks around a field are dropped, but those inside quotes stay. A doubled quote inside quotes
// stands for one. An empty field between commas is kept, while a blank line has no fields.
TEST(RegistryEntryLines, FieldsSplitAtCommasOutsideQuotes) {
  const FieldCase cases[] = {
      {u"\\HKLM\\Software\\X", {u"\\HKLM\\Software\\X"}},
      {u"  \\HKCU\\K , Name ,1, data ,3", {u"\\HKCU\\K", u"Name", u"1", u"data", u"3"}},
      {u"\\HKCU\\K,\"a,b\",1,\"say \"\"hi\"\"\",1", {u"\\HKCU\\K", u"a,b", u"1", u"say \"hi\"", u"1"}},
      {u"\\HKCU\\K,,4,,1", {u"\\HKCU\\K", u"", u"4", u"", u"1"}},
      {u"  \"\\HKCU\\With, comma\"  ", {u"\\HKCU\\With, comma"}},
      {u"a,b,c", {u"a", u"b", u"c"}},
      {u"   ", {}},
      {u"", {}},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(registryEntryFields(c.line), c.fields) << std::u16string(c.line).size();
}

struct ActionCase {
  const char16_t* line;
  RegistryEntryAction action;
};

// One field creates a key and five fields carry an operation; two, three, four and six are
// illegal. An operation that is not a known number is ignored without being illegal, and so is an
// empty key.
TEST(RegistryEntryLines, EachFieldCountAndOperationHasItsAction) {
  const ActionCase cases[] = {
      {u"\\HKLM\\Software\\X", RegistryEntryAction::CreateKey},
      {u"", RegistryEntryAction::Ignore},
      {u"\"\"", RegistryEntryAction::Ignore},
      {u"\\HKLM\\K,V,1,d,1", RegistryEntryAction::WriteValue},
      {u"\\HKLM\\K,V,1,d,3", RegistryEntryAction::WriteValue},
      {u"\\HKLM\\K,V,1,d,6", RegistryEntryAction::WriteIfMissing},
      {u"\\HKLM\\K,V,1,d,4", RegistryEntryAction::DeleteValue},
      {u"\\HKLM\\K,V,1,d,5", RegistryEntryAction::DeleteValue},
      {u"\\HKLM\\K,V,1,d,2", RegistryEntryAction::Ignore},
      {u"\\HKLM\\K,V,1,d,0", RegistryEntryAction::Ignore},
      {u"\\HKLM\\K,V,1,d,x", RegistryEntryAction::Ignore},
      {u"\\HKLM\\K,V,1", RegistryEntryAction::Illegal},
      {u"\\HKLM\\K,V", RegistryEntryAction::Illegal},
      {u"\\HKLM\\K,V,1,d,1,extra", RegistryEntryAction::Illegal},
  };
  for (const ActionCase& c : cases)
    EXPECT_EQ(parseRegistryEntry(c.line).action, c.action) << std::string(c.line, c.line + std::u16string(c.line).size());
}

TEST(RegistryEntryLines, FiveFieldsGiveKeyNameTypeDataAndOperation) {
  RegistryEntry e = parseRegistryEntry(u"\\HKAU\\Software\\Demo, Size , 4 , -12 , 3");
  EXPECT_EQ(e.key, u"\\HKAU\\Software\\Demo");
  EXPECT_EQ(e.valueName, u"Size");
  EXPECT_EQ(e.type, 4u);
  EXPECT_EQ(e.data, u"-12");
  EXPECT_EQ(e.operation, 3);
}

// Leading blanks and one sign are accepted, and text without digits gives 0. This is why the
// operation "x" above behaves like operation 0.
TEST(RegistryEntryLines, NumbersStopAtTheFirstOtherCharacter) {
  EXPECT_EQ(registryEntryNumber(u"42"), 42);
  EXPECT_EQ(registryEntryNumber(u"  -7x9"), -7);
  EXPECT_EQ(registryEntryNumber(u"+15"), 15);
  EXPECT_EQ(registryEntryNumber(u"abc"), 0);
  EXPECT_EQ(registryEntryNumber(u""), 0);
  EXPECT_EQ(registryEntryNumber(u"9223372036854775807"), INT64_C(9223372036854775807));
  // Far too many digits wrap instead of overflowing.
  (void)registryEntryNumber(u"99999999999999999999999999999999999999");
}

// Builds expected data from numbers, because a string made from a plain literal would end at the
// first zero byte.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

struct BytesCase {
  uint32_t type;
  const char16_t* data;
  std::string expected;
};

// Text becomes UTF-16 with the low byte first. Numbers are stored low byte first as well: 258 is
// 0x0102 and gives 2, 1, 0, 0. Type 11 takes eight bytes, so 4294967296 sets the fifth.
TEST(RegistryEntryLines, DataBytesFollowTheType) {
  const BytesCase cases[] = {
      {1, u"Ab", bytes({'A', 0, 'b', 0})},                   // no terminating zero
      {2, u"%X%", bytes({'%', 0, 'X', 0, '%', 0})},
      {3, u"0A 0b FF", bytes({0x0A, 0x0B, 0xFF})},
      {3, u"0A0", ""},                                        // odd count: not decoded
      {3, u"0G", ""},                                         // not a hexadecimal digit
      {4, u"258", bytes({2, 1, 0, 0})},
      {4, u"-1", bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {11, u"4294967296", bytes({0, 0, 0, 0, 1, 0, 0, 0})},
      {7, u"ignored", ""},
      {0, u"ignored", ""},
  };
  for (const BytesCase& c : cases) EXPECT_EQ(registryEntryBytes(c.type, c.data), c.expected) << c.type;
  // Empty input decodes to no bytes but succeeds. The flag tells this apart from a failure.
  EXPECT_TRUE(decodeRegistryHex(u"").ok);
  EXPECT_FALSE(decodeRegistryHex(u"ABC").ok);
}

// Undo has its own choice of operations. Operation 2 does nothing while installing but is undone
// here, and 1, 4 and 6 leave nothing to undo. The malformed last line is skipped.
TEST(RegistryEntryLines, UndoTakesEmptyKeysAndTheValuesOfOperationsTwoThreeAndFive) {
  const std::u16string text =
      u"\\HKLM\\Software\\Demo\r\n"
      u"Software\r\n"                      // fewer than two backslashes: never deleted
      u"\\HKLM\\Software\\Demo,Kept,1,x,1\r\n"
      u"\\HKLM\\Software\\Demo,Two,1,x,2\r\n"
      u"\\HKLM\\Software\\Demo,Three,1,x,3\r\n"
      u"\\HKLM\\Software\\Demo,Four,1,x,4\r\n"
      u"\\HKLM\\Software\\Demo,Five,1,x,5\r\n"
      u"\\HKLM\\Software\\Demo,Six,1,x,6\r\n"
      u"bad,line\r\n";
  RegistryUndo undo = registryUndoRecords(text);
  EXPECT_EQ(undo.emptyKeys, (std::vector<std::u16string>{u"\\HKLM\\Software\\Demo"}));
  std::vector<std::u16string> names;
  for (const RegistryUndo::Value& v : undo.values) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Two", u"Three", u"Five"}));
}

}  // namespace
}  // namespace rp
