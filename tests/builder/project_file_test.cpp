#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "builder/default_strings.h"
#include "builder/file_collection.h"
#include "builder/project_file.h"
#include "tests/support/temp_folder.h"

using namespace rp::builder;
namespace fs = std::filesystem;

namespace {

// The default base suits projects that name no files, or one meant to be missing; others must pass
// their own folder.
ProjectResult parse(const std::string& text, const fs::path& base = fs::temp_directory_path()) {
  return parseProjectText(text, "test.json", base);
}

}  // namespace

TEST(ProjectFile, BadProjectsNameTheFieldAndWhatIsWrong) {
  struct Case {
    const char* json;
    const char* field;
    const char* message;
  };
  const Case cases[] = {
      {R"({"product": {"name": 5}})", "product.name", "must be a text"},
      {R"({"product": {"nmae": "x"}})", "product.nmae", "unknown field"},
      {R"({"prodcut": {}})", "prodcut", "unknown field"},
      {R"({"options": {"statusPause": 10000}})", "options.statusPause", "0 .. 9999"},
      {R"({"options": {"chooseFolder": "yes"}})", "options.chooseFolder", "true or false"},
      {R"({"coding": {"cipher": "rot13"}})", "coding.cipher", "\"mask\" or \"blowfish\""},
      {R"({"coding": {"key": "1234"}})", "coding.key", "16 hexadecimal digits"},
      {R"({"background": {"topColor": "#12345"}})", "background.topColor", "#RRGGBB"},
      {R"({"background": {"bitmapSize": 101}})", "background.bitmapSize", "0 .. 100"},
      {R"({"files": [{"name": "a.txt"}]})", "files[0].source", "is required"},
      {R"({"files": [{"source": "missing-file.bin"}]})", "files[0].source", "does not exist"},
      {R"({"languages": []})", "languages", "at least one language"},
      {R"({"languages": [{"name": "English", "strings": {"13": "broken"}}]})", "languages[0].strings.13",
       "%d"},
      {R"({"languages": [{"name": "English", "strings": {"0": "<product> %s"}}]})",
       "languages[0].strings.0", "must not contain"},
      {R"({"languages": [{"name": "English", "strings": {"10000": "x"}}]})", "languages[0].strings.10000",
       "0 .. 9999"},
      {R"({"fileDeletions": [{"path": "~~THE END~~"}]})", "fileDeletions[0].path", "end marker"},
      {R"({"time": "yesterday"})", "time", "YYYY-MM-DD"},
      {R"({"time": "2021-02-29"})", "time", "not a valid date"},
      {R"({"time": "2020-04-31T10:00:00Z"})", "time", "not a valid date"},
      {R"({"uninstall": {"time": {"year": 2023, "month": 2, "day": 30}}})", "uninstall.time", "not a valid date"},
      {R"({"uninstall": {"program": ""}})", "uninstall.program", "must not be empty"},
      {R"([1, 2])", "(top level)", "must be an object"},
  };
  for (const Case& c : cases) {
    const ProjectResult r = parse(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error.file, "test.json");
    EXPECT_EQ(r.error.field, c.field) << c.json;
    EXPECT_NE(r.error.message.find(c.message), std::string::npos) << c.json << " -> " << r.error.message;
    EXPECT_NE(r.error.text().find(c.field), std::string::npos);
  }
}

// Sources that are missing or of the other kind say which of the two is wrong; an icon that the
// archive would drop is refused.
TEST(ProjectFile, SourcesThatAreMissingOrOfTheOtherKindAreNamed) {
  rp::test::TempFolder dir("sources");
  dir.write("folder/x.txt", "x");
  struct Case {
    const char* json;
    const char* field;
    const char* message;
  };
  const Case cases[] = {
      {R"({"folders": [{"source": "nope"}]})", "folders[0].source", "/nope does not exist"},
      {R"({"folders": [{"source": "folder/x.txt"}]})", "folders[0].source", "folder/x.txt is not a folder"},
      {R"({"files": [{"source": "folder"}]})", "files[0].source", "folder is a folder, not a file"},
      {R"({"files": [{"source": "folder/y.txt"}]})", "files[0].source", "folder/y.txt does not exist"},
      {R"({"files": [{"source": "folder/x.txt", "icon": "x.ico"}]})", "files[0].icon", "only for a file with a shortcut"},
      {R"({"folders": [{"source": "folder", "icon": "x.ico", "flags": 4}]})", "folders[0].icon", "only for a file with a shortcut"},
  };
  for (const Case& c : cases) {
    const ProjectResult r = parse(c.json, dir.path());
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error.field, c.field) << c.json;
    EXPECT_NE(r.error.message.find(c.message), std::string::npos) << c.json << " -> " << r.error.message;
  }
}

