// Writes the seed inputs of the fuzz programs with the project's own writers:
//   fuzz_seeds <dir> [image.exe]   creates <dir>/<target>/seed_N for every fuzz program; the image
//   seeds (headers walked by the self-check) are made from `image.exe` when it is given.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/path_variables.h"
#include "core/text.h"
#include "payload/configuration_writer.h"
#include "payload/payload_header.h"
#include "records/uninstall_data.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/net/dns_test_messages.h"
#include "tests/payload/payload_samples.h"
#include "tests/support/pe_test_image.h"

using namespace rp;
namespace fs = std::filesystem;

namespace {

// Seeds are numbered by their position in the list, so a second run overwrites the same names,
// while files left from a longer list stay.
void put(const fs::path& dir, const std::vector<std::string>& seeds) {
  fs::create_directories(dir);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    // Binary mode keeps line ends as given; a text stream on Windows would turn each \n into \r\n
    // and change the seed.
    std::ofstream out(dir / ("seed_" + std::to_string(i)), std::ios::binary);
    out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
  }
}

// Takes the length from the array's bound, so zero bytes inside the literal survive and just the
// closing one is dropped: lit("\x00") is one byte long, where a string built from the pointer
// would be empty.
template <std::size_t N>
std::string lit(const char (&s)[N]) {
  return std::string(s, N - 1);
}

std::vector<test::SampleFile> smallFiles() {
  auto files = test::sampleFiles();
  // Needs at least three sample files; the third is cut or zero-filled to 3000 bytes.
  files[2].data.resize(3000);
  return files;
}

// Built once, on the first call, and kept until the program ends, because the archive options hold
// a pointer to it. It uses the same key that payloadSeed puts in the header, so archive and header
// agree.
PayloadCipher& seedCipher() {
  static PayloadCipher cipher = [] {
    PayloadCipher c;
    c.setKey(fuzz::kSeedKey.data(), fuzz::kSeedKey.size());
    return c;
  }();
  return cipher;
}

// `prepared`: the configuration stream is written plain and the archive blocks decoded, for the
// fuzz program to code (its mode bit 0); otherwise the section as the builder writes it.
std::string payloadSeed(bool enciphered, bool compressed, bool full, bool prepared = false) {
  ConfigurationRecord record = full ? test::fullRecord() : ConfigurationRecord{};
  // The flag is both set and cleared, since the full record may bring either state and the reader
  // takes the archive's compression from this record, not from the blocks.
  if (compressed) record.productFlags.flags |= flags::kCompressedArchive;
  else record.productFlags.flags &= ~flags::kCompressedArchive;
  ArchiveWriterOptions archiveOptions;
  // A prepared archive is neither deflated nor enciphered here, because codeArchiveBlocks does
  // both later and the blocks would otherwise be coded twice.
  archiveOptions.compressed = compressed && !prepared;
  archiveOptions.cipher = enciphered && !prepared ? &seedCipher() : nullptr;
  archiveOptions.blockSize = 1000;
  PayloadWriterOptions options;
  // The key goes into the header of a prepared section too, as codePreparedSection sets up its
  // cipher from there.
  if (enciphered) options.cipherKey = fuzz::kSeedKey;
  const LanguageTables languages = test::sampleLanguages(full ? 40 : 2);
  const ArchiveImage archive = test::sampleArchive(smallFiles(), archiveOptions);
  // Prepared and compressed gives 3. A section that is not prepared but compressed gives 2, where
  // fuzz_payload ignores bit 1 because it tests that bit just when bit 0 is set.
  const char mode = static_cast<char>((prepared ? 1 : 0) | (compressed ? 2 : 0));
  if (!prepared) return mode + writePayload(record, languages, archive, options).bytes;
  PayloadImage head = writePayloadHead(record, languages, archive.fileSizes, options);
  const std::string stream = writeConfigurationStream(record, languages);
  const std::uint32_t streamSize = static_cast<std::uint32_t>(stream.size());
  // The configuration block size lies two 4-byte fields before the stub checksum. It must be the
  // plain stream's length here, since codePreparedSection cuts that many bytes out as the stream;
  // the coded block's size would cut at the wrong place.
  head.bytes.replace(head.stubChecksumOffset - 8, 4, reinterpret_cast<const char*>(&streamSize), 4);
  // Cutting at headerSize drops the coded configuration block and puts the plain stream in its
  // place. The checksums and sizes that no longer match are rewritten by codePreparedSection.
  return mode + head.bytes.substr(0, head.headerSize) + stream + archive.region;
}

