// Whole-output checks of the install records: every byte of a rich "Uninstall.DAT", every value
// operation of a rich uninstall entry, and a complete "Install.log" block, each written out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/text.h"
#include "records/install_log.h"
#include "records/language_source.h"
#include "records/uninstall_data.h"
#include "records/uninstall_entry.h"

namespace rp {
namespace {

namespace fs = std::filesystem;

// Stands in for the language texts. Four numbers get awkward texts: a line break with a
// placeholder, a Latin-1 letter, a plain word, and a character outside the 16-bit range that takes
// two UTF-16 units and four UTF-8 bytes. The rest give "S" and the number, so a text filed under
// the wrong number shows up.
std::u16string sampleString(int number) {
  switch (number) {
    case 10: return u"The uninstallation failed:\r\n%s";
    case 30: return u"Caf\u00e9";
    case 55: return u"Uninstall";
    case 111: return u"Cancelled \U0001F600";
    default: return u"S" + narrowToUtf16(std::to_string(number), kCodePage1252);
  }
}

// Fills every section, so that one build exercises all the writers. The expectations on add are
// part of the helper: a refused entry must leave no trace in the expected bytes, and the accepted
// ones must appear there in the order of these calls.
UninstallRecords richRecords() {
  UninstallRecords r;
  EXPECT_TRUE(r.add("C:\\Prog\\Tool\\tool.exe", UninstallEntryKind::FileEntry));
  EXPECT_TRUE(r.add("C:\\Prog\\Tool", UninstallEntryKind::FolderEntry));
  // Folder names are compared without regard to case, so this repeats the line above and is
  // refused.
  EXPECT_FALSE(r.add("c:\\prog\\tool", UninstallEntryKind::FolderEntry));
  // A trailing backslash makes it a different name, because paths are compared as given apart from
  // case. Both spellings therefore end up in the main list.
  EXPECT_TRUE(r.add("c:\\prog\\tool\\", UninstallEntryKind::FolderEntry));
  // A drive root is refused as a folder entry, so the uninstaller is not given a whole drive to
  // remove.
  EXPECT_FALSE(r.add("C:\\", UninstallEntryKind::FolderEntry));
  EXPECT_TRUE(r.add("C:\\A", UninstallEntryKind::FolderEntry));
  EXPECT_TRUE(r.add("\\HKCU\\Software\\Tool\\Path", UninstallEntryKind::RegistryValueEntry));
  EXPECT_TRUE(r.add("\\HKLM\\Software\\Tool", UninstallEntryKind::RegistryKeyEntry));
  EXPECT_TRUE(r.add("\\HKLM\\Software\\Classes\\CLSID\\{1}", UninstallEntryKind::RegistryKey64Entry));
  // The non-ASCII name is stored with a leading bar and UTF-8 bytes, while the ASCII names above
  // stay as they are.
  EXPECT_TRUE(r.add(std::u16string_view(u"C:\\Prog\\Tool\\\u017dlu\u0165.txt"), UninstallEntryKind::FileEntry));
  // The last member, the option, has no column in the file. Both rules carry 0x2 here, yet the
  // first is read back with 0x4, so the reader does not return what was set here.
  r.autoCloseRules = {{"ToolWnd", "Tool, main", "tool.exe", 2, 0x2}, {"*Cls", "", "#prog", 0, 0x2}};
  FileAssociation a;
  a.extension = ".tl";
  a.label = "Tool.Doc";
  a.verb = "open";
  // The association is recorded as it stands now. Setting the icon afterwards must not reach back
  // into this record, whose expected line ends in an empty icon field. The second call shows that
  // the same extension may be recorded twice.
  r.addAssociation(a);
  a.icon = "C:\\Prog\\Tool\\doc.ico";
  r.addAssociation(a);
  r.addFirewallLine("tool.exe;Tool;;0\r\n");
  r.addInf("C:\\Windows\\INF\\oem3.inf");
  r.addMsi("C:\\Prog\\Tool\\pkg.msi", 2);
  r.registryText = u"HKLM\\Software\\Tool\r\nHKLM\\Software\\Tool,Name,1,Wert \u00e4,0\r\n";
  // Flags 8 and 9 reach the file and flags 1 do not, so "keep.log" must be absent from the output.
  // The value of the last rule starts with a space to force quoting.
  r.fileDeletions = {{"%InstallDir%\\*.tmp", 0, "", 8}, {"%InstallDir%\\keep.log", 4, "100", 1},
                     {"%InstallDir%\\old.dat", 2, " 2024/01/01", 9}};
  r.productHeading = u"Tool 2 \u2014 Setup";
  return r;
}

// The [Strings] section as the file must hold it: a "~number" line and then the text, in the order
// of kUninstallerStringNumbers. The product heading closes the section under the number 999. The
// numbers come from the shared table, so a change to that table moves the expectation along with
// the writer.
std::string expectedStrings() {
  std::string s = "\r\n\r\n[Strings]\r\n";
  for (int n : kUninstallerStringNumbers) s += "~" + std::to_string(n) + "\r\n" + utf16ToUtf8(sampleString(n)) + "\r\n";
  return s + "~999\r\nTool 2 \xE2\x80\x94 Setup\r\n";
}

TEST(UninstallDataReference, RichFileByteForByte) {
  // Main entries come first, each with the marker of its kind: none for a file, "~" folder, "!"
  // registry value, "^" key, "*" 64-bit key. Each section heading follows two extra line breaks. A
  // comma, a leading space or a leading "#" brings quotes and an empty field stays bare, but the
  // MSI path is quoted although it holds none of these.
  std::string expected =
      "C:\\Prog\\Tool\\tool.exe\r\n"
      "~C:\\Prog\\Tool\r\n"
      "~c:\\prog\\tool\\\r\n"
      "~C:\\A\r\n"
      "!\\HKCU\\Software\\Tool\\Path\r\n"
      "^\\HKLM\\Software\\Tool\r\n"
      "*\\HKLM\\Software\\Classes\\CLSID\\{1}\r\n"
      "|C:\\Prog\\Tool\\\xC5\xBDlu\xC5\xA5.txt\r\n" +
      expectedStrings() +
      "\r\n\r\n[AutoClose]\r\n"
      "ToolWnd,\"Tool, main\",tool.exe,2\r\n"
      "*Cls,,\"#prog\",0\r\n"
      "\r\n\r\n[Associations]\r\n"
      ".tl~!~Tool.Doc~!~open~!~\r\n"
      ".tl~!~Tool.Doc~!~open~!~C:\\Prog\\Tool\\doc.ico\r\n"
      "\r\n\r\n[Firewall]\r\n"
      "tool.exe;Tool;;0\r\n"
      "\r\n\r\n[INF]\r\n"
      "C:\\Windows\\INF\\oem3.inf\r\n"
      "\r\n\r\n[MSI]\r\n"
      "\"C:\\Prog\\Tool\\pkg.msi\",2\r\n"
      "\r\n\r\n[Registry2]\r\n"
      "HKLM\\Software\\Tool\r\n"
      "HKLM\\Software\\Tool,Name,1,Wert \xC3\xA4,0\r\n"
      "\r\n\r\n[ConditionalDelete]\r\n"
      "%InstallDir%\\*.tmp,0,,8\r\n"
      "%InstallDir%\\old.dat,2,\" 2024/01/01\",9\r\n";
  EXPECT_EQ(BuildUninstallData(richRecords(), sampleString), expected);
}

// With nothing recorded the optional sections are left out together with their headings, while
// [Strings] is still written. The file then starts with the two line breaks that belong to that
// heading.
TEST(UninstallDataReference, EmptyInstallationHoldsOnlyStrings) {
  UninstallRecords r;
  r.productHeading = u"Tool 2 \u2014 Setup";
  EXPECT_EQ(BuildUninstallData(r, sampleString), expectedStrings());
}

// A surrogate without its partner has no UTF-8 form. Each one must turn into a single "?" and
// leave its neighbours alone: "A", 0xD800, "B" gives "A?B". The three checks cover a language
// text, the product heading and the registry text.
TEST(UninstallDataReference, UnconvertibleCharactersBecomeQuestionMarks) {
  UninstallRecords r;
  r.productHeading = std::u16string(u"A") + char16_t(0xD800) + u"B";
  r.registryText = std::u16string(u"HKLM\\Software\\") + char16_t(0xDC00) + u"\r\n";
  // Each language text is one lone low surrogate, so the text under number 10 must shrink to just
  // "?".
  std::string bytes = BuildUninstallData(r, [](int) { return std::u16string(1, char16_t(0xDFFF)); });
  EXPECT_NE(bytes.find("~10\r\n?\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("~999\r\nA?B\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("[Registry2]\r\nHKLM\\Software\\?\r\n"), std::string::npos);
}

// Reads the rich file back and then takes it through the rewrite an uninstaller does. What the
// file does not hold, such as the original option of a close rule or the install-only deletion,
// cannot come back.
TEST(UninstallDataReference, RichFileReadsBack) {
  UninstallData d = ParseUninstallData(BuildUninstallData(richRecords(), sampleString));
  std::vector<std::string> main = {"C:\\Prog\\Tool\\tool.exe", "~C:\\Prog\\Tool", "~c:\\prog\\tool\\", "~C:\\A",
                                   "!\\HKCU\\Software\\Tool\\Path", "^\\HKLM\\Software\\Tool",
                                   "*\\HKLM\\Software\\Classes\\CLSID\\{1}",
                                   "|C:\\Prog\\Tool\\\xC5\xBDlu\xC5\xA5.txt", "", ""};  // the two empty lines before "[Strings]"
  EXPECT_EQ(d.mainEntries, main);
  // The conversion drops the bar and decodes the UTF-8 behind it, giving the UTF-16 name that was
  // recorded.
  EXPECT_EQ(fromNarrowPath(d.mainEntries[7]), u"C:\\Prog\\Tool\\\u017dlu\u0165.txt");
  // One text per number in the table. The heading under 999 is kept apart in productHeading and
  // does not count here.
  ASSERT_EQ(d.strings.size(), 31u);
  // A text may span several lines; the line break inside it has to survive the line-based reader.
  EXPECT_EQ(d.strings[10], u"The uninstallation failed:\r\n%s");
  EXPECT_EQ(d.strings[30], u"Caf\u00e9");
  EXPECT_EQ(d.strings[111], u"Cancelled \U0001F600");
  EXPECT_EQ(d.productHeading, std::optional<std::u16string>(u"Tool 2 \u2014 Setup"));
  ASSERT_EQ(d.autoCloseRules.size(), 2u);
  EXPECT_EQ(d.autoCloseRules[0].windowTitle, "Tool, main");
  // The reader sets the option itself: 0x4 for the rule with action 2, and 0x2 below for the one
  // with action 0.
  EXPECT_EQ(d.autoCloseRules[0].option, 0x4);
  EXPECT_EQ(d.autoCloseRules[1].programName, "#prog");
  EXPECT_EQ(d.autoCloseRules[1].option, 0x2);
  ASSERT_EQ(d.associations.size(), 2u);
  EXPECT_EQ(d.associations[1].icon, "C:\\Prog\\Tool\\doc.ico");
  EXPECT_EQ(d.firewallLines, std::vector<std::string>{"tool.exe;Tool;;0"});
  EXPECT_EQ(d.infLines, std::vector<std::string>{"C:\\Windows\\INF\\oem3.inf"});
  // MSI lines stay as raw CSV, quotes included, unlike the close rules, which are split into
  // members.
  EXPECT_EQ(d.msiLines, std::vector<std::string>{"\"C:\\Prog\\Tool\\pkg.msi\",2"});
  EXPECT_EQ(d.registryText, u"HKLM\\Software\\Tool\r\nHKLM\\Software\\Tool,Name,1,Wert \u00e4,0\r\n");
  ASSERT_EQ(d.fileDeletions.size(), 2u);
  EXPECT_EQ(d.fileDeletions[1], (FileDeletion{"%InstallDir%\\old.dat", 2, " 2024/01/01", 9}));

  // The uninstaller's rewrite with nothing left gives the same sections back, [MSI] excepted.
  UninstallRecords again;
  // Restoring takes over the sections but not the main entries, so the rewritten file has an empty
  // main list. MSI packages are not restored either; a caller adds the ones that should remain.
  again.restoreSections(d);
  // The texts come from the parsed file instead of the language source. The lookup finds each
  // number asked for, because all 31 were read above.
  std::string rewritten = BuildUninstallData(again, [&d](int n) { return d.strings[n]; });
  EXPECT_EQ(rewritten.find("[MSI]"), std::string::npos);
  std::string original = BuildUninstallData(richRecords(), sampleString);
  // The match starts at the two line breaks before the heading, so the line end of the last main
  // entry stays outside the cut. That is where a file with an empty main list begins.
  size_t strings = original.find("\r\n\r\n[Strings]");
  std::string withoutMsi = original.substr(strings);
  size_t msi = withoutMsi.find("\r\n\r\n[MSI]");
  size_t registry = withoutMsi.find("\r\n\r\n[Registry2]");
  // Each section owns the two line breaks before its heading. Erasing from those of [MSI] up to
  // those of [Registry2] removes one whole section and leaves the spacing of the next intact.
  withoutMsi.erase(msi, registry - msi);
  EXPECT_EQ(rewritten, withoutMsi);
}

// ---- uninstall entry ---------------------------------------------------------------------------

std::string describe(const UninstallValueOperation& op) {
  using K = UninstallValueOperation::Kind;
  std::string name = utf16ToUtf8(op.name);
  switch (op.kind) {
    case K::WideText: return name + " SZ " + utf16ToUtf8(op.wide);
    case K::ExpandableText: return name + " EXPAND_SZ " + utf16ToUtf8(op.wide);
    case K::NarrowText: return name + " ANSI " + op.narrow;
    case K::Number: return name + " DWORD " + std::to_string(op.number);
    case K::Delete: return name + " deleted";
    case K::Corrupt: return name + " corrupt " + std::to_string(op.number);
  }
  // Reached only by a kind outside the cases above; the bare name then matches no expected line.
  return name;
}

// Compares the complete plan in order. An empty or unset member does not vanish from the plan but
// becomes a deletion at its usual place, which clears a value left there by an earlier
// installation.
TEST(UninstallEntryReference, RichEntryValueByValue) {
  UninstallEntry e;
  e.keyName = u"Tool";
  e.uninstallerPath = u"C:\\Prog\\Tool\\un\\uninstall.exe";
  e.displayName = u"Tool \u00e9";
  e.installSource = u"D:\\setup.exe";
  e.publisher = u"";
  e.installed64 = true;
  // The first two parts also become numbers, VersionMajor 2 and VersionMinor 15. The third part
  // appears in DisplayVersion alone.
  e.displayVersion = "2.15.3";
  e.noDowngradeBelow = "1.0";
  e.displayIcon = u"C:\\Prog\\Tool\\un\\product.ico";
  e.productRegistry = u"Acme\\Tool";
  e.productStartMenu = u"Acme Tool";
  e.sharedPath = u"";
  e.productFonts = "tool.ttf";
  e.flags = 0x8004;
  // The upper half of a 64-bit number that is written as signed decimal text. 0x80000000 on top of
  // 0x8004 sets the sign bit: -9223372036854775808 + 32772 gives -9223372036854743036.
  e.flagsHigh = 0x80000000u;
  e.flags2 = 0x40000;
  e.uninstallBatch1 = "echo one";
  e.sharedFiles = "";
  e.uninstallSubdir = u"un";
  e.shortcutMode = 1;
  e.notifyUrl = "http://example.test/?v=%version%";
  e.desktopFolder = u"Acme";
  // The size is planned in whole kilobytes, rounded down: 5243903 / 1024 gives 5120, and the extra
  // 1023 bytes disappear.
  e.installedBytes = 5 * 1024 * 1024 + 1023;
  e.displayTitle = u"Tool Setup";
  e.titleColor = 0xFFFFFF;
  e.titleSize = 1.5;
  e.topColor = 0x800000;
  e.bottomColor = 0x000080;
  e.monoColor = false;
  // Zero is a real setting here and is written as such, whereas the shortcutMode left unset in the
  // plain entry is deleted.
  e.titleShadow = 0;
  e.titlePosition = 2;
  e.titleFont = "Arial";
  e.taskbarText = u"Setup";
  e.copyrightText = u"(c) Acme";
  e.copyrightFont = "Tahoma";
  e.copyrightSize = 0.5;
  // The lowest byte is red, as in a Windows COLORREF, while the text form puts red first.
  // 0x00332211 therefore becomes "#112233". The title colours above are written as plain numbers
  // instead.
  e.copyrightColor = 0x00332211;
  e.copyrightPos = 3;
  e.bitmapPresent = true;
  e.bitmapSize = 120;
  // -1 means not set: BitmapTPI is deleted although the other two bitmap values are written.
  e.bitmapTpi = -1;
  e.stretchMode = 4;
  // The middle member is the registry type: 1 text, 2 expandable text, 4 number. Empty data turns
  // into a deletion, the text "1" becomes the number 1, and a name starting with a backslash is a
  // full registry path outside the entry.
  e.configuredValues = {{"HelpLink", 1, u"http://help.test/"}, {"Comments", 2, u""},
                        {"NoModify", 4, u"1"}, {"\\HKLM\\Software\\Acme\\Where", 2, u"%InstallDir%"}};
  e.installLocation = u"C:\\Prog\\Tool";
  e.installDate = "20240305";

  std::vector<std::string> got;
  // The callback resolves placeholders in configured data. It knows just one and returns other
  // texts unchanged, so the expected "Where" line proves that the plan really called it.
  for (const UninstallValueOperation& op : planUninstallEntry(e, [](const std::u16string& s) {
         return s == u"%InstallDir%" ? std::u16string(u"C:\\Prog\\Tool") : s;
       }))
    got.push_back(describe(op));
  // Both uninstall commands quote the program and the key name, since either may contain spaces.
  // The quiet one differs by "/a".
  std::vector<std::string> expected = {
      "UninstallString SZ \"C:\\Prog\\Tool\\un\\uninstall.exe\" /u:\"Tool\"",
      "QuietUninstallString SZ \"C:\\Prog\\Tool\\un\\uninstall.exe\" /a /u:\"Tool\"",
      "DisplayName SZ Tool \xC3\xA9",
      "InstallSource SZ D:\\setup.exe",
      "Publisher deleted",
      "Bitness DWORD 1",
      "DisplayVersion ANSI 2.15.3",
      "NoDowngradeBelow ANSI 1.0",
      "DisplayIcon SZ C:\\Prog\\Tool\\un\\product.ico",
      "VersionMajor DWORD 2",
      "VersionMinor DWORD 15",
      "ProductRegistry SZ Acme\\Tool",
      "ProductStartMenu SZ Acme Tool",
      "SharedPath deleted",
      "ProductFonts ANSI tool.ttf",
      "ProductFlags ANSI -9223372036854743036",
      "ProductFlags2 ANSI 262144",
      "UninstallBatch1 ANSI echo one",
      "UninstallBatch2 deleted",
      "SharedFiles deleted",
      "UninstallSubdir SZ un",
      "AddToPathSubfolder deleted",
      "ShortcutMode DWORD 1",
      "NotifyURL ANSI http://example.test/?v=%version%",
      "SupportOffer deleted",
      "DesktopFolder SZ Acme",
      "EstimatedSize DWORD 5120",
      "DisplayTitle SZ Tool Setup",
      "TitleColor DWORD 16777215",
      "TitleSize ANSI 1.5",
      "TopColor DWORD 8388608",
      "BottomColor DWORD 128",
      "MonoColor DWORD 0",
      "TitleShadow DWORD 0",
      "TitlePosition DWORD 2",
      "TitleFont ANSI Arial",
      "TaskbarText SZ Setup",
      "CopyrightText SZ (c) Acme",
      "CopyrightFont ANSI Tahoma",
      "CopyrightSize ANSI 0.5",
      "CopyrightColor ANSI #112233",
      "CopyrightPos DWORD 3",
      "BitmapSize DWORD 120",
      "BitmapTPI deleted",
      "StretchMode DWORD 4",
      "HelpLink SZ http://help.test/",
      "Comments deleted",
      "NoModify DWORD 1",
      "\\HKLM\\Software\\Acme\\Where EXPAND_SZ C:\\Prog\\Tool",
      "InstallLocation SZ C:\\Prog\\Tool",
      "InstallDate ANSI 20240305",
  };
  EXPECT_EQ(got, expected);
}

// The opposite of the rich entry: nearly everything is unset or at a boundary. Single lines are
// looked up instead of comparing the list, so a new value in the plan does not disturb this test.
TEST(UninstallEntryReference, PlainEntryOmissions) {
  UninstallEntry e;
  e.keyName = u"P";
  e.uninstallerPath = u"C:\\P\\u.exe";
  // Without a dot there is no minor part, and then both version numbers are deleted, not just the
  // minor one.
  e.displayVersion = "2";
  // One byte short of a kilobyte rounds down to 0, and a size of 0 is deleted instead of written.
  e.installedBytes = 1023;
  // A single-colour background has no use for a second colour, so BottomColor is deleted.
  e.monoColor = true;
  e.flags = 0x4;  // no background bitmap bit: the bitmap values go even with a bitmap
  e.bitmapPresent = true;
  // Type 3 is not among those a configured value may have. The valid value after it is there to
  // show that planning stops.
  e.configuredValues = {{"Odd", 3, u"x"}, {"Never", 1, u"y"}};
  std::vector<std::string> got;
  // No callback is given, so the plan must also work without one.
  for (const UninstallValueOperation& op : planUninstallEntry(e, nullptr)) got.push_back(describe(op));
  auto has = [&got](const std::string& s) { return std::find(got.begin(), got.end(), s) != got.end(); };
  EXPECT_TRUE(has("VersionMajor deleted"));
  EXPECT_TRUE(has("VersionMinor deleted"));
  EXPECT_TRUE(has("EstimatedSize deleted"));
  EXPECT_TRUE(has("BottomColor deleted"));
  EXPECT_TRUE(has("MonoColor DWORD 1"));
  EXPECT_TRUE(has("ShortcutMode deleted"));
  EXPECT_TRUE(has("BitmapSize deleted"));
  EXPECT_TRUE(has("BitmapTPI deleted"));
  EXPECT_TRUE(has("StretchMode deleted"));
  EXPECT_TRUE(has("ProductFlags ANSI 4"));
  EXPECT_TRUE(has("ProductFlags2 ANSI 0"));
  // Sizes are written without needless decimals: the default 1 as "1" and an unset 0 as "0",
  // against "1.5" in the rich entry.
  EXPECT_TRUE(has("TitleSize ANSI 1"));
  EXPECT_TRUE(has("CopyrightSize ANSI 0"));
  // A configured value of an unknown type ends the plan: nothing after it is written.
  EXPECT_EQ(got.back(), "Odd corrupt 3");
  // InstallLocation follows the configured values in the plan, so the stop above cuts it off as
  // well.
  EXPECT_FALSE(has("InstallLocation SZ "));
}

// ---- Install.log -------------------------------------------------------------------------------

class InstallLogReference : public ::testing::Test {
 protected:
  // Gives each test its own folder, named after the test, and fills the process-wide settings and
  // language source that FinishInstallLog depends on.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rp_log_reference_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an aborted earlier run may have left; an old "Install.log" would change the
    // expected bytes.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Two texts are enough: 31 opens a failure entry and 43 closes a successful log.
    setRecordsLanguageSource([](int n) -> std::u16string {
      if (n == 31) return u"Unable to write";
      if (n == 43) return u"Setup \u00e9nded";
      return u"";
    });
    InstallLogSettings& s = installLogSettings();
    // The reference points at process-wide settings, so they are reset first and a field set by
    // another test cannot leak in.
    s = InstallLogSettings{};
    s.uninstallFolder = dir_.u16string();
    s.productName = u"Example \u00c9 Tool";
    s.installFolder = u"C:\\Program Files\\Example Tool";
    s.productVersion = "2.1";
    s.overwritingVersion = "2.0";
    s.systemName = "Windows 10";
    s.flags = flags::kUninstallSupport;
    // A fixed clock makes the date line predictable.
    s.now = [] { return std::string("2024/03/05 14:07:09"); };
  }
  // Puts the process-wide state back for the tests that follow, and closes the run log before its
  // folder is removed.
  void TearDown() override {
    setRecordsLanguageSource({});
    runLog().closeAndDelete();
    installLogSettings() = InstallLogSettings{};
    fs::remove_all(dir_);
  }
  // Binary mode keeps the byte order mark and the CR LF pairs as they are on disk. A missing file
  // gives an empty string, which fails the comparison.
  std::string logBytes() {
    std::ifstream in(dir_ / "Install.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

// A new block is added behind an existing log in a single-byte code page. The whole file becomes
// UTF-8: a byte order mark goes in front, and the old 0xE9 turns into 0xC3 0xA9. The summary
// replaces the closing success text.
TEST_F(InstallLogReference, FailedReinstallBehindAnOldAnsiLog) {
  runLog().closeAndDelete();  // the run log is process-wide: start without another test's lines
  {
    // The inner scope closes the stream, so the old bytes are on disk before the log is finished.
    std::ofstream old(dir_ / "Install.log", std::ios::binary);
    old << "Old caf\xE9 log\r\n";
  }
  ASSERT_TRUE(runLog().open());
  // Narrow text is taken as single-byte text and wide text as UTF-16; both arrive in the log as
  // UTF-8.
  logText(std::string_view("Copied caf\xE9.txt\r\n"));
  logText(std::u16string_view(u"Wide \u0160\r\n"));
  FinishInstallLog("Unable to write C:\\x\r\nAccess is denied.\r\n\r\n", true, false);
  // The run's lines were logged before FinishInstallLog was called but stand below the header it
  // writes. The row of asterisks separates this block from the old text.
  std::string expected =
      "\xEF\xBB\xBF"
      "Old caf\xC3\xA9 log\r\n"
      "\r\n\r\n**********************************************\r\n"
      "Installation log for: Example \xC3\x89 Tool\r\n"
      "Install date: 2024/03/05 14:07:09\r\n"
      "Install type: Reinstall\r\n"
      "Install location: C:\\Program Files\\Example Tool\r\n"
      "Installer version: 38.0\r\n"
      "Product version: 2.1\r\n"
      "Overwriting version: 2.0\r\n"
      "Operating system: Windows 10\r\n"
      "\r\n"
      "Copied caf\xC3\xA9.txt\r\n"
      "Wide \xC5\xA0\r\n"
      "\r\n"
      "*** FAILURE SUMMARY ***\r\n"
      "Unable to write C:\\x\r\nAccess is denied.\r\n\r\n";
  EXPECT_EQ(logBytes(), expected);
}

// Without an old log there is no separator, and the header follows the byte order mark directly.
// Clearing the versions and the uninstall flag also takes away the lines for install type, product
// version and overwriting version.
TEST_F(InstallLogReference, FirstSuccessfulLogWithoutUninstallSupport) {
  InstallLogSettings& s = installLogSettings();
  // This flag has the log written although uninstall support is off.
  s.flags = flags::kAlwaysWriteInstallLog;
  s.productVersion.clear();
  s.overwritingVersion.clear();
  ASSERT_TRUE(runLog().open());
  logText(std::string_view("Line\r\n"));
  FinishInstallLog("", false, false);
  std::string expected =
      "\xEF\xBB\xBF"
      "Installation log for: Example \xC3\x89 Tool\r\n"
      "Install date: 2024/03/05 14:07:09\r\n"
      "Install location: C:\\Program Files\\Example Tool\r\n"
      "Installer version: 38.0\r\n"
      "Operating system: Windows 10\r\n"
      "\r\n"
      "Line\r\n"
      "\r\n"
      "Setup \xC3\xA9nded\r\n";
  EXPECT_EQ(logBytes(), expected);
}

TEST_F(InstallLogReference, WideWriterTurnsUnconvertibleIntoQuestionMarks) {
  // A local log leaves the process-wide one alone, and writing works without a call to open.
  RunLog log;
  log.write(std::u16string_view(std::u16string(u"a") + char16_t(0xD801) + u"b\r\n"));
  EXPECT_EQ(log.contents(), "a?b\r\n");
}

// The helper appends, so several failures can gather in one summary. An entry is text 31 with the
// path, then the system's message, then an empty line; the first log test passes a summary of this
// shape.
TEST_F(InstallLogReference, FailureEntryForm) {
  std::string summary;
  appendFailureEntry(summary, "C:\\Prog\\Uninstall.DAT", "Access is denied.");
  EXPECT_EQ(summary, "Unable to write C:\\Prog\\Uninstall.DAT\r\nAccess is denied.\r\n\r\n");
}

}  // namespace
}  // namespace rp