TEST(ProjectFile, SyntaxErrorsNameTheFile) {
  // The text breaks off after a key, so there is no complete value to which a field path could
  // point, and just the file and message are checked.
  const ProjectResult r = parse("{\"product\": ");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.file, "test.json");
  EXPECT_NE(r.error.message.find("not valid JSON"), std::string::npos);
}

// The JSON library rejects a number beyond the double range with its own kind of exception.
TEST(ProjectFile, NumbersBeyondRangeNameTheirField) {
  struct Case {
    const char* json;
    const char* field;
  };
  // A double ends near 1.8e308, so 1e999 and -1e400 both overflow. The paths check the counting:
  // files[1] needs the index to move on past a finished object, and languages[0][2] needs one
  // index for each nested list. The first files entry also lacks its source, yet the overflow is
  // what gets reported, so it is found before the fields are checked.
  const Case cases[] = {
      {R"({"time": 1e999})", "time"},
      {R"({"files": [{"name": "a"}, {"size": -1e400}]})", "files[1].size"},
      {R"({"languages": [[1, 2, 1e999]]})", "languages[0][2]"},
  };
  for (const Case& c : cases) {
    const ProjectResult r = parse(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error.file, "test.json");
    EXPECT_EQ(r.error.field, c.field) << c.json;
    EXPECT_NE(r.error.message.find("number overflow"), std::string::npos) << r.error.message;
  }
}

TEST(ProjectFile, EmptyProjectGetsDefaultsAndTheEnglishTable) {
  const ProjectResult r = parse("{}");
  ASSERT_TRUE(r.ok()) << r.error.text();
  const Project& p = *r.project;
  ASSERT_EQ(p.languages.size(), 1u);
  EXPECT_EQ(p.languages[0].name, "English");
  // Text 13 stands for the whole table here; it must be the built-in one, as the project gives no
  // strings.
  EXPECT_EQ(p.languages[0].strings.at(13), defaultEnglishStrings().at(13));
  EXPECT_EQ(p.settings.version, "1.0");
  EXPECT_EQ(p.settings.productFlags & 0x4, 0x4u);  // uninstall support
  EXPECT_FALSE(p.coding.enciphered);
  EXPECT_TRUE(p.coding.compressed);
  EXPECT_TRUE(p.files.empty());
}

TEST(ProjectFile, DefaultStringsCarryTheConversionsTheirUsersFormat) {
  // A translation is held to the conversions expected for its number, so the built-in texts must
  // meet the same rule, or the defaults themselves would be refused.
  for (const auto& [number, text] : defaultEnglishStrings())
    EXPECT_EQ(conversionsIn(text), expectedConversions(number)) << "string " << number;
  // %% is a literal percent sign and is left out, and width and precision are dropped, so %5.2f
  // counts as %f. The order is kept because arguments are matched by position.
  EXPECT_EQ(conversionsIn("100%% done %s, %5.2f %c"), "%s%f%c");
  EXPECT_NE(defaultEnglishStrings().at(77).find("<file>"), std::string::npos);
  EXPECT_NE(defaultEnglishStrings().at(105).find("<a>"), std::string::npos);
}

