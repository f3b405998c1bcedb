/*
 * Takes uninstall records through their whole life: they are filled, built into one string of
 * bytes, parsed back and compared, and finally written to disk and loaded again. fullRecords
 * supplies a set with every optional section, and numberedText stands in for the language texts.
 * The order of the add calls matters, because it is the order of the main list.
 * WriteAndLoadTheFile works on the process-wide records and language source and resets both at its
 * end. The CSV rules that several sections rely on are tested on their own at the end.
 */
#include "records/uninstall_data.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "records/csv_fields.h"
#include "records/file_bridge.h"

namespace rp {
namespace {

// Each number gets a text of its own, so a text stored under the wrong number is noticed. The
// digits are ASCII and can be widened one by one.
std::u16string numberedText(int n) {
  std::string digits = std::to_string(n);
  return u"text " + std::u16string(digits.begin(), digits.end());
}

// Checks what add accepts and how each kind is marked. Folders go through a set that ignores case,
// while files are recorded as often as they are added.
TEST(UninstallEntries, RecordingRules) {
  UninstallRecords r;
  EXPECT_FALSE(r.add("C:\\", UninstallEntryKind::FolderEntry));       // drive root
  EXPECT_FALSE(r.add("abc", UninstallEntryKind::FileEntry));
  EXPECT_TRUE(r.add("C:\\A", UninstallEntryKind::FolderEntry));
  EXPECT_TRUE(r.add("C:\\Prog\\Tool", UninstallEntryKind::FolderEntry));
  EXPECT_FALSE(r.add("c:\\prog\\tool", UninstallEntryKind::FolderEntry));  // same folder, other case
  EXPECT_TRUE(r.add("c:\\prog\\tool\\", UninstallEntryKind::FolderEntry));  // no normalisation
  EXPECT_TRUE(r.add("C:\\Prog\\Tool\\tool.exe", UninstallEntryKind::FileEntry));
  EXPECT_TRUE(r.add("C:\\Prog\\Tool\\tool.exe", UninstallEntryKind::FileEntry));  // files are not deduplicated
  EXPECT_TRUE(r.add("\\HKCU\\Software\\Tool\\Path", UninstallEntryKind::RegistryValueEntry));
  EXPECT_TRUE(r.add("\\HKLM\\Software\\Tool", UninstallEntryKind::RegistryKeyEntry));
  EXPECT_TRUE(r.add("\\HKLM\\Software\\Classes\\CLSID\\{X}", UninstallEntryKind::RegistryKey64Entry));
  EXPECT_TRUE(r.add("C:\\Other", static_cast<UninstallEntryKind>(9)));  // unknown kind: no marker
  // The entries keep the order in which they were added, whatever their kind, and the refused ones
  // leave no gap.
  EXPECT_EQ(r.mainEntries(),
            "~C:\\A\r\n~C:\\Prog\\Tool\r\n~c:\\prog\\tool\\\r\nC:\\Prog\\Tool\\tool.exe\r\n"
            "C:\\Prog\\Tool\\tool.exe\r\n!\\HKCU\\Software\\Tool\\Path\r\n^\\HKLM\\Software\\Tool\r\n"
            "*\\HKLM\\Software\\Classes\\CLSID\\{X}\r\nC:\\Other\r\n");
  r.clearEntries();
  EXPECT_EQ(r.mainEntries(), "");
  EXPECT_TRUE(r.add("C:\\Prog\\Tool", UninstallEntryKind::FolderEntry));  // the folder set was emptied too
}

// A name with characters beyond ASCII is stored as a bar followed by UTF-8, and a plain name stays
// as it is even when it was given wide. For a folder the "~" marker comes before the bar.
TEST(UninstallEntries, WideNamesUseTheBarForm) {
  UninstallRecords r;
  EXPECT_TRUE(r.add(u"C:\\Übung\\Ωmega.txt", UninstallEntryKind::FileEntry));
  EXPECT_TRUE(r.add(u"C:\\Plain\\a.txt", UninstallEntryKind::FileEntry));
  // A folder given wide and then narrow in another case is the same folder.
  EXPECT_TRUE(r.add(u"C:\\Ærø", UninstallEntryKind::FolderEntry));
  // The same folder in lower case, given in the stored bar form. The comparison must decode the
  // UTF-8 and fold the case of the letters beyond ASCII.
  EXPECT_FALSE(r.add("|C:\\\xC3\xA6r\xC3\xB8", UninstallEntryKind::FolderEntry));
  EXPECT_FALSE(r.add("C:\\\xE6R\xD8", UninstallEntryKind::FolderEntry));  // Windows-1252 form, upper case
  // The literal is split after \x9C because the "b" of "bung" is itself a hexadecimal digit. The
  // first spelling of the folder is the one that stays in the list.
  EXPECT_EQ(r.mainEntries(),
            "|C:\\\xC3\x9C" "bung\\\xCE\xA9mega.txt\r\nC:\\Plain\\a.txt\r\n~|C:\\\xC3\x86r\xC3\xB8\r\n");
}

// Even an empty installation gets the [Strings] section, so the uninstaller has its texts. With no
// product heading set, number 999 is followed by an empty line.
TEST(UninstallData, EmptyInstallationFile) {
  UninstallRecords r;
  std::string bytes = BuildUninstallData(r, numberedText);
  std::string expected = "\r\n\r\n[Strings]\r\n";
  for (int n : kUninstallerStringNumbers) {
    auto digits = std::to_string(n);
    expected += "~" + digits + "\r\ntext " + digits + "\r\n";
  }
  expected += "~999\r\n\r\n";
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(std::size(kUninstallerStringNumbers), 31u);
}

// A set of records with every optional section filled and awkward data in each: umlauts, commas,
// quotes, a leading space and a bar path. Several tests compare against these exact values, so a
// change here has to be followed there.
UninstallRecords fullRecords() {
  UninstallRecords r;
  r.add(u"C:\\Prog\\Tool\\tool.exe", UninstallEntryKind::FileEntry);
  r.add(u"C:\\Prog\\Tööl\\data ü.bin", UninstallEntryKind::FileEntry);
  r.add(u"C:\\Prog\\Tool", UninstallEntryKind::FolderEntry);
  r.add("\\HKCU\\Software\\Tool\\Path", UninstallEntryKind::RegistryValueEntry);
  r.add("\\HKLM\\Software\\Classes\\CLSID\\{1}", UninstallEntryKind::RegistryKey64Entry);
  // The title needs quoting for its comma and the program name for its quotes. The option 3 is not
  // stored; the reader is expected to give 0x4 for this rule.
  r.autoCloseRules.push_back({"ToolWnd", "*Tool, main", "Tool \"Pro\"", 2, 3});
  r.autoCloseRules.push_back({"", " lead", "Other", 0, 2});
  r.addAssociation({0, ".tol", "Tool.Doc", "", "open", "", "", u"", ""});
  r.addAssociation({0, ".tl2", "Tool.Doc2", "", "edit", "", "", u"", "C:\\Prog\\Tool\\doc.ico"});
  // The firewall line is passed with its own line end, whereas the INF path below is passed
  // without one.
  r.addFirewallLine("%InstallDir%\\tool.exe;Tool;0;0\r\n");
  r.addInf("C:\\Windows\\INF\\oem7.inf");
  r.addMsi("|C:\\Pkgs\\\xC3\xA9t\xC3\xA9.msi", 2);
  r.addMsi("C:\\Pkgs\\b.msi", 3);
  r.registryText = u"\\HKCU\\Software\\Tool\r\n\\HKCU\\Software\\Tool,Name,1,Wert ä,2\r\n";
  r.fileDeletions.push_back({"%InstallDir%\\*.tmp", 5, "100", 8});
  r.fileDeletions.push_back({"C:\\skip.txt", 0, "", 4});  // install only: not written
  // The bar form travels through CSV like any other text; its comma puts the whole path, bar
  // included, in quotes.
  r.fileDeletions.push_back({"|C:\\\xC3\xA9,x", 2, "2024/03/05", 9});
  r.productHeading = u"Tool Setup — Edition";
  return r;
}

// Checks the order of the sections and the exact lines of most of them. Texts other than number 10
// are empty, which must not disturb the layout.
TEST(UninstallData, SectionsAreWrittenInOrder) {
  UninstallRecords r = fullRecords();
  std::string bytes = BuildUninstallData(r, [](int n) { return n == 10 ? std::u16string(u"Fehler:\r\n%s") : std::u16string(); });
  // Each heading must lie behind the one before. Starting at 0 also requires something in front of
  // [Strings], which the main entries provide.
  size_t last = 0;
  for (const char* name : {"[Strings]", "[AutoClose]", "[Associations]", "[Firewall]", "[INF]", "[MSI]",
                           "[Registry2]", "[ConditionalDelete]"}) {
    // Searching with the line breaks on both sides finds a real heading and not the same word
    // inside a text.
    size_t at = bytes.find(std::string("\r\n\r\n") + name + "\r\n");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
  // Quotes inside a field are doubled, and the leading space of the second title brings quotes as
  // well. The empty window class at the start of the second rule stays bare.
  EXPECT_NE(bytes.find("\r\n\r\n[AutoClose]\r\nToolWnd,\"*Tool, main\",\"Tool \"\"Pro\"\"\",2\r\n,\" lead\",Other,0\r\n"),
            std::string::npos);
  EXPECT_NE(bytes.find("[Associations]\r\n.tol~!~Tool.Doc~!~open~!~\r\n.tl2~!~Tool.Doc2~!~edit~!~C:\\Prog\\Tool\\doc.ico\r\n"),
            std::string::npos);
  EXPECT_NE(bytes.find("[MSI]\r\n\"|C:\\Pkgs\\\xC3\xA9t\xC3\xA9.msi\",2\r\n\"C:\\Pkgs\\b.msi\",3\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("Wert \xC3\xA4,2\r\n"), std::string::npos);  // [Registry2] is UTF-8
  EXPECT_NE(bytes.find("[ConditionalDelete]\r\n%InstallDir%\\*.tmp,5,100,8\r\n\"|C:\\\xC3\xA9,x\",2,2024/03/05,9\r\n"),
            std::string::npos);
  EXPECT_EQ(bytes.find("skip.txt"), std::string::npos);
  EXPECT_NE(bytes.find("~999\r\nTool Setup \xE2\x80\x94 Edition\r\n"), std::string::npos);
}

// Builds and parses the full set and compares section by section. The two texts that are not
// simply numbered try a line break inside a text and letters far outside Latin-1.
TEST(UninstallData, RoundTripWithEverySection) {
  UninstallRecords r = fullRecords();
  auto strings = [](int n) -> std::u16string {
    if (n == 10) return u"Zeile eins\r\nZeile zwei: %s\r\n";  // trailing line break is not kept
    if (n == 58) return u"Не удалось удалить";
    return numberedText(n);
  };
  UninstallData d = ParseUninstallData(BuildUninstallData(r, strings));

  // Stops the test here if entries are missing, since the lines below index into the list. The
  // list may be longer, because the empty lines before [Strings] are read as entries too.
  ASSERT_GE(d.mainEntries.size(), 5u);
  EXPECT_EQ(d.mainEntries[0], "C:\\Prog\\Tool\\tool.exe");
  std::string_view name;
  // The function removes the kind marker and hands back the rest as a view into the entry, so the
  // parsed data must stay alive while name is used. The bar is not a kind marker and remains part
  // of the name.
  EXPECT_EQ(uninstallEntryKind(d.mainEntries[1], &name), UninstallEntryKind::FileEntry);
  EXPECT_EQ(name, "|C:\\Prog\\T\xC3\xB6\xC3\xB6l\\data \xC3\xBC.bin");
  EXPECT_EQ(uninstallEntryKind(d.mainEntries[2], &name), UninstallEntryKind::FolderEntry);
  EXPECT_EQ(name, "C:\\Prog\\Tool");
  EXPECT_EQ(uninstallEntryKind(d.mainEntries[3], &name), UninstallEntryKind::RegistryValueEntry);
  EXPECT_EQ(uninstallEntryKind(d.mainEntries[4], &name), UninstallEntryKind::RegistryKey64Entry);
  EXPECT_EQ(name, "\\HKLM\\Software\\Classes\\CLSID\\{1}");

  ASSERT_EQ(d.autoCloseRules.size(), 2u);
  EXPECT_EQ(d.autoCloseRules[0].windowTitle, "*Tool, main");
  EXPECT_EQ(d.autoCloseRules[0].programName, "Tool \"Pro\"");
  EXPECT_EQ(d.autoCloseRules[0].action, 2);
  // Written with option 3 and read as 0x4, because the file has no column for the option.
  EXPECT_EQ(d.autoCloseRules[0].option, 0x4);
  EXPECT_EQ(d.autoCloseRules[1].windowClass, "");
  EXPECT_EQ(d.autoCloseRules[1].windowTitle, " lead");
  EXPECT_EQ(d.autoCloseRules[1].option, 0x2);

  ASSERT_EQ(d.associations.size(), 2u);
  EXPECT_EQ(d.associations[0].extension, ".tol");
  EXPECT_EQ(d.associations[0].icon, "");
  EXPECT_EQ(d.associations[1].icon, "C:\\Prog\\Tool\\doc.ico");

  EXPECT_EQ(d.firewallLines, std::vector<std::string>{"%InstallDir%\\tool.exe;Tool;0;0"});
  EXPECT_EQ(d.infLines, std::vector<std::string>{"C:\\Windows\\INF\\oem7.inf"});
  ASSERT_EQ(d.msiLines.size(), 2u);
  // MSI lines are kept unsplit by the parser, so the path and the number have to be taken apart
  // here.
  EXPECT_EQ(splitCsvLine(d.msiLines[0]), (std::vector<std::string>{"|C:\\Pkgs\\\xC3\xA9t\xC3\xA9.msi", "2"}));
  EXPECT_EQ(d.registryText, r.registryText);

  // Three deletions were recorded and two are in the file; the one with flags 4 was left out by
  // the writer.
  ASSERT_EQ(d.fileDeletions.size(), 2u);
  EXPECT_EQ(d.fileDeletions[1].path, "|C:\\\xC3\xA9,x");
  EXPECT_EQ(d.fileDeletions[1].condition, 2);
  EXPECT_EQ(d.fileDeletions[1].value, "2024/03/05");
  EXPECT_EQ(d.fileDeletions[1].flags, 9);

  // The heading is held separately and is not counted among the texts.
  EXPECT_EQ(d.strings.size(), 31u);
  EXPECT_EQ(d.strings[10], u"Zeile eins\r\nZeile zwei: %s");
  EXPECT_EQ(d.strings[58], u"Не удалось удалить");
  EXPECT_EQ(d.strings[111], u"text 111");
  ASSERT_TRUE(d.productHeading);
  EXPECT_EQ(*d.productHeading, u"Tool Setup — Edition");
}

// Follows what an uninstaller does when something is left over: it reads the file, restores the
// sections and adds just the entries that could not be removed. Neither main entries nor MSI
// packages come back by themselves, so each remaining one has to be added by hand.
TEST(UninstallData, RewriteKeepsTheRemainingSections) {
  UninstallRecords original = fullRecords();
  std::string first = BuildUninstallData(original, numberedText);
  UninstallData read = ParseUninstallData(first);
  UninstallRecords rewrite;
  rewrite.restoreSections(read);
  // The first entry is a file and has no marker, so its text can be passed to add as it is.
  rewrite.add(read.mainEntries[0], UninstallEntryKind::FileEntry);  // one file could not be deleted
  rewrite.addMsi("C:\\Pkgs\\b.msi", 3);                            // one package failed
  std::string second = BuildUninstallData(rewrite, numberedText);
  UninstallData again = ParseUninstallData(second);
  EXPECT_EQ(again.mainEntries[0], "C:\\Prog\\Tool\\tool.exe");
  // One package was added again and the other was not, so a single line proves that restoring
  // brought back none.
  EXPECT_EQ(again.msiLines, std::vector<std::string>{"\"C:\\Pkgs\\b.msi\",3"});
  EXPECT_EQ(again.autoCloseRules, read.autoCloseRules);
  EXPECT_EQ(again.associations, read.associations);
  EXPECT_EQ(again.firewallLines, read.firewallLines);
  EXPECT_EQ(again.infLines, read.infLines);
  EXPECT_EQ(again.registryText, read.registryText);
  EXPECT_EQ(again.fileDeletions, read.fileDeletions);
  EXPECT_EQ(again.productHeading, read.productHeading);
  // Everything after the main list is the same as in the first file, apart from [MSI].
  EXPECT_EQ(second.substr(second.find("[ConditionalDelete]")), first.substr(first.find("[ConditionalDelete]")));
}

// Feeds the parser one damaged line after another and fixes what becomes of each. Unusable lines
// are dropped without ending the section, and some unreadable numbers fall back to a default value
// while the line itself is kept.
TEST(UninstallData, DamagedInputFollowsTheParserRules) {
  std::string bytes =
      "  C:\\a.txt  \r\n"
      "\r\n"
      "~C:\\Folder\n"
      "[strings]\r"            // wrong case: a main entry
      "[Unknown]\n\r"          // unknown section: a main entry
      "[Strings]\r\n"
      "stray text\r\n"         // before any "~": ignored
      "~1001\r\nignored\r\n"   // out of range, text skipped
      "~0\r\nzero\r\n"
      "~abc\r\nnot a number\r\n"
      "~99999999999999999999\r\nhuge\r\n"
      "~5\r\n  indented\r\n[Strings]\r\nkept  \t\r\n\r\n"
      "~1000\r\n"
      "~999\r\nHeading\r\n"
      "[AutoClose]\r\n"
      "a,b,c\r\n"              // three fields
      "a,b,c,1,e\r\n"          // five fields
      "\"unterminated,b,c,1\r\n"
      "W,T,P,x\r\n"            // bad action
      "W,T,P,3\r\n"
      "[Associations]\r\n"
      ".a~!~Label\r\n"          // no verb
      "~!~L~!~open~!~i\r\n"     // no extension
      ".b~!~L~!~open\r\n"       // no icon separator
      ".c~!~L~!~open~!~i~!~extra\r\n"
      "[ConditionalDelete]\r\n"
      "p,zz,v,8\r\n"
      "p,1,v,999\r\n"
      "p,1,v\r\n"
      "[MSI]\r\n\"a.msi\",2\r\n";
  UninstallData d = ParseUninstallData(bytes);
  // Blanks around a main entry are dropped, and each kind of line end counts once: the LF CR after
  // "[Unknown]" adds no empty entry. The main list goes on until a heading is recognised exactly,
  // so the two wrong ones end up as entries.
  EXPECT_EQ(d.mainEntries, (std::vector<std::string>{"C:\\a.txt", "", "~C:\\Folder", "[strings]", "[Unknown]"}));
  // Only 5 and 1000 are left. 0, 1001, a word and a number too large to hold are all rejected
  // together with the text below them.
  EXPECT_EQ(d.strings.size(), 2u);
  // Indentation is kept, while blanks and empty lines at the end are removed. A second "[Strings]"
  // within the section is taken as part of the text.
  EXPECT_EQ(d.strings[5], u"  indented\r\n[Strings]\r\nkept");
  EXPECT_EQ(d.strings[1000], u"");
  // count looks without inserting, which an index into the map would do.
  EXPECT_EQ(d.strings.count(1001), 0u);
  EXPECT_EQ(*d.productHeading, u"Heading");
  ASSERT_EQ(d.autoCloseRules.size(), 2u);
  // An action that is not a number is read as 255 and the rule is kept. The rules with three or
  // five fields and the one with an unclosed quote are dropped.
  EXPECT_EQ(d.autoCloseRules[0].action, 255);
  EXPECT_EQ(d.autoCloseRules[1].action, 3);
  // An extension and a verb are required, so two of the four lines go. A missing icon separator
  // just means an empty icon.
  ASSERT_EQ(d.associations.size(), 2u);
  EXPECT_EQ(d.associations[0].extension, ".b");
  EXPECT_EQ(d.associations[0].icon, "");
  // Splitting stops after the third separator, so any later one belongs to the icon.
  EXPECT_EQ(d.associations[1].icon, "i~!~extra");
  // The line with three fields is dropped. The unreadable condition "zz" and the flags 999 both
  // become 0, and their lines are kept.
  ASSERT_EQ(d.fileDeletions.size(), 2u);
  EXPECT_EQ(d.fileDeletions[0].condition, 0);
  EXPECT_EQ(d.fileDeletions[1].flags, 0);
  EXPECT_EQ(d.msiLines, std::vector<std::string>{"\"a.msi\",2"});
}

// Nothing is compared here: the test passes if each call returns. It covers truncated files,
// random mixtures of the characters that mean something to the parser, and embedded zero bytes,
// for which the last string needs its explicit length.
TEST(UninstallData, ArbitraryBytesNeverBreakTheReader) {
  // Every prefix of a full file, and a stream of mixed line ends and markers.
  std::string full = BuildUninstallData(fullRecords(), numberedText);
  // The cuts fall at 0, 7, 14 and so on, without regard to the bounds of lines or characters.
  for (size_t n = 0; n <= full.size(); n += 7) (void)ParseUninstallData(std::string_view(full).substr(0, n));
  std::string noise;
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  unsigned seed = 12345;
  const char pieces[] = "~|\"\r\n,[]!^*9\xFF\xC3 \t";
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The shift takes the higher bits, as the low bits of such a generator repeat quickly.
    // Subtracting one keeps the terminating zero of the array out of the choice.
    noise += pieces[(seed >> 16) % (sizeof pieces - 1)];
    // A proper heading and number now and then make sure that the noise also reaches the part that
    // reads texts.
    if (i % 500 == 0) noise += "\r\n[Strings]\r\n~12\r\n";
  }
  (void)ParseUninstallData(noise);
  (void)ParseUninstallData(std::string("\0\0~\0", 4));
}

// The one test that goes through the disk. It uses the process-wide records, whose folder decides
// where the file is written, and then tries both directions again with a folder that does not
// exist.
TEST(UninstallData, WriteAndLoadTheFile) {
  auto dir = std::filesystem::temp_directory_path() / "rp_uninstall_data_test";
  std::filesystem::create_directories(dir);
  UninstallRecords& r = uninstallRecords();
  // Other tests in the process may have left entries behind, and the check on the first main entry
  // needs an empty list.
  r.reset();
  r.folder = dir.u16string();
  // WriteUninstallData takes no texts as an argument, so they have to be supplied through the
  // process-wide source beforehand.
  setRecordsLanguageSource(numberedText);
  ASSERT_TRUE(AddUninstallEntry(u"C:\\Prog\\Tool\\x.exe", UninstallEntryKind::FileEntry));
  std::string error;
  ASSERT_TRUE(WriteUninstallData(&error)) << error;
  auto loaded = LoadUninstallData(dir.u16string());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->mainEntries[0], "C:\\Prog\\Tool\\x.exe");
  EXPECT_EQ(loaded->strings[15], u"text 15");

  UninstallDataLoadError loadError;
  // A missing folder must be reported through the error object with its code and text, not as an
  // empty set of data.
  EXPECT_FALSE(LoadUninstallData((dir / "missing").u16string(), &loadError));
  EXPECT_EQ(loadError.code, 4);
  EXPECT_EQ(loadError.text, "The directory does not exist.");
  r.folder = (dir / "missing").u16string();
  EXPECT_FALSE(WriteUninstallData(&error));
  EXPECT_FALSE(error.empty());
  // The records still point at the missing folder, so they are reset along with the language
  // source before the next test.
  r.reset();
  setRecordsLanguageSource(nullptr);
  std::filesystem::remove_all(dir);
}

// Quotes are needed for a comma, a semicolon, a bar, a tab, a quote, a leading "#" or apostrophe,
// and a blank at either end, but not for a blank inside. A single empty field is written as two
// quotes, because an empty line would mean no fields at all.
TEST(CsvFields, QuotingRules) {
  struct Case { std::vector<std::string> fields; std::string line; } cases[] = {
      {{"a", "b"}, "a,b"},
      {{""}, "\"\""},
      {{"", ""}, ","},
      {{"x;y", "p|q", "t\tu", "#h", "'a", " s", "e ", "mid dle"}, "\"x;y\",\"p|q\",\"t\tu\",\"#h\",\"'a\",\" s\",\"e \",mid dle"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeCsvLine(c.fields), c.line);
    // A lone empty field is checked in the writing direction only; every other case must also read
    // back to the same fields.
    if (c.fields.size() > 1 || !c.fields[0].empty()) {
      EXPECT_EQ(splitCsvLine(c.line), c.fields) << c.line;
    }
  }
  // A comma at the end opens one more field, which is empty, whereas an empty line has none.
  EXPECT_EQ(splitCsvLine("a,b,"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_TRUE(splitCsvLine("").empty());
}

}  // namespace
}  // namespace rp
