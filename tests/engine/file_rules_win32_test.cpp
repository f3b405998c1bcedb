#include "engine/file_rules.h"

#include <gtest/gtest.h>

namespace rp {
namespace {

// The hour defaults to -1, which marks a date without a time. Midnight must therefore be written
// out: ts(2020, 1, 1) and ts(2020, 1, 1, 0, 0, 0) are different stamps, and the first compares as
// greater than a stamp of the same date that has a time.
RecordTimestamp ts(int y, int mo, int d, int h = -1, int mi = 0, int s = 0) { return {y, mo, d, h, mi, s}; }

// Numbers compared one by one, the longer list greater, then the suffix letter.
int simpleCompareVersions(const std::string& a, const std::string& b) {
  // Digits build up v, and any other character closes the number. The in flag keeps neighbouring
  // separators from adding empty parts. A later letter replaces an earlier one, so "2.0a" gives
  // the parts 2 and 0 and the letter 'a'.
  auto split = [](const std::string& s, char& letter) {
    std::vector<int> parts;
    int v = 0;
    bool in = false;
    letter = 0;
    for (char c : s) {
      if (c >= '0' && c <= '9') { v = v * 10 + (c - '0'); in = true; }
      else { if (in) parts.push_back(v); v = 0; in = false; if (isalpha(static_cast<unsigned char>(c))) letter = c; }
    }
    // A number that ends the string has no separator to close it; without this line "1.2" would
    // give just the part 1.
    if (in) parts.push_back(v);
    return parts;
  };
  char la, lb;
  auto pa = split(a, la), pb = split(b, lb);
  for (size_t i = 0; i < pa.size() && i < pb.size(); ++i)
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  // Reached when the shared parts are equal: "1.2.0" has three parts against two for "1.2" and so
  // counts as newer, which the kind 7 case in VersionAndDateRule relies on.
  if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
  // A missing letter is 0, so "2.0" sorts before "2.0a", and "2.0b" against "2.0a" gives 1.
  return la - lb;
}

TEST(CompareTimestamps, CasesFromTheRules) {
  struct Case { RecordTimestamp a, b; int sign; } cases[] = {
      {ts(2020, 5, 1, 10, 0, 0), ts(2020, 5, 1, 10, 0, 1), 0},   // one second apart: equal
      {ts(2020, 5, 1, 10, 0, 2), ts(2020, 5, 1, 10, 0, 0), 1},
      {ts(2020, 5, 1, 10, 0, 0), ts(2020, 5, 1, 10, 0, 2), -1},
      {ts(2020, 5, 2, 0, 0, 0), ts(2020, 5, 1, 23, 59, 59), 1},  // the date decides first
      {ts(2019, 12, 31, 23, 0, 0), ts(2020, 1, 1, 0, 0, 0), -1},
      {ts(0, 0, 0), ts(2020, 1, 1, 0, 0, 0), 1},                  // no date: greater than any date
      {ts(2020, 1, 1, 0, 0, 0), ts(0, 0, 0), -1},
      {ts(2020, 1, 1), ts(2020, 1, 1, 12, 0, 0), 1},              // same date, no time: greater
      {ts(2020, 1, 1, 12, 0, 0), ts(2020, 1, 1), -1},
      {ts(2020, 1, 1), ts(2020, 1, 1), 0},
  };
  for (const auto& c : cases) {
    // The result is reduced to -1, 0 or 1 before the check, so CompareTimestamps is free to return
    // any magnitude.
    int r = CompareTimestamps(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << formatTimestamp(c.a) << " vs " << formatTimestamp(c.b);
  }
}

TEST(FileRules, FormatsAndBlanks) {
  EXPECT_EQ(formatTimestamp(ts(2021, 3, 4, 5, 6, 7)), "2021/03/04 05:06:07");
  EXPECT_TRUE(isBlankVersion(""));
  EXPECT_TRUE(isBlankVersion(" \r\n\t"));
  EXPECT_FALSE(isBlankVersion(" 1 "));
}

// Flag 0x20 keeps a kind 0 file out of the records. Kind 1 is recordable in a portable
// installation but not in a normal one.
TEST(FileRules, RecordableAndReferenceCounts) {
  EXPECT_TRUE(isRecordable(0, 0, false));
  EXPECT_FALSE(isRecordable(0, 0x20, false));
  EXPECT_FALSE(isRecordable(1, 0, false));
  EXPECT_TRUE(isRecordable(1, 0, true));
  EXPECT_FALSE(isRecordable(6, 0, false));
  EXPECT_TRUE(isRecordable(12, 0, false));

  // The entry is the path plus a one-character suffix that depends on kind and flags; nullptr
  // means no entry is expected. Flag 0x20 turns the '^' of kind 7 into a space. Portable mode
  // suppresses the entry for kinds 1 and 7, but kinds 6 and 8 still give one.
  struct Case { int kind; uint32_t flags; bool portable; const char* entry; } cases[] = {
      {1, 0, false, "p"}, {1, 0x20, false, "p "}, {1, 0, true, nullptr}, {6, 0, false, "p "},
      {6, 0, true, "p "}, {7, 0, false, "p^"}, {7, 0x20, false, "p "}, {7, 0, true, nullptr},
      {8, 0, true, "p\xA9"}, {8, 0x20, false, "p "}, {0, 0, false, nullptr}, {9, 0, false, nullptr},
  };
  for (const auto& c : cases) {
    auto e = referenceCountEntry(c.kind, c.flags, c.portable, "p");
    if (c.entry) {
      // The assertion has to stop the test here, because the next line dereferences the optional.
      ASSERT_TRUE(e.has_value()) << c.kind;
      EXPECT_EQ(*e, c.entry) << c.kind;
    } else {
      EXPECT_FALSE(e.has_value()) << c.kind;
    }
  }
}

// Stands in for the real variable expansion: it replaces the first %Var%, whose length is the 5
// passed to replace, and leaves other text alone.
std::u16string expandStub(const std::u16string& s) {
  std::u16string out = s;
  size_t p = out.find(u"%Var%");
  if (p != std::u16string::npos) out.replace(p, 5, u"C:\\Var");
  return out;
}

TEST(FileRules, Destinations) {
  DestinationInput base;
  base.archiveName = u"sub\\a.txt";
  base.installFolder = u"C:\\App";
  base.sharedFolder = u"C:\\Common\\Vendor";
  base.uninstallFolder = u"C:\\App\\uninst";
  base.fontsFolder = u"C:\\Windows\\Fonts";
  base.systemFolder = u"C:\\Windows\\system32";
  // The override column is applied to the archive name sub\a.txt. A bare name replaces the
  // subfolder as well, giving C:\App\b.txt, while an override ending in a backslash keeps just
  // a.txt. The create column is true for the install folder and for overrides that take effect. It
  // is false where a file lands in the shared, fonts, system or uninstall folder without one, and
  // also when the override is dropped.
  struct Case { int kind; uint32_t flags; const char16_t* override; bool portable; const char16_t* path; bool create; } cases[] = {
      {0, 0, u"", false, u"C:\\App\\sub\\a.txt", true},
      {9, 0, u"", false, u"C:\\App\\sub\\a.txt", true},
      {1, 0, u"", false, u"C:\\Common\\Vendor\\sub\\a.txt", false},
      {4, 0, u"", false, u"C:\\Windows\\Fonts\\sub\\a.txt", false},
      {7, 0, u"", false, u"C:\\Windows\\system32\\sub\\a.txt", false},
      {0, 0x40, u"", false, u"C:\\App\\uninst\\sub\\a.txt", false},
      {0, 0, u"b.txt", false, u"C:\\App\\b.txt", true},                 // bare name renames
      {0, 0, u"other\\", false, u"C:\\App\\other\\a.txt", true},        // folder override
      {1, 0, u"other\\c.txt", false, u"C:\\Common\\Vendor\\other\\c.txt", true},
      {0, 0, u"%Var%\\x\\\\", false, u"C:\\Var\\x\\a.txt", true},       // double backslash reduced
      {0, 0, u"D:\\abs\\c.txt", false, u"D:\\abs\\c.txt", true},
      {1, 0, u"dir\\c.txt", true, u"C:\\App\\Shared\\dir\\c.txt", true}, // portable shared subfolder
      {1, 0, u"D:\\abs\\c.txt", true, u"C:\\Common\\Vendor\\sub\\a.txt", false}, // dropped
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of base, so an override or flag cannot carry over into
    // the next one.
    DestinationInput in = base;
    in.kind = c.kind;
    in.flags = c.flags;
    in.override = c.override;
    in.portable = c.portable;
    in.portableSharedSubfolder = u"Shared";
    Destination d = resolveDestination(in, expandStub);
    EXPECT_FALSE(d.invalidKind);
    // The message narrows the path unit by unit, which is enough because the paths in the table
    // are plain ASCII.
    EXPECT_EQ(d.path, std::u16string(c.path)) << c.kind << " " << std::string(d.path.begin(), d.path.end());
    EXPECT_EQ(d.createFolders, c.create) << std::string(d.path.begin(), d.path.end());
  }
  // These kinds have no destination folder and must be reported through invalidKind.
  for (int kind : {2, 3, 13, -1}) {
    DestinationInput in = base;
    in.kind = kind;
    EXPECT_TRUE(resolveDestination(in, expandStub).invalidKind) << kind;
  }
}

// Describes the file found at the destination. An empty time means that its last write time could
// not be read, which is a different case from exists being false.
struct Existing {
  bool exists = true;
  std::optional<RecordTimestamp> time;
  std::string version;
  // Counts calls of the version callback, so a test can prove that the version was not asked for.
  int versionReads = 0;
  // The callbacks capture this, so the Existing object must outlive the returned ExistingFile, and
  // versionReads is counted on the test's own object.
  ExistingFile probe() {
    ExistingFile f;
    f.exists = exists;
    f.lastWriteTime = [this] { return time; };
    f.version = [this] { ++versionReads; return version; };
    return f;
  }
};

// Takes e by reference so that the read count reaches the caller. The fixed path C:\App\f is the
// one that appears in the expected log lines.
OverwriteDecision decide(int kind, uint32_t flags, RecordTimestamp record, std::string version, Existing& e,
                         bool portable = false) {
  return decideOverwrite("C:\\App\\f", kind, flags, portable, record, version, e.probe(), simpleCompareVersions);
}

TEST(OverwriteDecision, Modes) {
  RecordTimestamp rec = ts(2020, 6, 1, 12, 0, 0);
  Existing missing{false};
  Existing older{true, ts(2019, 1, 1, 0, 0, 0)};
  Existing newer{true, ts(2021, 1, 1, 0, 0, 0)};
  struct Case { int mode; Existing* e; bool install; bool silent; bool record; const char* log; } cases[] = {
      {1, &older, false, true, false, ""},
      {5, &missing, false, true, false, ""},
      {2, &missing, false, false, false, "C:\\App\\f was not installed because it does not already exist.\r\n"},
      {2, &older, true, false, false, ""},
      {3, &missing, true, false, false, ""},
      {3, &older, false, false, true, "C:\\App\\f was not installed because it already exists.\r\n"},
      {4, &newer, false, false, true, "C:\\App\\f was not installed because the existing file is newer.\r\n"},
      {4, &older, true, false, false, ""},
      {0, &newer, true, false, false, ""},   // kind 0 is always written
      {6, &newer, true, false, false, ""},
  };
  for (const auto& c : cases) {
    OverwriteDecision d = decide(0, static_cast<uint32_t>(c.mode) << 2, rec, "", *c.e);
    EXPECT_EQ(d.install, c.install) << c.mode;
    EXPECT_EQ(d.skipSilently, c.silent) << c.mode;
    EXPECT_EQ(d.recordExisting, c.record) << c.mode;
    EXPECT_EQ(d.log, c.log) << c.mode;
    // The sentence is the line after the path (the file step puts the path in front itself).
    EXPECT_EQ(d.log.empty() ? std::string() : "C:\\App\\f" + d.sentence, d.log) << c.mode;
  }
  // An incomplete record time never triggers mode 4's skip.
  EXPECT_TRUE(decide(0, 4 << 2, ts(2020, 6, 1), "", newer).install);
  // Mode 3 does not record a file left out of the uninstall records.
  EXPECT_FALSE(decide(0, (3 << 2) | 0x20, rec, "", older).recordExisting);
}

TEST(OverwriteDecision, DateRuleForSharedAndFonts) {
  RecordTimestamp rec = ts(2020, 6, 1, 12, 0, 0);
  Existing older{true, ts(2019, 1, 1, 0, 0, 0)};
  // One second later than the record, which CompareTimestamps treats as equal, so the file counts
  // as up to date rather than newer or older.
  Existing same{true, ts(2020, 6, 1, 12, 0, 1)};
  Existing unreadable{true, std::nullopt};
  EXPECT_EQ(decide(1, 0, rec, "", older).log, "C:\\App\\f is out of date and will be replaced.\r\n");
  OverwriteDecision upToDate = decide(4, 0, rec, "", same);
  EXPECT_FALSE(upToDate.install);
  EXPECT_EQ(upToDate.log, "C:\\App\\f is up to date.\r\n");
  EXPECT_TRUE(decide(1, 0, rec, "", unreadable).install);
  EXPECT_TRUE(decide(1, 0, ts(2020, 6, 1), "", same).install);  // record without a time replaces
  EXPECT_TRUE(decide(1, 0, rec, "", same, true).recordExisting);  // portable shared file stays recorded
  EXPECT_FALSE(decide(1, 0, rec, "", same, false).recordExisting);
}

TEST(OverwriteDecision, VersionAndDateRule) {
  RecordTimestamp rec = ts(2020, 6, 1, 12, 0, 0);
  // The file is older than the record but has the same version. The refusals below therefore come
  // from the version, although the date alone would favour writing.
  Existing sameVersion{true, ts(2019, 1, 1, 0, 0, 0), "1.2"};
  OverwriteDecision d = decide(9, 0, rec, "1.2", sameVersion);
  EXPECT_FALSE(d.install);
  EXPECT_TRUE(d.recordExisting);  // a kind-9 file of the installed version is still recorded
  EXPECT_EQ(d.log, "C:\\App\\f was not installed because its version (1.2) is not newer than 1.2\r\n");
  EXPECT_FALSE(decide(9, 0x20, rec, "1.2", sameVersion).recordExisting);
  EXPECT_FALSE(decide(6, 0, rec, "1.2", sameVersion).recordExisting);

  Existing shorter{true, ts(2019, 1, 1, 0, 0, 0), "1.2"};
  // Both conditions hold here, a newer version and a newer date, and the log line names both.
  EXPECT_EQ(decide(7, 0, rec, "1.2.0", shorter).log,
            "C:\\App\\f needs replacement because its version (1.2.0) is newer than 1.2 and its date "
            "(2020/06/01 12:00:00) is newer than 2019/01/01 00:00:00\r\n");

  // Newer version but older date: not written (the date message).
  Existing newerDate{true, ts(2021, 1, 1, 0, 0, 0), "1.0"};
  d = decide(7, 0, rec, "2.0", newerDate);
  EXPECT_FALSE(d.install);
  EXPECT_EQ(d.log, "C:\\App\\f was not installed because its date (2020/06/01 12:00:00) is not newer than "
                   "2021/01/01 00:00:00.\r\n");

  // No version on either side: the date decides; no existing version read when the record has none.
  Existing noVersion{true, ts(2019, 1, 1, 0, 0, 0), ""};
  d = decide(8, 0, rec, " ", noVersion);
  EXPECT_TRUE(d.install);
  EXPECT_EQ(noVersion.versionReads, 0);
  EXPECT_EQ(d.log, "C:\\App\\f needs replacement because its date (2020/06/01 12:00:00) is newer than "
                   "2019/01/01 00:00:00\r\n");
  // Unreadable existing time with no reason: out of date.
  Existing unreadable{true, std::nullopt, ""};
  EXPECT_EQ(decide(6, 0, rec, "", unreadable).log, "C:\\App\\f is out of date and will be replaced.\r\n");
  // A record without a date is greater than any existing file.
  EXPECT_TRUE(decide(6, 0, ts(0, 0, 0), "", noVersion).install);
  // Versions with suffix letters.
  Existing alpha{true, ts(2019, 1, 1, 0, 0, 0), "2.0a"};
  // The number parts are equal, so the letters decide: 'b' - 'a' is 1 and the record is newer.
  EXPECT_TRUE(decide(9, 0, rec, "2.0b", alpha).install);
  // Missing destination: written without a log line.
  Existing missing{false};
  d = decide(9, 0, rec, "1.0", missing);
  EXPECT_TRUE(d.install);
  EXPECT_EQ(d.log, "");
}

}  // namespace
}  // namespace rp