TEST(ProjectFile, FilesFromListsAndFoldersWithTheirProperties) {
  rp::test::TempFolder dir("project");
  // b.txt is written before a.exe, while the checks below expect a.exe first: the order in the
  // project must not depend on how the files were created.
  dir.write("app/b.txt", "bee");
  dir.write("app/a.exe", "exe");
  dir.write("app/sub/c.dll", "dll");
  dir.write("app/skip.tmp", "tmp");
  const fs::path single = dir.write("readme.txt", "read me");
  using namespace std::chrono;
  // Gives the file a known time, although the parser is expected to leave the stamp unset for a
  // file without a "time" field.
  const auto when = file_clock::from_sys(sys_days{year{2021} / 3 / 4} + hours{5} + minutes{6} + seconds{7});
  fs::last_write_time(single, when);

  // The folder's kind, attributes and time apply to the files found in it. "*.tmp" removes
  // skip.tmp, which leaves three files behind the single readme.txt, four in total.
  const ProjectResult r = parse(R"({
    "product": {"name": "Demo", "version": "2.5"},
    "languages": [{"name": "English"}, {"name": "Deutsch", "strings": {"49": "Abbrechen"}}],
    "files": [{"source": "readme.txt", "startMenuShortcut": true, "shortcutName": "Read me", "overwrite": 3}],
    "folders": [{"source": "app", "prefix": "bin", "exclude": ["*.tmp"], "kind": "versioned",
                 "attributes": ["readonly"], "time": "2020-01-02T03:04:05Z"}]
  })", dir.path());
  ASSERT_TRUE(r.ok()) << r.error.text();
  const Project& p = *r.project;
  ASSERT_EQ(p.files.size(), 4u);
  EXPECT_EQ(p.files[0].name, "readme.txt");
  // The shortcut is bit 0x2 and the overwrite mode is stored from bit 2 upward: 3 << 2 is 0xC,
  // together 0xE.
  EXPECT_EQ(p.files[0].flags, 0x2u | (3u << 2));
  EXPECT_EQ(p.files[0].info, "Read me");
  EXPECT_FALSE(p.files[0].stamp);  // taken from the file when the payload is made
  // The prefix and the path below the source folder are joined with backslashes, whatever
  // separator the system uses.
  EXPECT_EQ(p.files[1].name, "bin\\a.exe");
  EXPECT_EQ(p.files[2].name, "bin\\b.txt");
  EXPECT_EQ(p.files[3].name, "bin\\sub\\c.dll");
  EXPECT_EQ(p.files[3].kind, FileKindValue::Versioned);
  EXPECT_EQ(p.files[3].attributes, 1);
  ASSERT_TRUE(p.files[3].stamp);
  EXPECT_EQ(*p.files[3].stamp, (StampValue{2020, 1, 2, 3, 4, 5}));
  ASSERT_EQ(p.languages.size(), 2u);
  EXPECT_EQ(p.languages[1].strings.at(49), "Abbrechen");
  EXPECT_EQ(p.languages[1].strings.at(48), defaultEnglishStrings().at(48));  // filled from English
}