// `decoded`: the blocks are written plain and the fuzz program codes them (mode bit 3); `ahead`
// adds the blocks decoded ahead (mode bit 4).
std::string archiveSeed(bool enciphered, bool compressed, std::size_t blockSize, bool decoded = false,
                        bool ahead = false) {
  ArchiveWriterOptions options;
  options.compressed = compressed && !decoded;
  options.cipher = enciphered && !decoded ? &seedCipher() : nullptr;
  options.blockSize = blockSize;
  const ArchiveImage image = test::sampleArchive(smallFiles(), options);
  std::string seed;
  // Compressed, enciphered, decoded and ahead together give 1 + 2 + 8 + 16 = 27; the bit of value
  // 4 stays clear in these seeds.
  seed += static_cast<char>((compressed ? 1 : 0) | (enciphered ? 2 : 0) | (decoded ? 8 : 0) | (ahead ? 16 : 0));
  // The count takes one byte, so it must stay below 256. The file sizes follow, 4 bytes each, then
  // the region: with three files it would start at byte 2 + 12 = 14.
  seed += static_cast<char>(image.fileCount);
  for (std::int32_t s : image.fileSizes) seed.append(reinterpret_cast<const char*>(&s), 4);
  return seed + image.region;
}

std::string uninstallDataSeed() {
  UninstallRecords records;
  records.add(std::string_view("C:\\Program Files\\Sample\\app.exe"), UninstallEntryKind::FileEntry);
  records.add(std::string_view("C:\\Program Files\\Sample"), UninstallEntryKind::FolderEntry);
  records.add(std::string_view("HKCU\\Software\\Vendor|Name"), UninstallEntryKind::RegistryValueEntry);
  records.add(std::string_view("HKLM\\Software\\Vendor"), UninstallEntryKind::RegistryKeyEntry);
  records.add(std::string_view("HKLM\\Software\\Vendor64"), UninstallEntryKind::RegistryKey64Entry);
  records.autoCloseRules = {{"AppClass", "*Sample", "Sample App", 2, 3}};
  records.addAssociation({1, ".smp", "Sample.File", "Sample file", "open", "&Open", "app.exe %1", u"English", "app.exe,0"});
  records.addFirewallLine("app.exe,App,1,1\r\n");
  records.addInf("C:\\Windows\\inf\\sample.inf");
  records.addMsi("C:\\Temp\\setup.msi", 5);
  records.registryText = u"HKCU\\Software\\Vendor|Name|1|value \u00e9\r\n";
  records.fileDeletions = {{"old.txt", 1, "2020/01/01", 4}, {"%InstallDir%\\*.tmp", 5, "100", 8}};
  records.productHeading = u"Sample \u00e9";
  // The callback stands in for the language texts and gives each number its own text, such as
  // "String 7" for 7, so mixed-up strings would show.
  return BuildUninstallData(records, [](int n) { return u"String " + test::u16(std::to_string(n).c_str()); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds <dir> [image.exe]\n");
    return 2;
  }
  const fs::path root = argv[1];
  // The first five sections are as the builder writes them, the last four prepared; each group
  // covers all four pairings of enciphered and compressed.
  put(root / "payload", {payloadSeed(false, false, true), payloadSeed(false, true, true), payloadSeed(true, true, true),
                         payloadSeed(true, false, false), payloadSeed(false, true, false),
                         payloadSeed(false, false, true, true), payloadSeed(false, true, true, true),
                         payloadSeed(true, true, true, true), payloadSeed(true, false, false, true)});
  // No mode byte goes in front, because fuzz_configuration takes its whole input as the stream and
  // computes the checksum itself.
  put(root / "configuration", {writeConfigurationStream(test::fullRecord(), test::sampleLanguages(40)),
                               writeConfigurationStream(ConfigurationRecord{}, test::sampleLanguages(2))});
  put(root / "archive", {archiveSeed(false, false, 1000), archiveSeed(false, true, 1000), archiveSeed(true, true, 700),
                         archiveSeed(true, false, 64), archiveSeed(false, false, 300, true),
                         archiveSeed(false, true, 500, true), archiveSeed(true, true, 200, true, true),
                         archiveSeed(true, false, 64, true, true)});
  put(root / "uninstall_data", {uninstallDataSeed()});
  // The first byte stands in a literal of its own because a hex escape swallows every hex digit
  // after it: "\x01" joined to "16777215" would be read as one character.
  put(root / "records_text", {lit("\0\"a,b\",c,,\"d\"\"e\""), lit("\x01" "16777215"), lit("\x01" "$FF00FF"),
                              lit("\x02" "0x20000001,4")});
  put(root / "text", {lit("\x00" "h\xC3\xA9llo \xF0\x9F\x98\x80"), lit("\x01" "a\0b\0\x3D\xD8\x00\xDE"),
                      lit("\x02" "\x80\x9F\xFF"), lit("\x04" "C:\\Program Files\\\xE9"),
                      lit("\x06" "e\0\x01\x03a\0\x08\x03S\0\x0C\x03z\0\x0C\x03\xE9\0"),
                      lit("\x07" " A\0b\0\xE9\0 \0")});
  // The first bytes 0 to 5 reach each parser of fuzz_core_text. A zero byte inside a seed splits
  // it, so the version seed compares "1.2.0b" with "1.2"; its literal is broken after \0 because
  // \01 would be one octal escape.
  put(root / "core_text",
      {lit("\x00" "2024-03-05 23:30 +0130\0yy-mm-dd HH:ii:ss"), lit("\x00" "1:1-6112102102"),
       lit("\x00" "Monday, March 5th 2024 11:30 pm\0d/m/y hap WW"), lit("\x01" "\\HKLM\\Software\\Vendor\\Value"),
       lit("\x01" "HKEY_CURRENT_USER\\Software\\HKAU\\x"), lit("\x02" "1.2.0b\0" "1.2"),
       lit("\x03" "\"C:\\Program Files\\tool.exe\" /x \"a b\";rest"), lit("\x04" "sub\\..\\CON.txt"),
       lit("\x04" "C:\\App\\a.txt:stream"), lit("\x05" "@echo off\r\n @PAUSE \r\necho \xc3\xa9%x%\0set y=1")});
  // Every path variable in one text, under three kinds of system and context, and each alone.
  std::string allVariables;
  std::vector<std::string> variableSeeds;
  for (const PathVariable& variable : pathVariableTable()) {
    allVariables += utf16ToUtf8(variable.name) + "\\";
    variableSeeds.push_back(lit("\x00") + utf16ToUtf8(variable.name));
  }
  variableSeeds.push_back(lit("\x00") + allVariables);
  // 0x24 is 36, so the remainder by 4 still picks path variables. Bit 0x20 makes the system answer
  // with empty texts and bit 0x04 sets the bitness; the empty second line leaves the old version
  // empty.
  variableSeeds.push_back(lit("\x24") + allVariables + "\n\n1.0");
  // 0x5C is 92, again remainder 0. It selects a system that is neither 64-bit nor NT, a portable
  // context and both mode values at 1, and its seven further lines fill the context from the old
  // version to the shared folder.
  variableSeeds.push_back(lit("\x5C") + allVariables + "\n2.5.1\n3.0\nDesk\nCompany\nMenu\\Sub\nD:\\x\\setup.exe\nD:\\Shared");
  // One seed for each parser, by first byte. In the third, the line between name and data is a
  // single character whose code becomes the value's type.
  std::vector<std::string> configTexts = {
      lit("\x00" "%InstallDir%\\bin %ProgramFiles% %X %Desktop%\\%ProductName%"),
      lit("\x01" "English\nDeutsch\nFran\xc3\xa7" "ais\nDeutsch (Schweiz)"),
      lit("\x02" "Count\n\x04\n42\nHelpLink\n\x01\n%InstallDir%\\help.htm\nSize\n\x04\n0x10"),
      lit("\x03" "\"C:\\setup.exe\" /silent /d:\"C:\\Program Files\\X\" /u:\"Name\" /l:1033 /x")};
  configTexts.insert(configTexts.end(), variableSeeds.begin(), variableSeeds.end());
  put(root / "config_text", configTexts);
  // The builder's readers: a project (the smallest that once ended the builder among them), a
  // synthetic executable, and the same as an installer to inspect.
  std::vector<std::uint8_t> image = test::makeTestPeImage();
  const std::string pe(image.begin(), image.end());
  test::TestImageShape absurd;  // alignments that once padded the image towards 2 GB
  absurd.fileAlignment = 491782181;
  absurd.sectionAlignment = 1650592269;
  absurd.sections = 1;
  absurd.sectionRawSize = 0;
  absurd.headersSize = 0x1A0;
  const std::vector<std::uint8_t> absurdImage = test::makeTestPeImage(absurd);
  // The number 1e999 is beyond the range of a double. Literals that start with a nonzero byte can
  // be joined directly, while a leading zero byte needs lit.
  put(root / "builder", {lit("\x00" "{\"time\": 1e999}"), "\x01" + std::string(absurdImage.begin(), absurdImage.end()),
                         lit("\x00" "{\"product\": {\"name\": \"Fuzz\", \"version\": \"1.0\"}, \"options\": "
                             "{\"flags\": \"0x44\"}, \"fileDeletions\": [{\"path\": \"%InstallDir%\\\\*.tmp\"}]}"),
                         "\x01" + pe, "\x02" + pe});
  // Bit 0 of the first byte means HEAD and the rest sets the split. For 0x7E and the 34 bytes
  // after it, 63 * 34 / 127 gives 16, which parts the \r from the \n of the status line. The last
  // seed is no response but an address and a redirection target, one a line.
  put(root / "http_response",
      {lit("\x40" "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/html; charset=utf-8\r\n\r\nhello"),
       lit("\x20" "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n0\r\nT: 1\r\n\r\n"),
       lit("\x11" "HTTP/1.1 301 Moved\r\nLocation: /x y\r\n\r\n"),
       lit("\x7E" "HTTP/1.0 200 OK\r\n\r\nuntil the close"),
       lit("\x02" "http://a.example:8080/p/q?x=1\nnext%20page")});
  {
    using namespace dns::test;
    const std::string name = "host.example";
    const std::string q = pointerToQuestion();
    // The name's length goes in front as one byte, which the fuzz program takes modulo 64, so the
    // name has to stay shorter than 64 bytes.
    auto seed = [&](const std::string& message) { return std::string(1, char(name.size())) + name + message; };
    // Record type 1 is an address and 5 an alias, so the second answer has to be followed through
    // its alias. The last two seeds give a name length of 0, leaving all further bytes to the
    // readers.
    put(root / "dns_message",
        {seed(answer(1, name, {{q, 1, a(10, 0, 0, 1)}})),
         seed(answer(1, name, {{q, 5, labels("alias.example")}, {labels("alias.example"), 1, a(10, 0, 0, 2)}})),
         seed(answer(1, name, {}, 3)), seed(answer(1, name, {}, 0, true)),
         lit("\x00" "10.0.0.1 10.0.0.2,10.0.0.3"), lit("\x00" "\x06\x08\x0a\x00\x00\x01\x0a\x00\x00\x02\xff")});
  }
  if (argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() > 4096) file.resize(4096);
    std::vector<std::string> images = {file};
    // The same headers with the last section renamed to the payload section, its raw data
    // placed inside the kept bytes, so that the uninstaller image is built from them.
    ImageLayout layout;
    // A section header is 40 bytes long and has to end by offset 2048, where the raw data is
    // placed below, so that the patched entry stays within the headers that fuzz_image copies.
    if (readImageLayout(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), layout) == 0 &&
        !layout.sections.empty() && layout.sections.back().tableOffset + 40 <= 2048) {
      std::string patched = file;
      const std::size_t at = layout.sections.back().tableOffset;
      // The name field is exactly 8 bytes, so the six characters are padded with two zeros and
      // nothing of the old name remains.
      std::memcpy(patched.data() + at, ".setup\0\0", 8);
      // The raw data ends at 2048 + 1024 = 3072, so a file cut to 4096 bytes still has 1024 bytes
      // behind it to serve as the trailing part.
      const std::uint32_t rawSize = 1024, rawOffset = 2048;
      // In a section header the raw size is at offset 16 and the raw data's file offset at 20.
      std::memcpy(patched.data() + at + 16, &rawSize, 4);
      std::memcpy(patched.data() + at + 20, &rawOffset, 4);
      images.push_back(patched);
    }
    put(root / "image", images);
  }
  return 0;
}
