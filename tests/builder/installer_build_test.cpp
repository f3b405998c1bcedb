/*
 * Builds complete installers from small projects and reads them back with inspectInstaller, so the
 * writing and the reading side are checked against each other. BuildFixture keeps the project as
 * JSON: a test copies it, changes a few keys, has it parsed and passes it to the builder together
 * with a test runtime. Further tests damage a finished image, vary the thread count, or compare
 * the streamed build with one that wholeAssembly puts together in memory. Builds to a file are
 * also checked for what remains on disk after success and failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

#include "builder/file_collection.h"
#include "builder/installer_listing.h"
#include "builder/installer_build.h"
#include "builder/project_file.h"
#include "core/text.h"
#include "payload/archive_writer.h"
#include "payload/payload_checksum.h"
#include "payload/payload_header.h"
#include "payload/payload_writer.h"
#include "tests/support/archive_codings.h"
#include "tests/support/pe_test_image.h"
#include "tests/support/temp_folder.h"

using namespace rp::builder;
namespace fs = std::filesystem;

namespace {

// A project with three files (one empty, one larger than a block) in a temporary folder.
class BuildFixture : public ::testing::Test {
 protected:
  // The folder supplies three files and the list names readme.txt again under docs, so a plain
  // build holds four entries.
  void SetUp() override {
    dir_.write("src/readme.txt", "Read me first.\r\n");
    dir_.write("src/empty.dat", "");
    std::string big;
    // At the block size of 65,536 set below, these 300,000 bytes run over several blocks.
    for (int i = 0; i < 300000; ++i) big += static_cast<char>((i * 131) ^ (i >> 7));
    dir_.write("src/data/big.bin", big);
    json_ = {
        {"product", {{"name", "Build Test"}, {"company", "Testers"}, {"version", "1.2.3"}}},
        {"options", {{"chooseFolder", false}}},
        {"coding", {{"blockSize", 65536}}},
        {"time", "2022-02-03T04:05:06Z"},
        {"folders", {{{"source", "src"}}}},
        {"files", {{{"source", "src/readme.txt"}, {"name", "docs\\readme.txt"}, {"desktopShortcut", true},
                    {"icon", "app.ico"}, {"arguments", "/x"}, {"destination", "%Desktop%\\readme.txt"}}}},
    };
  }

  // Parses the JSON against the temporary folder, where the relative sources lie. On an error the
  // test is marked as failed and goes on with an empty Project.
  Project project(const nlohmann::json& j) {
    ProjectResult r = parseProjectText(j.dump(), "build.json", dir_.path());
    EXPECT_TRUE(r.ok()) << r.error.text();
    return r.ok() ? *r.project : Project{};
  }

  // Builds in memory; the result carries the whole image as well as the offsets the tests use.
  BuildOutput build(const nlohmann::json& j) { return buildInstaller(project(j), runtime_); }

  rp::test::TempFolder dir_{"build"};
  nlohmann::json json_;
  Bytes runtime_ = rp::test::makeTestPeImage();
};

}  // namespace

TEST_F(BuildFixture, EveryCodingCombinationReadsBackWithItsFiles) {
  // The same project goes through each coding, so only the way of storing may differ, not the
  // files that come back.
  for (const rp::test::ArchiveCoding& coding : rp::test::everyArchiveCoding()) {
    SCOPED_TRACE(coding.name());
    nlohmann::json j = coding.appliedTo(json_);
    const auto& [cipher, compress, inFile] = coding;
    const BuildOutput out = build(j);
    ASSERT_TRUE(out.ok) << out.error.text();
    // With the archive in the file, the payload is the last thing in the image, so its offset and
    // size must add up to the full length.
    if (inFile) {
      EXPECT_EQ(out.image.size(), out.sectionOffset + out.payloadSize);
    }
    const Inspection in = inspectInstaller(out.image);
    // Lists each problem before the assertion below ends the test.
    for (const std::string& p : in.problems) ADD_FAILURE() << p;
    ASSERT_TRUE(in.ok);
    EXPECT_TRUE(in.stubChecksumMatches);
    EXPECT_TRUE(in.imageChecksumMatches);
    // Cipher and compression are marked in two different flag fields, and each bit must be set
    // exactly when its coding is in use.
    EXPECT_EQ(in.header.productFlags2.has(0x1000), std::string(cipher) == "blowfish");
    EXPECT_EQ(in.record.productFlags.has(0x20), compress);
    EXPECT_EQ(in.record.archiveInFile, inFile ? 1 : 0);
    EXPECT_EQ(in.record.DisplayName, u"Build Test");
    EXPECT_EQ(in.record.DisplayVersion, "1.2.3");
    ASSERT_EQ(in.files.size(), 4u);  // the list first, then the folder in name order
    EXPECT_EQ(in.files[1].record.name, "data\\big.bin");
    EXPECT_EQ(in.files[1].data.size(), 300000u);
    EXPECT_EQ(in.files[2].record.name, "empty.dat");
    EXPECT_TRUE(in.files[2].data.empty());
    EXPECT_EQ(in.files[3].record.name, "readme.txt");
    const rp::FileRecord& readme = in.files[0].record;
    EXPECT_EQ(readme.name, "docs\\readme.txt");
    // The desktop shortcut is the one switch given for this entry, and it appears as this single
    // bit.
    EXPECT_EQ(readme.flags, 0x1u);
    EXPECT_EQ(readme.icon, "app.ico");
    EXPECT_EQ(readme.arguments, "/x");
    EXPECT_EQ(readme.destination, u"%Desktop%\\readme.txt");
    // The project's UTC time arrives field by field, without a shift to local time.
    EXPECT_EQ(readme.timestamp, (rp::PayloadTimestamp{2022, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::string(in.files[0].data.begin(), in.files[0].data.end()), "Read me first.\r\n");
  }
}

// Equal inputs must give equal images even with a cipher. No key is given for the first two
// builds, yet one is returned, so it cannot be random.
TEST_F(BuildFixture, SameInputsGiveTheSameBytesAndTheKeyChangesThem) {
  nlohmann::json j = json_;
  j["coding"]["cipher"] = "blowfish";
  const BuildOutput a = build(j);
  const BuildOutput b = build(j);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.image, b.image);
  ASSERT_TRUE(a.key);
  // Sixteen hex digits become eight bytes in the order written, and the same bytes stand in the
  // header.
  j["coding"]["key"] = "0011223344556677";
  const BuildOutput c = build(j);
  ASSERT_TRUE(c.ok);
  EXPECT_NE(a.image, c.image);
  EXPECT_EQ(*c.key, (std::array<std::uint8_t, 8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  EXPECT_EQ(inspectInstaller(c.image).header.cipherKey, *c.key);
}

// Sets one or more keys in each part of the project and looks for them in the record read back,
// including values that change form on the way.
TEST_F(BuildFixture, ConfigurationAndLanguagesRoundTrip) {
  nlohmann::json j = json_;
  j["product"]["installFolder"] = "%ProgramFiles%\\Build Test";
  j["background"] = {{"title", "Hello"}, {"topColor", "#102030"}, {"copyright", {{"text", "(c) Testers"}}}};
  j["wizard"] = {{"licences", {{{"text", "Licence text"}}}}, {"pageStyle", 2}};
  // Only the second language replaces string 49, so English must keep its built-in "Cancel" while
  // Deutsch gets "Abbrechen".
  j["languages"] = {{{"name", "English"}}, {{"name", "Deutsch"}, {"strings", {{"49", "Abbrechen"}}}}};
  j["fileDeletions"] = {{{"path", "%AppData%\\x.tmp"}, {"flags", 4}}};
  j["autoClose"] = {{{"program", "app.exe"}, {"action", 2}}};
  j["uninstall"] = {{"values", {{{"name", "HelpLink"}, {"data", "https://example.invalid/"}}}}};
  const BuildOutput out = build(j);
  ASSERT_TRUE(out.ok) << out.error.text();
  const Inspection in = inspectInstaller(out.image);
  ASSERT_TRUE(in.ok) << (in.problems.empty() ? "" : in.problems[0]);
  EXPECT_EQ(in.record.DisplayTitle, u"Hello");
  // #102030 is red, green, blue; it is stored with red in the lowest byte, hence 0x302010.
  EXPECT_EQ(in.record.TopColor, 0x302010u);
  EXPECT_EQ(in.record.CopyrightPos, 1);
  EXPECT_EQ(in.record.CopyrightText, u"(c) Testers");
  ASSERT_EQ(in.record.licenceTexts.size(), 1u);
  EXPECT_EQ(in.record.licenceTexts[0], "Licence text");
  EXPECT_EQ(in.record.pageStyles[4], 2);
  ASSERT_EQ(in.record.fileDeletions.size(), 1u);
  EXPECT_EQ(in.record.fileDeletions[0].path, "%AppData%\\x.tmp");
  ASSERT_EQ(in.record.autoCloseRules.size(), 1u);
  EXPECT_EQ(in.record.autoCloseRules[0].programName, "app.exe");
  ASSERT_EQ(in.record.extraUninstallValues.size(), 1u);
  EXPECT_EQ(in.record.defaultInstallFolderText, u"%ProgramFiles%\\Build Test");
  // An assertion, since the next line reads the second name.
  ASSERT_EQ(in.languages.names.size(), 2u);
  EXPECT_EQ(in.languages.names[1], u"Deutsch");
  EXPECT_EQ(in.languages.strings.at(49).at(1), u"Abbrechen");
  EXPECT_EQ(in.languages.strings.at(49).at(0), u"Cancel");
  EXPECT_EQ(in.languages.current, 0u);
}

TEST_F(BuildFixture, TextsOutsideCodePage1252AreRefusedByField) {
  nlohmann::json j = json_;
  j["product"]["version"] = "1.0 \xE2\x98\x83";  // a snowman
  const BuildOutput out = build(j);
  // The refusal must name the project field, so that a user can find the text.
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.error.field, "product.version");
  // Paths hold any character: they are stored in the narrow path form.
  nlohmann::json k = json_;
  // Cyrillic letters, which code page 1252 lacks as well, but in a path.
  k["files"][0]["name"] = "docs\\\xD0\xBF\xD1\x80\xD0\xB8.txt";
  const BuildOutput ok = build(k);
  ASSERT_TRUE(ok.ok) << ok.error.text();
  const Inspection in = inspectInstaller(ok.image);
  ASSERT_TRUE(in.ok);
  // Such a path is stored as UTF-8 with a leading bar that marks this form; the plain names in the
  // other tests have none.
  EXPECT_EQ(in.files.front().record.name, "|docs\\\xD0\xBF\xD1\x80\xD0\xB8.txt");
}

// A background picture the runtime would not draw still builds, with a warning that says why.
TEST_F(BuildFixture, BackgroundPicturesTheRuntimeCannotDrawAreNamedInAWarning) {
  // Makes a small BMP: a 14-byte file header, a 40-byte info header and the pixels. The bytes set
  // are header size 40, width 2, height 2, one plane, bits a pixel and compression. A row of two
  // 24-bit pixels is 6 bytes padded to 8, so two rows need 16; 8 is too few. The 32-bit case with
  // compression 3 has three 4-byte colour masks before its 16 bytes of pixels.
  auto bmp = [](std::uint32_t compression, std::uint16_t bits, std::size_t pixelBytes) {
    std::string info(40, '\0');
    info[0] = 40, info[4] = 2, info[8] = 2, info[12] = 1;
    info[14] = static_cast<char>(bits);
    info[16] = static_cast<char>(compression);
    return "BM" + std::string(12, '\0') + info + std::string(pixelBytes, '\x7f');
  };
  struct Case {
    std::string bytes;
    const char* warning;  // nullptr: drawn, no warning
  } cases[] = {
      {bmp(0, 24, 16), nullptr},
      {bmp(3, 32, 12 + 16), nullptr},
      {bmp(1, 8, 16), "is a compressed bitmap"},
      {bmp(0, 7, 16), "has 7 bits a pixel"},
      {bmp(0, 24, 8), "is cut short"},
      {"\x89PNG\r\n\x1a\n" + std::string(40, '\0'), "is a PNG picture"},
      {"\xFF\xD8\xFF\xE0" + std::string(40, '\0'), "is a JPEG picture"},
      {"BM" + std::string(8, '\0'), "is too short"},
      {std::string(60, 'x'), "is not a BMP picture"},
  };
  for (const Case& c : cases) {
    // The same name is written anew for each case, so the file must be in place before the build
    // reads it.
    dir_.write("back.bmp", c.bytes);
    nlohmann::json j = json_;
    j["background"]["bitmap"] = "back.bmp";
    const BuildOutput out = build(j);
    ASSERT_TRUE(out.ok) << out.error.text();
    if (!c.warning) {
      // The streamed front() is evaluated only when the expectation fails, that is, when there is
      // a warning to show.
      EXPECT_TRUE(out.warnings.empty()) << out.warnings.front();
      continue;
    }
    ASSERT_EQ(out.warnings.size(), 1u) << c.warning;
    // The warning begins with the project field, followed by the reason checked below.
    EXPECT_EQ(out.warnings[0].rfind("background.bitmap: the picture ", 0), 0u) << out.warnings[0];
    EXPECT_NE(out.warnings[0].find(c.warning), std::string::npos) << out.warnings[0];
  }
}

// The runtime refuses a configuration block above 52,428,799 bytes (code 22): the builder does
// not make such an installer, and one just below the limit is made.
TEST_F(BuildFixture, AConfigurationBlockAboveTheRuntimesLimitIsRefused) {
  // 0x3200000 is 52,428,800, one byte above the limit before anything else is added. 0x3100000
  // leaves about 1 MB for the rest of the block.
  for (const std::size_t size : {std::size_t{0x3200000}, std::size_t{0x3100000}}) {
    dir_.write("sound.wav", std::string(size, 'w'));
    nlohmann::json j = json_;
    j["background"]["startSound"] = "sound.wav";
    j["coding"]["level"] = 0;  // stored: the block is larger than the sound
    const BuildOutput out = build(j);
    if (size > 0x31FFFFF) {
      ASSERT_FALSE(out.ok);
      EXPECT_NE(out.error.message.find("larger than the 52428799 bytes an installer can hold"), std::string::npos)
          << out.error.text();
    } else {
      EXPECT_TRUE(out.ok) << out.error.text();
    }
  }
}

// A file larger than the reader holds whole (it is streamed) is listed with all its bytes.
TEST_F(BuildFixture, InspectListsAFileLargerThanTheReaderHoldsWhole) {
  std::string large(5u << 20, '\0');
  // The multiplier scatters the values, so a piece that is lost or out of place does not compare
  // equal.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
  dir_.write("src/data/large.bin", large);
  const BuildOutput out = build(json_);
  ASSERT_TRUE(out.ok) << out.error.text();
  const Inspection in = inspectInstaller(out.image);
  for (const std::string& p : in.problems) ADD_FAILURE() << p;
  ASSERT_TRUE(in.ok);
  bool found = false;
  // The entry is looked up by name, and the flag catches the case where it is not listed at all.
  for (const InspectedFile& f : in.files) {
    if (f.record.name != "data\\large.bin") continue;
    found = true;
    EXPECT_TRUE(std::string(f.data.begin(), f.data.end()) == large);
  }
  EXPECT_TRUE(found);
}

TEST_F(BuildFixture, DamageIsFoundByInspect) {
  const BuildOutput out = build(json_);
  ASSERT_TRUE(out.ok);
  // Each kind of damage is done to its own copy, so one flip cannot hide the other.
  Bytes archiveFlip = out.image;
  // Flips one bit ten bytes into the archive; its place in the image is the section's offset plus
  // the archive's offset within the payload.
  archiveFlip[out.sectionOffset + out.archiveOffset + 10] ^= 0x40;
  Inspection in = inspectInstaller(archiveFlip);
  EXPECT_FALSE(in.ok);
  ASSERT_FALSE(in.problems.empty());
  EXPECT_NE(in.problems.back().find("code 55"), std::string::npos) << in.problems.back();

  Bytes codeFlip = out.image;
  codeFlip[0x300] ^= 0x01;  // inside the runtime's headers/code, covered by the stub checksum
  in = inspectInstaller(codeFlip);
  EXPECT_FALSE(in.stubChecksumMatches);
  EXPECT_FALSE(in.ok);

  EXPECT_FALSE(inspectInstaller(runtime_).ok);  // no .setup section at all
}

TEST_F(BuildFixture, RuntimeProblemsAreReported) {
  // A hundred zero bytes are no PE image. The failure must come back in the result, with a message
  // that speaks of the runtime.
  const BuildOutput notPe = buildInstaller(project(json_), Bytes(100, 0));
  EXPECT_FALSE(notPe.ok);
  EXPECT_NE(notPe.error.message.find("runtime"), std::string::npos);
}

TEST_F(BuildFixture, ParallelBlockCompressionGivesTheSameBytesWithAnyThreadCount) {
  // The lengths grow from 3,000 to 6,783 bytes, so with blocks of 4,096 the file and block
  // boundaries fall at different places.
  for (int i = 0; i < 40; ++i) {
    std::string contents;
    for (int k = 0; k < 3000 + i * 97; ++k) contents += static_cast<char>((k * (i + 3)) ^ (k >> 3));
    dir_.write("many/file" + std::to_string(i) + ".bin", contents);
  }
  nlohmann::json j = json_;
  j["folders"].push_back({{"source", "many"}, {"prefix", "many"}});
  j["coding"]["blockSize"] = 4096;
  j["coding"]["cipher"] = "blowfish";
  j["coding"]["threads"] = 1;
  const BuildOutput one = build(j);
  // Only the thread count changes between the two builds, so a block written out of turn would
  // show as a difference.
  j["coding"]["threads"] = 4;
  const BuildOutput four = build(j);
  ASSERT_TRUE(one.ok && four.ok);
  EXPECT_EQ(one.image, four.image);
  const Inspection in = inspectInstaller(four.image);
  ASSERT_TRUE(in.ok) << (in.problems.empty() ? "" : in.problems[0]);
  // One listed file, three from src and forty from many.
  ASSERT_EQ(in.files.size(), 44u);
  // Names sort as text, so file9 comes after file39 and is the last entry. Its length is 3000 + 9
  // * 97 = 3,873.
  EXPECT_EQ(in.files[43].record.name, "many\\file9.bin");
  EXPECT_EQ(in.files[43].data.size(), 3000u + 9 * 97);
}

// The installer as the builder assembled it when it held everything: the archive writer over the
// whole files, the payload writer over the whole archive, the section added to the runtime, then
// the two checksums.
Bytes wholeAssembly(const Project& project, const Bytes& runtime, const Inspection& built,
                    const std::optional<std::array<std::uint8_t, 8>>& key) {
  rp::ConfigurationRecord record;
  rp::LanguageTables languages;
  ProjectError error;
  EXPECT_TRUE(makeConfiguration(project, record, languages, error)) << error.text();
  // The archive options take only a pointer to the cipher, so it is declared here to live until
  // the archive is finished.
  rp::PayloadCipher cipher;
  if (key) cipher.setKey(key->data(), key->size());
  rp::ArchiveWriterOptions archiveOptions;
  archiveOptions.compressed = project.coding.compressed;
  archiveOptions.compressionLevel = project.coding.compressionLevel;
  archiveOptions.cipher = key ? &cipher : nullptr;
  archiveOptions.blockSize = project.coding.blockSize;
  rp::ArchiveWriter archive(archiveOptions);
  // Takes the files in the order the built installer lists them, because another order would give
  // other archive bytes.
  for (const InspectedFile& f : built.files) {
    rp::FileRecord r = f.record;
    // The record points into the inspection's data, which the caller keeps alive beyond finish().
    r.data = f.data.data();
    r.dataSize = f.data.size();
    archive.add(r);
  }
  rp::PayloadWriterOptions options;
  options.version = project.payloadVersion;
  options.compressionLevel = project.coding.compressionLevel;
  // These flags are copied from the built header, so the comparison does not test how the builder
  // chooses them.
  options.productFlags2 = built.header.productFlags2;
  options.cipherKey = key;
  const rp::PayloadImage payload = writePayload(record, languages, archive.finish(), options);
  SetupSectionResult section =
      addSetupSection(runtime, Bytes(payload.bytes.begin(), payload.bytes.end()), project.coding.archiveInFile);
  EXPECT_TRUE(section.ok) << section.error;
  const auto layout = readPeLayout(section.image);
  // The stub checksum covers the bytes ahead of the section and is stored inside the payload, so
  // writing it does not change what it covers.
  writeU32(section.image, section.sectionRawOffset + payload.stubChecksumOffset,
           rp::stubChecksum(section.image.data(), section.sectionRawOffset, layout->peOffset));
  // This must come last: the image checksum covers the whole file, including the stub checksum
  // just written.
  updateImageChecksum(section.image);
  return section.image;
}

TEST_F(BuildFixture, StreamedBuildsGiveTheBytesOfTheWholeAssemblyInMemoryAndInAFile) {
  std::string movie(3u << 20, '\0');  // 48 blocks of the fixture's 64 KiB
  // Every seventh byte keeps only its low four bits, which mixes narrow and full-range values.
  for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<char>(((i * 2654435761u) >> 15) & (i % 7 ? 0xFF : 0x0F));
  dir_.write("src/media/movie.bin", movie);
  for (const rp::test::ArchiveCoding& coding : rp::test::everyArchiveCoding()) {
    SCOPED_TRACE(coding.name());
    nlohmann::json j = coding.appliedTo(json_);
    // Several threads are used on purpose: the streamed result must still equal the one put
    // together in a single pass.
    j["coding"]["threads"] = 3;
    const Project p = project(j);
    const BuildOutput inMemory = buildInstaller(p, runtime_);
    ASSERT_TRUE(inMemory.ok) << inMemory.error.text();
    EXPECT_EQ(inMemory.imageSize, inMemory.image.size());
    const Inspection in = inspectInstaller(inMemory.image);
    ASSERT_TRUE(in.ok) << (in.problems.empty() ? "" : in.problems[0]);
    // The listed file comes first, then src in name order, which puts the movie at index 3.
    ASSERT_EQ(in.files.size(), 5u);
    EXPECT_EQ(in.files[3].record.name, "media\\movie.bin");
    EXPECT_EQ(in.files[3].data.size(), movie.size());
    EXPECT_TRUE(inMemory.image == wholeAssembly(p, runtime_, in, inMemory.key));

    const fs::path output = dir_.path() / "out" / "setup.exe";
    // The output folder is made here, before the builder opens a file in it.
    fs::create_directories(output.parent_path());
    // The path is the same for each coding, so from the second round on the build replaces an
    // existing installer.
    const BuildOutput toFile = buildInstallerFile(p, runtime_, output);
    ASSERT_TRUE(toFile.ok) << toFile.error.text();
    // A build to a file returns sizes and offsets but leaves the image empty.
    EXPECT_TRUE(toFile.image.empty());
    Bytes written;
    ASSERT_TRUE(readWholeFile(output, written));
    EXPECT_TRUE(written == inMemory.image);
    EXPECT_EQ(toFile.imageSize, written.size());
    EXPECT_EQ(toFile.sectionOffset, inMemory.sectionOffset);
    EXPECT_EQ(toFile.payloadSize, inMemory.payloadSize);
    EXPECT_FALSE(fs::exists(output.string() + ".part"));
  }
}

TEST_F(BuildFixture, AFailedBuildToAFileLeavesTheOldInstallerAndNoPartialFile) {
  // An older file stands at the output path, so that a build which wrote there too early would be
  // noticed.
  const fs::path output = dir_.write("out/setup.exe", "the previous installer");
  nlohmann::json j = json_;
  j["files"].push_back({{"source", "gone.bin"}, {"name", "gone.bin"}});
  // The project reader checks the sources; remove one after it has read the project.
  dir_.write("gone.bin", "here while the project is read");
  // The order matters: parsing needs the source to exist, and removing it afterwards makes the
  // build itself fail.
  const Project p = project(j);
  fs::remove(dir_.path() / "gone.bin");
  const BuildOutput out = buildInstallerFile(p, runtime_, output);
  EXPECT_FALSE(out.ok);
  // The entry was appended after the fixture's readme, so it has index 1.
  EXPECT_EQ(out.error.field, "files[1]");
  EXPECT_NE(out.error.message.find("cannot read"), std::string::npos) << out.error.text();
  // Binary mode keeps line-end translation out of the comparison.
  std::ifstream old(output, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(old), {}) == "the previous installer");
  EXPECT_FALSE(fs::exists(output.string() + ".part"));
}
