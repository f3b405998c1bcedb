/*
 * Builds installers in memory from a JSON project and a synthetic PE image, inspects them, and
 * compares what is extracted or listed with the source files. The fixture writes a small source
 * tree and a base project before each test; a test changes a copy of that JSON and passes it
 * through parsing, building and inspection in one call. The last built image is kept so that a
 * test can damage it and inspect it again. The tests without the fixture fill in records by hand
 * to reach names and conflicts directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "builder/file_collection.h"
#include "builder/installer_build.h"
#include "builder/installer_extract.h"
#include "builder/project_file.h"
#include "tests/support/pe_test_image.h"
#include "tests/support/temp_folder.h"

using namespace rp::builder;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that line ends are compared as stored. A file that cannot be opened
// gives an empty string, so absence has to be tested with fs::exists.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExtractFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string big;
    // The shifted term changes every 32 bytes, so the pattern repeats after 8192 bytes instead of
    // 256. At 200000 bytes the file is also more than three times the blockSize of 65536 set
    // below.
    for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 37) ^ (i >> 5));
    dir_.write("src/data/big.bin", big);
    dir_.write("src/empty.dat", "");
    dir_.write("src/lib.dll", "shared library bytes");
    // This packs four files. lib.dll is excluded from the folder because it is listed separately
    // as shared, and would otherwise be packed a second time as a plain file. empty.dat goes in
    // twice, once as docs\read-only.txt with its own time and attribute and once through the
    // folder.
    json_ = {
        {"product", {{"name", "Extract Test"}, {"version", "2.0"}}},
        {"coding", {{"blockSize", 65536}}},
        {"time", "2021-06-07T08:09:10Z"},
        {"folders", {{{"source", "src"}, {"exclude", {"lib.dll"}}}}},
        {"files",
         {{{"source", "src/lib.dll"}, {"name", "lib.dll"}, {"kind", "shared"}},
          {{"source", "src/empty.dat"}, {"name", "docs\\read-only.txt"}, {"attributes", {"readonly"}},
           {"time", "2020-01-02T03:04:05Z"}}}},
    };
  }

  // Relative sources in the project are resolved against dir_. Each call replaces image_, so a
  // test that damages the image must copy it after the call it is interested in.
  Inspection built(const nlohmann::json& j) {
    ProjectResult r = parseProjectText(j.dump(), "extract.json", dir_.path());
    EXPECT_TRUE(r.ok()) << r.error.text();
    const BuildOutput out = buildInstaller(*r.project, runtime_);
    EXPECT_TRUE(out.ok) << out.error.text();
    image_ = out.image;
    return inspectInstaller(out.image);
  }

  rp::test::TempFolder dir_{"extract"};
  nlohmann::json json_;
  // A made-up PE image stands in for the runtime, so these tests need no Windows build.
  Bytes runtime_ = rp::test::makeTestPeImage();
  Bytes image_;
};

// File times use their own clock and may carry fractions of a second. Converting to system time
// and cutting to seconds makes them comparable with the UTC dates in the project.
std::chrono::sys_seconds writeTime(const fs::path& p) {
  using namespace std::chrono;
  return time_point_cast<seconds>(file_clock::to_sys(fs::last_write_time(p)));
}

}  // namespace

TEST_F(ExtractFixture, EveryCodingGivesTheSameFilesWithTheirTimesAndAttributes) {
  for (const char* cipher : {"mask", "blowfish"})
    for (bool compress : {true, false})
      for (bool inFile : {false, true}) {
        SCOPED_TRACE(std::string(cipher) + (compress ? " compressed" : " stored") + (inFile ? " in file" : " in section"));
        // Starts from a fresh copy so that no setting carries over between the eight combinations.
        nlohmann::json j = json_;
        j["coding"]["cipher"] = cipher;
        j["coding"]["compress"] = compress;
        j["coding"]["archiveInFile"] = inFile;
        const Inspection in = built(j);
        ASSERT_TRUE(in.ok);
        rp::test::TempFolder out("extract-out");
        const ExtractResult r = extractFiles(in, out.path() / "files", false);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.written, 4u);
        EXPECT_EQ(readText(out.path() / "files/data/big.bin"), readText(dir_.path() / "src/data/big.bin"));
        EXPECT_EQ(readText(out.path() / "files/_shared/lib.dll"), "shared library bytes");
        EXPECT_EQ(readText(out.path() / "files/empty.dat"), "");
        using namespace std::chrono;
        // big.bin has no time of its own and takes the project's "time"; read-only.txt below keeps
        // the one given in its entry.
        EXPECT_EQ(writeTime(out.path() / "files/data/big.bin"), sys_days{2021y / 6 / 7} + 8h + 9min + 10s);
        const fs::path readOnly = out.path() / "files/docs/read-only.txt";
        EXPECT_EQ(writeTime(readOnly), sys_days{2020y / 1 / 2} + 3h + 4min + 5s);
        EXPECT_EQ(fs::status(readOnly).permissions() & fs::perms::owner_write, fs::perms::none);
        // Makes the file writable again, because Windows refuses to delete read-only files and the
        // temporary folder could not be cleared.
        fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
      }
}

TEST_F(ExtractFixture, ListShowsSizeTimeAttributesAndTheExtractionName) {
  const Inspection in = built(json_);
  std::ostringstream text;
  printFileList(in, text);
  // Entries from "files" come first, then the folder's. Sizes are right-aligned to 12 columns, and
  // backslashes in stored names appear as forward slashes.
  EXPECT_EQ(text.str(),
            "          20  2021-06-07 08:09:10  ----  _shared/lib.dll\n"
            "           0  2020-01-02 03:04:05  r---  docs/read-only.txt\n"
            "      200000  2021-06-07 08:09:10  ----  data/big.bin\n"
            "           0  2021-06-07 08:09:10  ----  empty.dat\n");
}

TEST_F(ExtractFixture, ADamagedInstallerWritesNothingAndNamesTheCorruptCode) {
  nlohmann::json j = json_;
  // Puts the archive at the end of the image, which the offset of the damaged byte below relies
  // on.
  j["coding"]["archiveInFile"] = true;
  Inspection in = built(j);
  ASSERT_TRUE(in.ok);
  Bytes damaged = image_;
  damaged[damaged.size() - 10] ^= 0xFF;  // inside the archive region
  in = inspectInstaller(damaged);
  ASSERT_FALSE(in.ok);
  rp::test::TempFolder out("extract-out");
  const ExtractResult r = extractFiles(in, out.path() / "files", false);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("corrupt code 55"), std::string::npos) << r.error;
  // Not even the output folder may exist, so the refusal has to come before any directory is
  // created.
  EXPECT_FALSE(fs::exists(out.path() / "files"));
}

// Besides climbing and absolute paths, the list has the drive-relative "C:x.dll", stream names,
// device names with and without an extension, and trailing dots or blanks, which Windows drops
// from a name.
TEST(ExtractionName, NamesThatCouldLeaveTheFolderOrAreNoFileNamesAreRefused) {
  for (const char* name :
       {"..\\escape.txt", "sub\\..\\..\\escape.txt", "\\absolute.txt", "/absolute.txt", "C:\\Windows\\x.dll",
        "C:x.dll", "file.txt:stream", "CON", "nul.txt", "sub\\COM1", "lpt9.log", "CONIN$", "trailing.", "blank ",
        "a\\\\b", "a\\.\\b", "ques?.txt", "star*.txt", "pipe|.txt", "quote\".txt", "less<.txt", "tab\t.txt", ""}) {
    rp::FileRecord r;
    r.name = name;
    EXPECT_FALSE(extractionName(r)) << name;
  }
  // The kind or flag picks a subfolder, so a shared lib.dll cannot collide with a plain one.
  // COM10.txt and console.txt are near misses of device names and must pass.
  const struct {
    const char* name;
    int kind;
    std::uint32_t flags;
    const char* expected;
  } good[] = {
      {"app.exe", 0, 0, "app.exe"},          {"sub\\dir\\a.txt", 0, 0, "sub/dir/a.txt"},
      {"COM10.txt", 0, 0, "COM10.txt"},      {"console.txt", 0, 0, "console.txt"},
      {"lib.dll", 1, 0, "_shared/lib.dll"},  {"font.ttf", 4, 0, "_fonts/font.ttf"},
      {"sys.dll", 7, 0, "_system/sys.dll"},  {"icon.ico", 0, 0x40, "_uninstall/icon.ico"},
      {".hidden", 0, 0, ".hidden"},
  };
  for (const auto& g : good) {
    rp::FileRecord r;
    r.name = g.name;
    r.kind = g.kind;
    r.flags = g.flags;
    // A refusal shows up as "(refused)" in the failure message, where reading the empty optional
    // would be undefined.
    EXPECT_EQ(extractionName(r).value_or("(refused)"), g.expected) << g.name;
  }
}

TEST(ExtractFiles, RefusesCaseTwinsAndExistingFilesBeforeWritingAnything) {
  auto file = [](const char* name, const char* data) {
    InspectedFile f;
    f.record.name = name;
    f.data.assign(data, data + std::strlen(data));
    return f;
  };
  Inspection in;
  // Extraction turns down a failed inspection at once, so this must be set for the name checks to
  // be reached.
  in.ok = true;
  // first.txt is fine and stands first; its absence afterwards proves that the names were compared
  // before the first write. The other two differ only in case.
  in.files = {file("first.txt", "1"), file("Docs\\Readme.txt", "2"), file("docs\\README.TXT", "3")};
  rp::test::TempFolder out("extract-out");
  ExtractResult r = extractFiles(in, out.path(), false);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("name the same file"), std::string::npos) << r.error;
  EXPECT_FALSE(fs::exists(out.path() / "first.txt"));

  // Again the conflict is on the second file, so writing one by one would leave first.txt behind.
  in.files = {file("first.txt", "new"), file("second.txt", "new")};
  out.write("second.txt", "old");
  r = extractFiles(in, out.path(), false);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("--force"), std::string::npos) << r.error;
  EXPECT_FALSE(fs::exists(out.path() / "first.txt"));
  EXPECT_EQ(readText(out.path() / "second.txt"), "old");

  r = extractFiles(in, out.path(), true);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(readText(out.path() / "second.txt"), "new");
}
