/*
 * Builds small installers from a project in a temporary folder, inspects them, extracts their
 * files and compares names, contents, times and attributes with the sources. The fixture's built()
 * runs parse, build and inspection and keeps the image bytes, which later steps write to disk or
 * damage on purpose. Inspection comes before extraction, because extractFiles works from an
 * Inspection, either with the data held in memory or together with an open InstallerFileSource.
 * Failure tests check the reported code and also what is left in the output folder. Two tests need
 * no built installer and give records straight to the name and conflict checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "builder/file_collection.h"
#include "builder/installer_build.h"
#include "builder/installer_extract.h"
#include "builder/installer_source.h"
#include "builder/cli.h"
#include "builder/project_file.h"
#include "tests/support/archive_codings.h"
#include "tests/support/pe_test_image.h"
#include "tests/support/temp_folder.h"
#include "core/checksum.h"
#include "payload/payload_header.h"

using namespace rp::builder;
namespace fs = std::filesystem;

namespace {

// Opens in binary mode so that bytes compare unchanged on Windows too. A file that cannot be
// opened gives an empty string, the same result as an empty file.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// GoogleTest makes a new fixture for each test, so a test may add sources to dir_ or overwrite
// image_ without affecting another.
class ExtractFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string big;
    // 200000 bytes exceed three 65536-byte blocks (196608), so the contents need a fourth. The
    // shifted term changes every 32 bytes and keeps the data from being a plain 256-byte cycle.
    for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 37) ^ (i >> 5));
    dir_.write("src/data/big.bin", big);
    dir_.write("src/empty.dat", "");
    dir_.write("src/lib.dll", "shared library bytes");
    // The project yields four records: the two listed files, then data\big.bin and empty.dat from
    // the folder. lib.dll is excluded from the folder so that it appears only as the shared file,
    // while empty.dat is packed twice, once under another name with its own time and attribute.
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

  // Goes through the JSON text, so the project parser is exercised as well. The checks are EXPECT
  // because GoogleTest's ASSERT macros need a function returning void; callers therefore assert on
  // the returned ok themselves.
  Inspection built(const nlohmann::json& j) {
    ProjectResult r = parseProjectText(j.dump(), "extract.json", dir_.path());
    EXPECT_TRUE(r.ok()) << r.error.text();
    const BuildOutput out = buildInstaller(*r.project, runtime_);
    EXPECT_TRUE(out.ok) << out.error.text();
    // Each call replaces the kept image, so a test that needs the earlier bytes must copy them or
    // write them out first.
    image_ = out.image;
    return inspectInstaller(out.image);
  }

  rp::test::TempFolder dir_{"extract"};
  nlohmann::json json_;
  Bytes runtime_ = rp::test::makeTestPeImage();
  Bytes image_;
};

std::chrono::sys_seconds writeTime(const fs::path& p) {
  using namespace std::chrono;
  // Cuts the file system's finer resolution to whole seconds, the precision of the times in the
  // project.
  return time_point_cast<seconds>(file_clock::to_sys(fs::last_write_time(p)));
}

}  // namespace

TEST_F(ExtractFixture, EveryCodingGivesTheSameFilesWithTheirTimesAndAttributes) {
  for (const rp::test::ArchiveCoding& coding : rp::test::everyArchiveCoding()) {
    SCOPED_TRACE(coding.name());
    nlohmann::json j = coding.appliedTo(json_);
    const Inspection in = built(j);
    ASSERT_TRUE(in.ok);
    // A new folder for each coding, since extracting without force refuses files that already
    // exist.
    rp::test::TempFolder out("extract-out");
    const ExtractResult r = extractFiles(in, out.path() / "files", false);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.written, 4u);
    EXPECT_EQ(readText(out.path() / "files/data/big.bin"), readText(dir_.path() / "src/data/big.bin"));
    EXPECT_EQ(readText(out.path() / "files/_shared/lib.dll"), "shared library bytes");
    EXPECT_EQ(readText(out.path() / "files/empty.dat"), "");
    using namespace std::chrono;
    EXPECT_EQ(writeTime(out.path() / "files/data/big.bin"), sys_days{2021y / 6 / 7} + 8h + 9min + 10s);
    const fs::path readOnly = out.path() / "files/docs/read-only.txt";
    EXPECT_EQ(writeTime(readOnly), sys_days{2020y / 1 / 2} + 3h + 4min + 5s);
    EXPECT_EQ(fs::status(readOnly).permissions() & fs::perms::owner_write, fs::perms::none);
    // Windows does not delete a read-only file, so write permission comes back before the folder
    // is cleaned up. It must follow the permission check above.
    fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST_F(ExtractFixture, ListShowsSizeTimeAttributesAndTheExtractionName) {
  const Inspection in = built(json_);
  std::ostringstream text;
  printFileList(in, text);
  // Listed files come before folder files. Only read-only.txt has a time of its own; the others
  // show the project's time. The 20 is the length of "shared library bytes".
  EXPECT_EQ(text.str(),
            "          20  2021-06-07 08:09:10  ----  _shared/lib.dll\n"
            "           0  2020-01-02 03:04:05  r---  docs/read-only.txt\n"
            "      200000  2021-06-07 08:09:10  ----  data/big.bin\n"
            "           0  2021-06-07 08:09:10  ----  empty.dat\n");
}

TEST_F(ExtractFixture, ADamagedInstallerWritesNothingAndNamesTheCorruptCode) {
  nlohmann::json j = json_;
  // Puts the archive at the end of the file, which is why a byte counted back from the end lies
  // inside it.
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
  // Even the output folder must be missing: a failed inspection stops extraction before anything
  // is created.
  EXPECT_FALSE(fs::exists(out.path() / "files"));
}

// Device names are refused in either case, with an extension and below a folder. The accepted list
// holds the near misses: COM10.txt and console.txt only begin like a device name.
TEST(ExtractionName, NamesThatCouldLeaveTheFolderOrAreNoFileNamesAreRefused) {
  for (const char* name :
       {"..\\escape.txt", "sub\\..\\..\\escape.txt", "\\absolute.txt", "/absolute.txt", "C:\\Windows\\x.dll",
        "C:x.dll", "file.txt:stream", "CON", "nul.txt", "sub\\COM1", "lpt9.log", "CONIN$", "trailing.", "blank ",
        "a\\\\b", "a\\.\\b", "ques?.txt", "star*.txt", "pipe|.txt", "quote\".txt", "less<.txt", "tab\t.txt", ""}) {
    rp::FileRecord r;
    r.name = name;
    EXPECT_FALSE(extractionName(r)) << name;
  }
  // Kinds 1, 4 and 7 and flag 0x40 each lead to a folder of their own, so such a file cannot
  // collide with an ordinary one of the same name.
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
    // A refusal turns into readable text here, so it shows up as a failed comparison instead of an
    // access to an empty optional.
    EXPECT_EQ(extractionName(r).value_or("(refused)"), g.expected) << g.name;
  }
}

TEST(ExtractFiles, RefusesCaseTwinsAndExistingFilesBeforeWritingAnything) {
  auto file = [](const char* name, const char* data) {
    InspectedFile f;
    f.record.name = name;
    // strlen leaves out the terminating zero, so the data is just the visible characters.
    f.data.assign(data, data + std::strlen(data));
    return f;
  };
  Inspection in;
  in.ok = true;
  // The twins differ only in letter case and stand behind first.txt. Had names been checked one by
  // one while writing, first.txt would already exist when the clash was found.
  in.files = {file("first.txt", "1"), file("Docs\\Readme.txt", "2"), file("docs\\README.TXT", "3")};
  rp::test::TempFolder out("extract-out");
  ExtractResult r = extractFiles(in, out.path(), false);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("name the same file"), std::string::npos) << r.error;
  EXPECT_FALSE(fs::exists(out.path() / "first.txt"));

  // Again the conflict is on the second file, so a missing first.txt proves that existing files
  // are looked for before the first write.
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

namespace {

// A file larger than a record the reader holds whole, so that it streams over many of the
// fixture's 64 KiB blocks.
std::string multiBlockContents() {
  // The extra 1 MiB alone fills sixteen 64 KiB blocks.
  std::string movie(rp::kLargestWholeRecord + (1u << 20), '\0');
  for (std::size_t i = 0; i < movie.size(); ++i)
    movie[i] = static_cast<char>(((i * 2654435761u) >> 15) & (i % 7 ? 0xFF : 0x0F));
  return movie;
}

// Reads the lowest byte first: 00 00 01 00 gives 65536. The casts keep the top byte from being
// shifted into the sign bit of an int. The caller must make sure that four bytes exist at the
// offset.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Damages the archive of `image` one byte at region offset `where` (a block's coded bytes) and
// makes the archive checksum and the image checksum match again, so that the damage is found by
// the block or record check it reaches. With `fixBlock` the block's own checksum is made to match
// as well (stored blocks: the damage then reaches the record's data checksum).
Bytes damagedArchive(const Bytes& image, std::uint32_t sectionOffset, std::uint64_t where, bool fixBlock) {
  Bytes out = image;
  rp::PayloadHeader h;
  EXPECT_TRUE(rp::readPayloadHeader(out.data() + sectionOffset, out.size() - sectionOffset, h).ok());
  const std::size_t region = sectionOffset + h.archiveOffset;
  // Each block is a 4-byte length, a 4-byte checksum and the coded bytes, so the next one starts 8
  // + length further on. With 65536 coded bytes per block, offset 3145728 passes 47 blocks
  // (3080568 bytes) and stops in the next.
  std::size_t block = region;
  while (block + 8 + le32(out, block) <= region + where) block += 8 + le32(out, block);
  // XOR with a nonzero value changes the byte whatever it was. It must not hit a block's length
  // field, which is read again below.
  out[region + where] ^= 0x5A;
  const std::size_t blockLength = le32(out, block);
  // Has to come before the archive checksum, which also covers the block's checksum field.
  if (fixBlock) put32(out, block + 4, rp::payloadChecksum(out.data() + block + 8, blockLength));
  // Skips the magic, the version text with one byte behind it, and 28 bytes of fields. For version
  // "38.0" that is 4 + 4 + 1 + 28 = 37 bytes into the section.
  const std::size_t archiveChecksumField = sectionOffset + 4 + h.version.size() + 1 + 28;
  put32(out, archiveChecksumField, rp::payloadChecksum(out.data() + region, static_cast<std::size_t>(h.archiveSize)));
  // Comes last because the image checksum covers all the bytes patched above.
  EXPECT_TRUE(updateImageChecksum(out));
  return out;
}

}  // namespace

TEST_F(ExtractFixture, AFileOfManyBlocksIsExtractedFromTheInstallerFileByteForByte) {
  const std::string movie = multiBlockContents();
  dir_.write("src/media/movie.bin", movie);
  // Runs the four combinations of compressed or stored data and of an archive in the section or in
  // the file, since each reaches the streamed record differently.
  for (bool compress : {true, false})
    for (bool inFile : {false, true}) {
      SCOPED_TRACE(std::string(compress ? "compressed" : "stored") + (inFile ? " in file" : " in section"));
      nlohmann::json j = json_;
      j["coding"]["compress"] = compress;
      j["coding"]["level"] = 1;
      j["coding"]["archiveInFile"] = inFile;
      const Inspection held = built(j);
      ASSERT_TRUE(held.ok);
      const fs::path setup = dir_.write("setup.exe", std::string(image_.begin(), image_.end()));

      InstallerFileSource installer;
      ASSERT_TRUE(installer.open(setup));
      const Inspection in = inspectInstaller(installer);
      ASSERT_TRUE(in.ok) << damageText(in);
      ASSERT_EQ(in.files.size(), 5u);  // the list first, then the folder in name order
      // Index 4 follows the two listed files, data\big.bin and empty.dat.
      const InspectedFile& record = in.files[4];
      EXPECT_EQ(record.record.name, "media\\movie.bin");
      EXPECT_EQ(record.dataSize, movie.size());
      EXPECT_TRUE(record.data.empty());  // read from the file, not held
      EXPECT_EQ(record.dataChecksum, rp::payloadChecksum(movie.data(), movie.size()));
      // The report and the list read from the file are those of the installer held in memory.
      std::ostringstream fromFile, fromMemory;
      printInspection(in, fromFile);
      printFileList(in, fromFile);
      printInspection(held, fromMemory);
      printFileList(held, fromMemory);
      EXPECT_EQ(fromFile.str(), fromMemory.str());

      rp::test::TempFolder out("extract-out");
      const ExtractResult r = extractFiles(installer, in, out.path() / "files", false);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.written, 5u);
      // Compared inside EXPECT_TRUE so that a failure does not print both large strings.
      EXPECT_TRUE(readText(out.path() / "files/media/movie.bin") == movie);
      EXPECT_EQ(readText(out.path() / "files/data/big.bin"), readText(dir_.path() / "src/data/big.bin"));
      using namespace std::chrono;
      EXPECT_EQ(writeTime(out.path() / "files/media/movie.bin"), sys_days{2021y / 6 / 7} + 8h + 9min + 10s);
      fs::permissions(out.path() / "files/docs/read-only.txt", fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST_F(ExtractFixture, DamageInTheArchiveIsReportedFromTheFileAsFromMemoryAndWritesNothing) {
  dir_.write("src/media/movie.bin", multiBlockContents());
  nlohmann::json j = json_;
  j["coding"]["compress"] = false;
  j["coding"]["level"] = 1;
  j["coding"]["archiveInFile"] = true;
  const Inspection held = built(j);
  ASSERT_TRUE(held.ok);
  const Bytes good = image_;
  const std::uint32_t section = held.sectionOffset;
  // The records in front hold only 200020 bytes of file data, so this offset lies well beyond
  // them.
  const std::uint64_t middle = 3u << 20;  // in the streamed record's data
  // Each image carries one kind of damage. The last two flip the same byte: with the block
  // checksum left stale the block check reports it, with it corrected only the record's data
  // checksum does.
  const struct {
    const char* what;
    Bytes image;
    const char* damage;
  } cases[] = {
      {"a flipped byte", [&] { Bytes b = good; b[b.size() - 100000] ^= 0x01; return b; }(), "corrupt code 55: archive"},
      {"a configuration block longer than the section",  // field 4, behind the magic, "38.0" and field 3
       [&] { Bytes b = good; put32(b, section + 13, 0x3000000); return b; }(), "corrupt code 22: payload header"},
      {"more files than the section holds sizes for",  // field 8
       [&] { Bytes b = good; put32(b, section + 29, 0x10000000); return b; }(), "corrupt code 28: payload header"},
      {"a block that fails its checksum", damagedArchive(good, section, middle, false),
       "corrupt code 62: file record 4"},
      {"record data that fails its checksum", damagedArchive(good, section, middle, true),
       "corrupt code 100: file record 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path setup = dir_.write("damaged.exe", std::string(c.image.begin(), c.image.end()));
    InstallerFileSource installer;
    ASSERT_TRUE(installer.open(setup));
    const Inspection fromFile = inspectInstaller(installer);
    const Inspection fromMemory = inspectInstaller(c.image);
    EXPECT_FALSE(fromFile.ok);
    // Streaming from the file and reading from memory must find the same problems, so neither
    // route can drift from the other.
    EXPECT_EQ(fromFile.problems, fromMemory.problems);
    EXPECT_EQ(damageText(fromFile), c.damage);
    std::ostringstream a, b;
    printInspection(fromFile, a);
    printInspection(fromMemory, b);
    EXPECT_EQ(a.str(), b.str());

    rp::test::TempFolder out("extract-out");
    // Repeats the case through the command line, which must return 1 and leave no output folder.
    EXPECT_EQ(runCommandLine({"extract", pathText(setup), "-o", pathText(out.path() / "files")}, "ramparton-build"), 1);
    EXPECT_FALSE(fs::exists(out.path() / "files"));
  }
}

TEST_F(ExtractFixture, AFileWhoseDataFailsWhileItIsWrittenIsRemovedAndTheDamageReported) {
  // The installer changes between the check and the writing: the record's data checksum fails
  // after part of the file was written.
  dir_.write("src/media/movie.bin", multiBlockContents());
  nlohmann::json j = json_;
  j["coding"]["compress"] = false;
  j["coding"]["level"] = 1;
  const Inspection held = built(j);
  ASSERT_TRUE(held.ok);
  const fs::path setup = dir_.write("setup.exe", std::string(image_.begin(), image_.end()));
  InstallerFileSource goodFile;
  ASSERT_TRUE(goodFile.open(setup));
  const Inspection checked = inspectInstaller(goodFile);
  ASSERT_TRUE(checked.ok);
  // The block checksum is made to match, so the blocks read well and the failure appears only at
  // the record's data checksum.
  const Bytes bad = damagedArchive(image_, held.sectionOffset, 3u << 20, true);
  const fs::path changed = dir_.write("changed.exe", std::string(bad.begin(), bad.end()));
  InstallerFileSource badFile;
  ASSERT_TRUE(badFile.open(changed));

  rp::test::TempFolder out("extract-out");
  // Pairs the changed file with the inspection of the good one, so extraction starts from a result
  // that says ok and has to notice the damage itself.
  const ExtractResult r = extractFiles(badFile, checked, out.path(), false);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.damaged);
  EXPECT_EQ(r.error, "corrupt code 100: file record 4");
  EXPECT_EQ(r.written, 4u);  // the files before it stay
  EXPECT_TRUE(fs::exists(out.path() / "data/big.bin"));
  // The partly written file is gone, so damaged contents are not left under the real name.
  EXPECT_FALSE(fs::exists(out.path() / "media/movie.bin"));
  fs::permissions(out.path() / "docs/read-only.txt", fs::perms::owner_write, fs::perm_options::add);
}
