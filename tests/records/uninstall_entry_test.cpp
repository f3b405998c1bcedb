/*
 * Checks the plan that planUninstallEntry builds from an UninstallEntry: an ordered list of
 * operations that set a value to text or a number, or delete it. sampleEntry supplies a plain
 * entry, a test changes a few of its fields, and find picks operations out of the plan by name.
 * Flags and colours written as text are also put through the functions that parse them back.
 */
#include "records/uninstall_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace rp {
namespace {

using Op = UninstallValueOperation;

UninstallEntry sampleEntry() {
  UninstallEntry e;
  e.keyName = u"Sample Tool";
  e.uninstallerPath = u"C:\\Program Files\\Sample\\uninstall.exe";
  e.displayName = u"Sample Tool";
  e.displayVersion = "2.15.3";
  e.installedBytes = 10 * 1024 + 5;
  e.installLocation = u"C:\\Program Files\\Sample";
  e.installDate = "20240305";
  return e;
}

// The result points into ops, so it is good only while that vector lives unchanged; nullptr means
// the plan has no operation of that name.
const Op* find(const std::vector<Op>& ops, const std::u16string& name) {
  for (const Op& op : ops)
    if (op.name == name) return &op;
  return nullptr;
}

TEST(UninstallEntryPlan, ValuesInOrder) {
  std::vector<Op> ops = planUninstallEntry(sampleEntry(), nullptr);
  std::vector<std::u16string> names;
  for (const Op& op : ops) names.push_back(op.name);
  std::vector<std::u16string> expected = {
      u"UninstallString", u"QuietUninstallString", u"DisplayName", u"InstallSource", u"Publisher", u"Bitness",
      u"DisplayVersion", u"NoDowngradeBelow", u"DisplayIcon", u"VersionMajor", u"VersionMinor",
      u"ProductRegistry", u"ProductStartMenu", u"SharedPath", u"ProductFonts", u"ProductFlags",
      u"ProductFlags2", u"UninstallBatch1", u"UninstallBatch2", u"SharedFiles", u"UninstallSubdir",
      u"AddToPathSubfolder", u"ShortcutMode", u"NotifyURL", u"SupportOffer", u"DesktopFolder",
      u"EstimatedSize", u"DisplayTitle", u"TitleColor", u"TitleSize", u"TopColor", u"BottomColor",
      u"MonoColor", u"TitleShadow", u"TitlePosition", u"TitleFont", u"TaskbarText", u"CopyrightText",
      u"CopyrightFont", u"CopyrightSize", u"CopyrightColor", u"CopyrightPos", u"BitmapSize", u"BitmapTPI",
      u"StretchMode", u"InstallLocation", u"InstallDate"};
  // An empty field such as Publisher keeps its place in the list as a Delete, so the order does
  // not depend on which fields are filled.
  EXPECT_EQ(names, expected);
  // The quotes keep a path with spaces a single argument; the quiet command below differs only by
  // /a.
  EXPECT_EQ(find(ops, u"UninstallString")->wide, u"\"C:\\Program Files\\Sample\\uninstall.exe\" /u:\"Sample Tool\"");
  EXPECT_EQ(find(ops, u"QuietUninstallString")->wide,
            u"\"C:\\Program Files\\Sample\\uninstall.exe\" /a /u:\"Sample Tool\"");
  EXPECT_EQ(find(ops, u"Publisher")->kind, Op::Kind::Delete);  // empty: removed
  EXPECT_EQ(find(ops, u"ShortcutMode")->kind, Op::Kind::Delete);
  EXPECT_EQ(find(ops, u"BottomColor")->kind, Op::Kind::Delete);  // single colour
  EXPECT_EQ(find(ops, u"InstallDate")->narrow, "20240305");
}

TEST(UninstallEntryPlan, VersionAndSizeRules) {
  // Version numbers need a dot: "2" deletes both, "1.x" gives minor 0 and ".5" gives major 0.
  // Bytes are divided by 1024 and rounded down, so 1023 leaves no size and 2^42 - 1 gives
  // 4294967295, the largest 32-bit number. 2^42 bytes would need 2^32, which no longer fits, and
  // the value is deleted.
  struct Case {
    std::string version;
    std::uint64_t bytes;
    bool versionNumbers;
    std::uint32_t major, minor;
    bool size;
    std::uint32_t kib;
  } cases[] = {
      {"2", 1023, false, 0, 0, false, 0},
      {"2.15.3", 1024, true, 2, 15, true, 1},
      {"10.0", (std::uint64_t(1) << 42) - 1, true, 10, 0, true, 0xFFFFFFFFu},  // just below 4 TiB
      {"1.x", std::uint64_t(1) << 42, true, 1, 0, false, 0},                    // 4 TiB
      {".5", 0, true, 0, 5, false, 0},
  };
  for (const Case& c : cases) {
    UninstallEntry e = sampleEntry();
    e.displayVersion = c.version;
    e.installedBytes = c.bytes;
    std::vector<Op> ops = planUninstallEntry(e, nullptr);
    const Op* major = find(ops, u"VersionMajor");
    const Op* minor = find(ops, u"VersionMinor");
    EXPECT_EQ(major->kind, c.versionNumbers ? Op::Kind::Number : Op::Kind::Delete) << c.version;
    EXPECT_EQ(minor->kind, c.versionNumbers ? Op::Kind::Number : Op::Kind::Delete) << c.version;
    if (c.versionNumbers) {
      EXPECT_EQ(major->number, c.major) << c.version;
      EXPECT_EQ(minor->number, c.minor) << c.version;
    }
    const Op* size = find(ops, u"EstimatedSize");
    EXPECT_EQ(size->kind, c.size ? Op::Kind::Number : Op::Kind::Delete) << c.bytes;
    if (c.size) { EXPECT_EQ(size->number, c.kib); }
  }
}

TEST(UninstallEntryPlan, FlagsColoursAndBitmap) {
  UninstallEntry e = sampleEntry();
  e.flags = 0x8004;
  e.flagsHigh = 0x80000000u;
  e.flags2 = 0x40000;
  e.monoColor = false;
  e.bottomColor = 0x123456;
  e.copyrightColor = 0xECFCFE;
  e.titleSize = 1.5;
  e.bitmapPresent = true;
  e.bitmapSize = 40;
  e.bitmapTpi = -1;
  e.stretchMode = 3;
  std::vector<Op> ops = planUninstallEntry(e, nullptr);
  // The two words form one signed 64-bit number, flagsHigh on top: 0x8000000000008004 is -2^63 +
  // 32772, written in decimal.
  EXPECT_EQ(find(ops, u"ProductFlags")->narrow, "-9223372036854743036");
  EXPECT_EQ(find(ops, u"ProductFlags2")->narrow, "262144");
  EXPECT_EQ(find(ops, u"BottomColor")->number, 0x123456u);
  EXPECT_EQ(find(ops, u"TitleSize")->narrow, "1.5");
  // Red is the lowest byte of the stored colour, so 0xECFCFE is written in the order FE, FC, EC.
  EXPECT_EQ(find(ops, u"CopyrightColor")->narrow, "#FEFCEC");
  EXPECT_EQ(find(ops, u"BitmapSize")->number, 40u);
  EXPECT_EQ(find(ops, u"BitmapTPI")->kind, Op::Kind::Delete);
  EXPECT_EQ(find(ops, u"StretchMode")->number, 3u);

  std::uint32_t flags = 0, high = 0, colour = 0;
  // Parsing must split the signed text back into the same two words.
  ASSERT_TRUE(parseProductFlags(find(ops, u"ProductFlags")->narrow, flags, high));
  EXPECT_EQ(flags, 0x8004u);
  EXPECT_EQ(high, 0x80000000u);
  EXPECT_FALSE(parseProductFlags("x", flags, high));
  ASSERT_TRUE(parseColourText("#FEFCEC", colour));
  EXPECT_EQ(colour, 0xECFCFEu);
  // The # is optional and lower-case digits are accepted; five digits, as below, are refused.
  EXPECT_TRUE(parseColourText("0000ff", colour));
  EXPECT_EQ(colour, 0xFF0000u);
  EXPECT_FALSE(parseColourText("#12345", colour));
}

TEST(UninstallEntryPlan, SizesAreWrittenAsTheirShortestExactText) {
  struct Case {
    double size;
    const char* text;
  } cases[] = {
      {1.0, "1"}, {0.5, "0.5"}, {0, "0"}, {12.345678, "12.345678"}, {1.23456789012, "1.23456789012"},
      {0.1 + 0.2, "0.30000000000000004"}, {-3.25, "-3.25"},
  };
  for (const Case& c : cases) {
    UninstallEntry e = sampleEntry();
    e.titleSize = c.size;
    e.copyrightSize = c.size;
    std::vector<Op> ops = planUninstallEntry(e, nullptr);
    EXPECT_EQ(find(ops, u"TitleSize")->narrow, c.text);
    EXPECT_EQ(find(ops, u"CopyrightSize")->narrow, c.text);
    // The comparison is exact: the text must read back as the very same double. 0.1 + 0.2 needs
    // all 17 digits, because 0.3 would read back as a different number.
    EXPECT_EQ(std::strtod(find(ops, u"TitleSize")->narrow.c_str(), nullptr), c.size) << c.text;
  }
}

TEST(UninstallEntryPlan, ConfiguredValues) {
  UninstallEntry e = sampleEntry();
  e.configuredValues = {{"HelpLink", 1, u"%InstallDir%\\help.htm"},
                        {"Empty", 2, u""},
                        {"Count", 4, u"0x10"},
                        {"Leading", 4, u" 010"},
                        {"Eight", 4, u"08"},
                        {"Negative", 4, u"-1"},
                        {"\\HKCU\\Software\\Sample\\Where", 1, u"x"},
                        {"Bad", 3, u"data"},
                        {"Never", 1, u"after the bad one"}};
  // The caller supplies the expansion of variables. The npos check is needed because replace
  // throws for a position past the end; 12 is the length of %InstallDir%.
  std::vector<Op> ops = planUninstallEntry(e, [](const std::u16string& s) {
    std::u16string out = s;
    size_t at = out.find(u"%InstallDir%");
    if (at != std::u16string::npos) out.replace(at, 12, u"C:\\Sample");
    return out;
  });
  EXPECT_EQ(find(ops, u"HelpLink")->wide, u"C:\\Sample\\help.htm");
  EXPECT_TRUE(find(ops, u"HelpLink")->configured);
  // Configured text that is empty becomes a Delete, like an empty built-in value.
  EXPECT_EQ(find(ops, u"Empty")->kind, Op::Kind::Delete);
  EXPECT_EQ(find(ops, u"Count")->number, 16u);
  // Decimal data with a leading zero is not read as octal.
  EXPECT_EQ(find(ops, u"Leading")->number, 10u);
  EXPECT_EQ(find(ops, u"Eight")->number, 8u);
  // -1 wraps to the 32-bit number with all bits set.
  EXPECT_EQ(find(ops, u"Negative")->number, 0xFFFFFFFFu);
  // A name that starts with a backslash is kept whole in the operation.
  EXPECT_EQ(find(ops, u"\\HKCU\\Software\\Sample\\Where")->kind, Op::Kind::WideText);
  EXPECT_EQ(ops.back().kind, Op::Kind::Corrupt);  // type 3 stops everything after it
  EXPECT_EQ(find(ops, u"Never"), nullptr);
  // InstallLocation comes after the configured values in the plan, so the bad type cuts it off
  // too.
  EXPECT_EQ(find(ops, u"InstallLocation"), nullptr);
}

}  // namespace
}  // namespace rp