// Patterns name folders with either separator, as archive names do, and ignore case.
TEST(ProjectFile, IncludeAndExcludePatternsTakeEitherSeparator) {
  rp::test::TempFolder dir("patterns");
  for (const char* name : {"app/bin/tool.exe", "app/bin/old/tool.exe", "app/docs/a.TXT", "app/b.txt"}) dir.write(name, "x");
  struct Case {
    const char* folder;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {R"({"source": "app", "exclude": ["bin/tool.exe"]})", {"b.txt", "bin\\old\\tool.exe", "docs\\a.TXT"}},
      {R"({"source": "app", "exclude": ["bin\\*"]})", {"b.txt", "docs\\a.TXT"}},
      {R"({"source": "app", "include": ["BIN/*/tool.exe", "*.txt"]})", {"b.txt", "bin\\old\\tool.exe", "docs\\a.TXT"}},
  };
  for (const Case& c : cases) {
    const ProjectResult r = parse(std::string(R"({"folders": [)") + c.folder + "]}", dir.path());
    ASSERT_TRUE(r.ok()) << r.error.text();
    std::vector<std::string> names;
    for (const ProjectFile& f : r.project->files) names.push_back(f.name);
    EXPECT_EQ(names, c.names) << c.folder;
  }
}

TEST(ProjectFile, ArchiveNamesStayInsideTheirFolder) {
  rp::test::TempFolder dir("names");
  dir.write("x.txt", "x");
  for (const char* name : {"..\\x.txt", "C:\\x.txt", "\\x.txt", "a\\\\x.txt", "a/../x.txt", "", "CON",
                           "nul.txt", "sub\\LPT1", "x.txt:stream", "x.txt.", "x.txt ", "x?.txt"}) {
    const nlohmann::json project = {{"files", {{{"source", "x.txt"}, {"name", name}}}}};
    const ProjectResult r = parse(project.dump(), dir.path());
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error.field, "files[0].name") << name;
  }
  // The installer refuses names of MAX_PATH characters or more and components over 255, counted
  // in UTF-16 units: 200 two-byte letters are 400 bytes of UTF-8 but 200 units, and pass.
  auto umlauts = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "\xC3\xA4";
    return out;
  };
  struct Length {
    std::string name;
    bool ok;
  };
  for (const Length& c : {Length{"abc\\" + std::string(255, 'a'), true}, Length{"abcd\\" + std::string(255, 'a'), false},
                          Length{std::string(256, 'a'), false}, Length{umlauts(200), true},
                          Length{umlauts(256), false}}) {
    const nlohmann::json project = {{"files", {{{"source", "x.txt"}, {"name", c.name}}}}};
    const ProjectResult r = parse(project.dump(), dir.path());
    EXPECT_EQ(r.ok(), c.ok) << c.name.size() << " bytes: " << r.error.text();
    if (!c.ok) {
      EXPECT_NE(r.error.message.find("too long"), std::string::npos) << r.error.message;
    }
  }
}

TEST(ProjectFile, OptionBitsFromRawWordsAndNames) {
  // Raw words may be numbers or hexadecimal texts, and the named options are applied on top of
  // them. A name set to false clears its bit even if the raw word sets it: 0x100 in flags and 0x2
  // in flags2 go in, and neither comes out.
  const ProjectResult r = parse(R"({"options": {"flags": "0x100", "flagsHigh": 16, "flags2": "0x2",
                                               "chooseFolder": true, "singleInstaller": false,
                                               "progressWindow": true, "restorePoint": false,
                                               "asciiFolderOnly": true},
                                   "master": {"name": "Base"}})");
  ASSERT_TRUE(r.ok()) << r.error.text();
  const ProjectSettings& s = r.project->settings;
  EXPECT_EQ(static_cast<std::uint32_t>(s.productFlags), 0x80u | 0x10000u);         // 0x100 cleared, master set
  // The two flag words share one 64-bit value with flagsHigh in the upper half. The raw 16
  // survives as 0x10 and a named option adds 0x80000.
  EXPECT_EQ(static_cast<std::uint32_t>(s.productFlags >> 32), 0x10u | 0x80000u);
  EXPECT_EQ(s.productFlags2, 0x10000u);
}

TEST(ProjectFile, TranslationsFromFiles) {
  rp::test::TempFolder dir("languages");
  dir.write("de.json", R"({"49": "Abbrechen", "81": "Nur für %d-Bit-Windows."})");
  // Text 81 must carry %d, as it does in de.json; this version leaves it out.
  dir.write("bad.json", R"({"81": "Nur für Windows."})");
  const ProjectResult ok = parse(R"({"languages": [{"name": "Deutsch", "file": "de.json"}]})", dir.path());
  ASSERT_TRUE(ok.ok()) << ok.error.text();
  EXPECT_EQ(ok.project->languages[0].strings.at(49), "Abbrechen");
  const ProjectResult bad = parse(R"({"languages": [{"name": "Deutsch", "file": "bad.json"}]})", dir.path());
  ASSERT_FALSE(bad.ok());
  // The path joins the field that names the file, the file itself and the number of the text, so
  // the author knows which of the two files to open.
  EXPECT_EQ(bad.error.field, "languages[0].file(bad.json).81");
}

TEST(ProjectFile, TwoFilesForTheSameDestinationAreRefused) {
  rp::test::TempFolder dir("duplicates");
  dir.write("a/x.txt", "a");
  dir.write("b/X.TXT", "b");
  const ProjectResult same = parse(R"({"folders": [{"source": "a"}, {"source": "b"}]})", dir.path());
  ASSERT_FALSE(same.ok());
  EXPECT_EQ(same.error.field, "folders[1](X.TXT)");
  EXPECT_NE(same.error.message.find("folders[0](x.txt)"), std::string::npos) << same.error.message;
  // Other kinds go to other folders.
  const ProjectResult kinds =
      parse(R"({"folders": [{"source": "a"}, {"source": "b", "kind": "system"}]})", dir.path());
  EXPECT_TRUE(kinds.ok()) << kinds.error.text();

  // Kinds that share a folder, and overrides the installer reads as the same place.
  struct Case {
    const char* files;
    bool refused;
  };
  const Case cases[] = {
      {R"([{"source": "a/x.txt"}, {"source": "a/x.txt", "kind": "versioned"}])", true},
      {R"([{"source": "a/x.txt", "kind": "system"}, {"source": "a/x.txt", "kind": "comServer"}])", true},
      {R"([{"source": "a/x.txt"}, {"source": "a/x.txt", "kind": "shared"}])", false},
      {R"([{"source": "a/x.txt"}, {"source": "a/x.txt", "toUninstallFolder": true}])", false},
      {R"([{"source": "a/x.txt", "toUninstallFolder": true}, {"source": "a/x.txt", "kind": "font", "toUninstallFolder": true}])", true},
      // An override without "\" renames the file.
      {R"([{"source": "a/x.txt", "name": "q.txt", "destination": "X.TXT"}, {"source": "a/x.txt"}])", true},
      {R"([{"source": "a/x.txt", "name": "q.txt", "destination": "y.txt"}, {"source": "a/x.txt"}])", false},
      // An override ending in "\" is a folder that takes the file's own name.
      {R"([{"source": "a/x.txt", "destination": "%Desktop%\\"}, {"source": "a/x.txt", "name": "sub/x.txt", "destination": "%desktop%\\"}])", true},
      {R"([{"source": "a/x.txt", "destination": "%Desktop%\\"}, {"source": "a/x.txt", "name": "y.txt", "destination": "%Desktop%\\"}])", false},
  };
  for (const Case& c : cases) {
    const ProjectResult r = parse(std::string(R"({"files": )") + c.files + "}", dir.path());
    EXPECT_EQ(!r.ok(), c.refused) << c.files << ": " << r.error.text();
    if (c.refused && !r.ok()) {
      EXPECT_EQ(r.error.field, "files[1]") << c.files;
    }
  }
}

#if !defined(_WIN32)
// Links are taken as what they point to, under their own names (as the Windows build sees them);
// a link to nothing, a link back into the folder being walked and a name that is no UTF-8 stop the
// build instead of leaving files out or garbling them.
TEST(ProjectFile, FolderWalksTakeLinksByTheirOwnNames) {
  rp::test::TempFolder dir("links");
  dir.write("app/a.txt", "a");
  dir.write("app/sub/b.txt", "b");
  fs::create_directories(dir.path() / "app/sub/empty");  // the archive holds files only
  fs::create_symlink("a.txt", dir.path() / "app/link.txt");
  fs::create_directory_symlink("sub", dir.path() / "app/linked");
  const ProjectResult r = parse(R"({"folders": [{"source": "app/"}]})", dir.path());
  ASSERT_TRUE(r.ok()) << r.error.text();
  std::vector<std::string> names;
  for (const ProjectFile& f : r.project->files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "link.txt", "linked\\b.txt", "sub\\b.txt"}));

  struct Bad {
    const char* link;
    const char* target;
    const char* message;
  };
  // (The walk meets the loop through "sub" or through "linked", whichever the folder lists first.)
  for (const Bad& b : {Bad{"app/sub/up", "..", "/up leads back into a folder it is in"},
                       Bad{"app/gone.txt", "missing.txt", "the link gone.txt points to nothing"}}) {
    fs::create_symlink(b.target, dir.path() / b.link);
    const ProjectResult bad = parse(R"({"folders": [{"source": "app"}]})", dir.path());
    ASSERT_FALSE(bad.ok()) << b.link;
    EXPECT_EQ(bad.error.field, "folders[0].source");
    EXPECT_NE(bad.error.message.find(b.message), std::string::npos) << bad.error.message;
    fs::remove(dir.path() / b.link);
  }
  dir.write("app/caf\xE9.txt", "latin-1 name");
  const ProjectResult latin1 = parse(R"({"folders": [{"source": "app"}]})", dir.path());
  ASSERT_FALSE(latin1.ok());
  EXPECT_NE(latin1.error.message.find("is not UTF-8"), std::string::npos) << latin1.error.text();
}
#endif

// A file's time stamp is its last write time in whole seconds, cut down (not towards 1970).
TEST(ProjectFile, FileTimesAreCutToWholeSeconds) {
  rp::test::TempFolder dir("stamps");
  const fs::path file = dir.write("x.txt", "x");
  using namespace std::chrono;
  struct Case {
    sys_time<milliseconds> when;
    StampValue stamp;
  };
  const Case cases[] = {
      {sys_days{year{2021} / 3 / 4} + hours{5} + minutes{6} + milliseconds{7900}, {2021, 3, 4, 5, 6, 7}},
#if !defined(_WIN32)  // Wine does not carry times before 1970 between the Unix file system and Windows
      {sys_days{year{1970} / 1 / 1} - milliseconds{500}, {1969, 12, 31, 23, 59, 59}},
#endif
  };
  for (const Case& c : cases) {
    fs::last_write_time(file, file_clock::from_sys(c.when));
    EXPECT_EQ(fileStamp(file), c.stamp);
  }
}
