// The configuration stream: typed reader, the record in stream order, limits and end markers.
#include <gtest/gtest.h>

#include "payload/configuration_reader.h"
#include "payload/configuration_writer.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_checksum.h"
#include "tests/payload/payload_samples.h"

namespace rp {
namespace {

using test::u16;

// Writes configuration records and language tables to a byte stream, reads them back with
// readConfiguration and compares the fields, the adjusted context and the code. Most tests go
// through readBack, which supplies a matching checksum, so a stream that was patched or cut still
// reaches the check under test. The stream has no field names: writer and reader must agree on the
// order and on which optional fields are present. The first tests cover the typed reads that this
// rests on, and the later ones cover defaults, folder rules, modes, limits and the end marker.
struct ReadOutcome {
  int code = 0;
  ConfigurationRecord record;
  LanguageTables languages;
  ConfigurationContext context;
};

// The context is passed on as a modifiable copy and returned in the outcome, because reading can
// change it: the start mode switches automatic on or off. The checksum is taken from the stream as
// given, so this helper cannot be used to test a checksum mismatch.
ReadOutcome readBack(const std::string& stream, ConfigurationContext context = {}) {
  ReadOutcome out;
  out.context = std::move(context);
  out.code = readConfiguration(stream, payloadChecksum(stream), out.context, out.record, out.languages);
  return out;
}

// Lengths up to 254 take one byte. Longer ones take FF and two bytes, low byte first: 300 is
// 0x012C, so FF 2C 01. The long form is FF FF and four bytes. Lengths of 255 and 511 need it
// although they fit in 16 bits, because their low byte is FF and the short form would begin with
// the same FF FF. 70,000 needs it for its size.
TEST(ConfigurationStream, CountedTextLengthForms) {
  ConfigurationStreamWriter w;
  w.counted(std::string(254, 'a'));
  w.counted(std::string(300, 'b'));
  w.counted(std::string(511, 'c'));
  w.counted(std::string(255, 'd'));
  w.counted(std::string(70000, 'e'));
  const std::string& b = w.bytes();
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 254);
  // The texts start at 0, 255 (1 + 254), 558 (255 + 3 + 300) and 1075 (558 + 6 + 511).
  const std::size_t second = 1 + 254;
  EXPECT_EQ(b.substr(second, 3), std::string("\xFF\x2C\x01", 3));
  const std::size_t third = second + 3 + 300;
  // The explicit count keeps the zero bytes, at which a plain literal would end.
  EXPECT_EQ(b.substr(third, 6), std::string("\xFF\xFF\xFF\x01\x00\x00", 6));
  const std::size_t fourth = third + 6 + 511;
  EXPECT_EQ(b.substr(fourth, 6), std::string("\xFF\xFF\xFF\x00\x00\x00", 6));

  ConfigurationStream s(b);
  std::string text;
  for (std::size_t n : {254u, 300u, 511u, 255u, 70000u}) {
    ASSERT_TRUE(s.counted(text));
    EXPECT_EQ(text.size(), n);
  }
  EXPECT_TRUE(s.atEnd());
}

// The long form announces 0x40000001 bytes, one more than 1 GiB. counted() must refuse it, clear
// the old text and skip only the six length bytes, so that the next read starts at "next".
TEST(ConfigurationStream, OverlongLengthFailsAndReadingContinuesAfterIt) {
  ConfigurationStreamWriter w;
  w.u8(255);
  w.u8(255);
  w.u32(0x40000001u);
  w.cText("next");
  ConfigurationStream s(w.bytes());
  std::string text = "x";
  EXPECT_FALSE(s.counted(text));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(s.cText(), "next");
}

TEST(ConfigurationStream, ReadsPastTheEndYieldZerosAndEmptyTexts) {
  const std::string bytes("\x01\x02", 2);
  ConfigurationStream s(bytes);
  // Two of the four bytes exist. They become the low half and the rest counts as zero, which gives
  // 0x0201.
  EXPECT_EQ(s.u32(), 0x0201u);
  EXPECT_TRUE(s.atEnd());
  EXPECT_EQ(s.u8(), 0);
  EXPECT_EQ(s.cText(), "");
  EXPECT_EQ(s.wideCText(), u"");
  EXPECT_EQ(s.block(), "");
  std::string text;
  // Either result is accepted at the end of the stream, but success together with a text that is
  // not empty would mean bytes were made up.
  EXPECT_FALSE(s.counted(text) && !text.empty());
}

// The named comparisons show which field went wrong. Comparing the two streams at the end also
// covers written fields that are not named here, but not a field that the writer leaves out.
TEST(ConfigurationRecord, EveryFieldRoundTrips) {
  const ConfigurationRecord written = test::fullRecord();
  const LanguageTables languages = test::sampleLanguages();
  ConfigurationContext context;
  // Different folders for the two bitnesses make a mix-up visible in the resolved install folder.
  context.programsFolder32 = u"C:\\Program Files (x86)";
  context.programsFolder64 = u"C:\\Program Files";
  ReadOutcome out = readBack(writeConfigurationStream(written, languages), context);
  ASSERT_EQ(out.code, 0);
  ConfigurationRecord expected = written;
  expected.defaultInstallFolder = u"C:\\Program Files (x86)\\Sample Folder";
  expected.MonoColor = false;
  const ConfigurationRecord& r = out.record;
  // Field by field where a mismatch is easiest to read.
  EXPECT_EQ(r.productFlags, expected.productFlags);
  EXPECT_EQ(r.TaskbarText, expected.TaskbarText);
  EXPECT_EQ(r.TitleSize, expected.TitleSize);
  EXPECT_EQ(r.uninstallerTimestamp, expected.uninstallerTimestamp);
  EXPECT_EQ(r.defaultInstallFolder, expected.defaultInstallFolder);
  EXPECT_EQ(r.registryEntryText, expected.registryEntryText);
  EXPECT_EQ(r.registryMergeText, expected.registryMergeText);
  EXPECT_EQ(r.greetingLinkAddress, expected.greetingLinkAddress);
  EXPECT_EQ(r.licenceTexts, expected.licenceTexts);
  EXPECT_EQ(r.backgroundBitmap, expected.backgroundBitmap);
  EXPECT_EQ(r.BitmapTPI, 7);
  EXPECT_EQ(r.CopyrightSize, 0.75);
  EXPECT_EQ(r.masterMinimumVersion, "2.0");
  EXPECT_EQ(r.reserved, expected.reserved);
  EXPECT_EQ(r.extraSpace, expected.extraSpace);
  EXPECT_EQ(r.pageStyles, expected.pageStyles);
  EXPECT_EQ(r.uninstallerIcon, "UNICO");
  EXPECT_EQ(r.fileDeletions, expected.fileDeletions);
  EXPECT_EQ(r.fileAssociations, expected.fileAssociations);
  EXPECT_EQ(r.shortcuts, expected.shortcuts);
  EXPECT_EQ(r.extraUninstallValues, expected.extraUninstallValues);
  EXPECT_EQ(r.autoCloseRules, expected.autoCloseRules);
  EXPECT_EQ(r.taskbarPinName, u"Pin");
  EXPECT_EQ(r.SupportOffer, "http://support");
  EXPECT_EQ(r.productIcon, "PRODICO");
  EXPECT_EQ(r.NoDowngradeBelow, "0.9");
  EXPECT_EQ(r.NotifyURL, "http://a/uninstall");
  EXPECT_EQ(r.upgradeBatch, "echo up");
  // And the whole record: serialising what was read gives the same stream.
  EXPECT_EQ(writeConfigurationStream(r, out.languages), writeConfigurationStream(written, languages));
  EXPECT_EQ(out.languages.names, languages.names);
  EXPECT_EQ(out.languages.strings, languages.strings);
  EXPECT_TRUE(out.languages.loaded);
}

// Switches off one optional group at a time and checks how many bytes disappear. Each size is
// compared with the one just before it, so the order of the steps matters. Reading the shortest
// stream back then shows that the reader skips the same fields.
TEST(ConfigurationRecord, OptionalFieldsFollowTheirSwitches) {
  ConfigurationRecord r = test::fullRecord();
  const LanguageTables languages = test::sampleLanguages(20);
  const std::string with = writeConfigurationStream(r, languages);
  r.CopyrightPos = 0;
  const std::string noCopyright = writeConfigurationStream(r, languages);
  EXPECT_EQ(with.size() - noCopyright.size(), 4 + 8 + (1 + 20) + (1 + 14));
  r.productFlags.flags &= ~flags::kRequiresMasterProduct;
  const std::string noMaster = writeConfigurationStream(r, languages);
  // Three master product texts of 18, 12 and 3 characters, one extra byte each: 36 bytes.
  EXPECT_EQ(noCopyright.size() - noMaster.size(), (1 + 18) + (1 + 12) + (1 + 3));
  r.productFlags.flags &= ~flags::kUninstallSupport;
  const std::string noIcon = writeConfigurationStream(r, languages);
  // The uninstaller icon is a 4-byte length and the five bytes of "UNICO".
  EXPECT_EQ(noMaster.size() - noIcon.size(), 4 + 5);
  r.backgroundBitmap.clear();
  const std::string noBitmap = writeConfigurationStream(r, languages);
  // 300 bitmap bytes and the 4-byte BitmapTPI, which is stored only along with a bitmap. The
  // length of the empty bitmap stays in the stream.
  EXPECT_EQ(noIcon.size() - noBitmap.size(), 300 + 4);
  ReadOutcome out = readBack(noBitmap);
  ASSERT_EQ(out.code, 0);
  EXPECT_EQ(out.record.CopyrightPos, 0);
  EXPECT_TRUE(out.record.masterDisplayName.empty());
  EXPECT_TRUE(out.record.uninstallerIcon.empty());
  // Without a bitmap the value is not read, and -1 marks it as not given.
  EXPECT_EQ(out.record.BitmapTPI, -1);
  EXPECT_EQ(out.record.autoCloseRules, r.autoCloseRules);
}

// Empty texts are filled in while reading, not while writing, so the stream holds the empty fields
// and the record holds the defaults.
TEST(ConfigurationRecord, DefaultsFromTheProductName) {
  ConfigurationRecord r;
  // Without this flag the master product fields are not in the stream.
  r.productFlags.flags = flags::kRequiresMasterProduct;
  r.productFlags.flagsHigh = flags_high::kDesktopFolderDefaultsToProduct;
  r.DisplayName = u"Prod";
  r.Publisher = u"";
  ReadOutcome out = readBack(writeConfigurationStream(r, test::sampleLanguages(2)));
  ASSERT_EQ(out.code, 0);
  EXPECT_EQ(out.record.productDescription, u"Prod");
  EXPECT_EQ(out.record.SharedPath, u"Prod");
  EXPECT_EQ(out.record.ProductStartMenu, u"Prod");
  EXPECT_EQ(out.record.uninstallKeyName, u"Prod");
  EXPECT_EQ(out.record.masterUninstallKeyName, u"Prod");
  EXPECT_EQ(out.record.masterDisplayName, u"Prod");
  EXPECT_EQ(out.record.DesktopFolder, u"Prod");
  // The context names no programs folder here, so the product name stands alone without a path in
  // front.
  EXPECT_EQ(out.record.defaultInstallFolder, u"Prod");

  // An empty product name leaves those empty too; the shared folder takes the company name.
  r.DisplayName.clear();
  r.Publisher = u"Vendor";
  out = readBack(writeConfigurationStream(r, test::sampleLanguages(2)));
  ASSERT_EQ(out.code, 0);
  EXPECT_TRUE(out.record.productDescription.empty());
  EXPECT_TRUE(out.record.ProductStartMenu.empty());
  EXPECT_TRUE(out.record.uninstallKeyName.empty());
  EXPECT_TRUE(out.record.masterDisplayName.empty());
  EXPECT_EQ(out.record.SharedPath, u"Vendor");

  // The /n: override replaces the stored name before the defaults are taken from it.
  ConfigurationContext context;
  // The stored name is still empty from the step above, so "Other" can only come from the
  // override.
  context.productNameOverride = u"Other";
  out = readBack(writeConfigurationStream(r, test::sampleLanguages(2)), context);
  ASSERT_EQ(out.code, 0);
  EXPECT_EQ(out.record.DisplayName, u"Other");
  EXPECT_EQ(out.record.uninstallKeyName, u"Other");
  EXPECT_EQ(out.languages.productName, u"Other");
}

// Resolves one text at a time against a partly filled record. Full paths, server paths, registry
// paths and the exact text <Master> stay as they are. Other texts get the programs folder for the
// bitness in front, and an empty text uses the product name.
TEST(ConfigurationRecord, DefaultInstallFolderRules) {
  ConfigurationContext context;
  context.windowsFolder = u"C:\\windows";
  context.programsFolder32 = u"C:\\PF32";
  // This folder ends in a backslash and the 32-bit one does not; the joined path must have exactly
  // one separator in both cases.
  context.programsFolder64 = u"C:\\PF64\\";
  // The expander gets the record as read so far, so it can use only fields that come earlier. This
  // one replaces the first %CompanyName% and leaves other text alone.
  context.expandPathVariables = [](const std::u16string& s, const ConfigurationRecord& partial) {
    std::u16string out = s;
    const std::u16string var = u"%CompanyName%";
    if (auto at = out.find(var); at != std::u16string::npos) out.replace(at, var.size(), partial.Publisher);
    return out;
  };
  struct Case { const char16_t* text; std::uint8_t bitness; const char16_t* expected; };
  // Some rows differ in one detail: <Master> alone is kept, but <master>\x counts as a relative
  // path. A leading backslash is not doubled, and bitness 2 takes the 32-bit folder.
  const Case cases[] = {
      {u"", 0, u"C:\\PF32\\Prod"},
      {u"%CompanyName%\\App", 1, u"C:\\PF64\\Vendor\\App"},
      {u"<OS>\\Tools", 0, u"C:\\windows\\Tools"},
      {u"D:\\Apps\\X", 1, u"D:\\Apps\\X"},
      {u"\\\\server\\share\\X", 0, u"\\\\server\\share\\X"},
      {u"<Master>", 0, u"<Master>"},
      {u"<master>\\x", 0, u"C:\\PF32\\<master>\\x"},
      {u"hkcu\\Software\\Vendor\\App\\Path", 0, u"hkcu\\Software\\Vendor\\App\\Path"},
      {u"HKLM\\Software\\X", 1, u"HKLM\\Software\\X"},
      {u"\\Rooted", 2, u"C:\\PF32\\Rooted"},
  };
  for (const auto& c : cases) {
    ConfigurationRecord partial;
    partial.DisplayName = u"Prod";
    partial.Publisher = u"Vendor";
    partial.Bitness = c.bitness;
    // On failure the text's length identifies the row, because a narrow stream does not print
    // char16_t text.
    EXPECT_EQ(resolveDefaultInstallFolder(c.text, partial, context), c.expected)
        << std::char_traits<char16_t>::length(c.text);
  }
}

// All flag bits start set, so a bit that silent mode clears shows up as a zero.
TEST(ConfigurationRecord, SilentModeAndStartMode) {
  ConfigurationRecord r;
  r.productFlags = {0xFFFFFFFFu, 0xFFFFFFFFu};
  r.startMode = 2;
  const std::string stream = writeConfigurationStream(r, test::sampleLanguages(2));
  ConfigurationContext silent;
  silent.silent = true;
  silent.automatic = true;
  ReadOutcome out = readBack(stream, silent);
  // All flags set would include "no background window"; the adjustment sets it anyway.
  ASSERT_EQ(out.code, 0);
  // Bits 7 and 31 are cleared: 0xFFFFFFFF without 0x80000080.
  EXPECT_EQ(out.record.productFlags.flags, 0x7FFFFF7Fu);
  // The mask 0x8121C takes out six bits, which leaves 0xFFF7EDE3.
  EXPECT_EQ(out.record.productFlags.flagsHigh, 0xFFFFFFFFu & ~0x8121Cu);
  // Start mode 2 would switch automatic off, but not when silent is set.
  EXPECT_TRUE(out.context.automatic);

  ConfigurationContext automatic;
  automatic.automatic = true;
  out = readBack(stream, automatic);
  EXPECT_FALSE(out.context.automatic);  // start mode 2 switches it off without /silent
  EXPECT_EQ(out.record.productFlags.flags, 0xFFFFFFFFu);

  r.startMode = 1;
  // The default context does not ask for automatic; start mode 1 switches it on.
  out = readBack(writeConfigurationStream(r, test::sampleLanguages(2)));
  EXPECT_TRUE(out.context.automatic);
}

// The window callback runs although the checksum is wrong, so a reader that tests the checksum
// first would break this order. The callback can therefore see a record that is refused
// afterwards.
TEST(ConfigurationRecord, BackgroundWindowComesBeforeTheChecksumTest) {
  ConfigurationRecord r;
  r.TaskbarText = u"Caption";
  const std::string stream = writeConfigurationStream(r, test::sampleLanguages(2));
  ConfigurationContext context;
  std::u16string seen;
  context.createBackgroundWindow = [&](const ConfigurationRecord& rec) { seen = rec.TaskbarText; };
  ConfigurationRecord record;
  LanguageTables languages;
  EXPECT_EQ(readConfiguration(stream, payloadChecksum(stream) + 1, context, record, languages),
            corrupt::kConfigurationChecksum);
  EXPECT_EQ(seen, u"Caption");

  // Cleared so that the caption from the first read cannot pass for a second call.
  seen.clear();
  r.productFlags.flags = flags::kNoBackgroundWindow;
  const std::string noWindow = writeConfigurationStream(r, test::sampleLanguages(2));
  EXPECT_EQ(readConfiguration(noWindow, payloadChecksum(noWindow), context, record, languages), 0);
  EXPECT_TRUE(seen.empty());
}

TEST(ConfigurationRecord, LimitsGiveTheirCodes) {
  // The lambdas capture nothing, which is what lets them convert to a plain function pointer.
  struct Case { const char* what; void (*change)(ConfigurationRecord&); int code; };
  // Each row goes just past one limit and leaves the rest at its defaults, so only that limit can
  // give the code. The writer does not enforce limits, and that makes such streams possible.
  const Case cases[] = {
      {"status pause 10000", [](ConfigurationRecord& r) { r.statusPause = 10000; }, corrupt::kStatusPause},
      {"bitmap size 101", [](ConfigurationRecord& r) { r.BitmapSize = 101; }, corrupt::kPercentValue},
      {"bitmap size -1", [](ConfigurationRecord& r) { r.BitmapSize = -1; }, corrupt::kPercentValue},
      {"21 licences", [](ConfigurationRecord& r) { r.licenceTexts.assign(21, "x"); }, corrupt::kLicenceCount},
      {"21 readmes", [](ConfigurationRecord& r) { r.readmeTexts.assign(21, ""); }, corrupt::kReadmeCount},
      {"1001 associations", [](ConfigurationRecord& r) { r.fileAssociations.resize(1001); }, corrupt::kAssociationCount},
      {"1001 shortcuts", [](ConfigurationRecord& r) { r.shortcuts.resize(1001); }, corrupt::kShortcutCount},
      {"1001 values", [](ConfigurationRecord& r) { r.extraUninstallValues.resize(1001); }, corrupt::kUninstallValueCount},
      {"1002 deletions", [](ConfigurationRecord& r) { r.fileDeletions.resize(1002); }, corrupt::kFileDeletionList},
      {"1001 autoclose", [](ConfigurationRecord& r) { r.autoCloseRules.resize(1001); }, corrupt::kAutoCloseList},
  };
  for (const auto& c : cases) {
    ConfigurationRecord r;
    c.change(r);
    EXPECT_EQ(readBack(writeConfigurationStream(r, test::sampleLanguages(2))).code, c.code) << c.what;
  }
  // The largest accepted sizes.
  ConfigurationRecord r;
  r.statusPause = 9999;
  r.licenceTexts.assign(20, "l");
  r.readmeTexts.assign(20, "r");
  r.fileAssociations.resize(1000);
  r.shortcuts.resize(1000);
  r.extraUninstallValues.resize(1000);
  // This list takes 1001 entries, one more than the others, so 1002 is its first refused size.
  r.fileDeletions.resize(1001);
  r.autoCloseRules.resize(1000);
  ReadOutcome out = readBack(writeConfigurationStream(r, test::sampleLanguages(2)));
  ASSERT_EQ(out.code, 0);
  EXPECT_EQ(out.record.fileDeletions.size(), 1001u);
  EXPECT_EQ(out.record.autoCloseRules.size(), 1000u);
}

// Streams whose counts are negative are written by hand: patch the count field of a valid stream.
TEST(ConfigurationRecord, NegativeCountsAreRefused) {
  ConfigurationRecord r;
  r.licenceTexts = {"abc"};
  std::string stream = writeConfigurationStream(r, test::sampleLanguages(2));
  // The licence count is followed by the block length 3 and "abc"; find that pattern.
  const std::string pattern("\x01\x00\x00\x00\x03\x00\x00\x00" "abc", 11);
  // The pattern is 11 bytes: count 1, length 3 and "abc". Its literal is split before "abc"
  // because those letters are hex digits and would be taken into the \x00 escape.
  const auto at = stream.find(pattern);
  // replace() throws when given npos, so the test has to stop here if the pattern is not found.
  ASSERT_NE(at, std::string::npos);
  // Four FF bytes are -1 as a signed count. The replacement has the same length, so no later field
  // moves.
  stream.replace(at, 4, std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_EQ(readBack(stream).code, corrupt::kLicenceCount);
}

// Accepted are 1 to 200 languages and 1 to 10,000 strings, tried at zero, at the maximum and one
// above it. Each change builds on the tables left by the previous one, so one table must be valid
// again before the other is tested.
TEST(ConfigurationRecord, LanguageTableLimitsAndEndMarker) {
  ConfigurationRecord r;
  LanguageTables languages = test::sampleLanguages(3);
  languages.names.clear();
  EXPECT_EQ(readBack(writeConfigurationStream(r, languages)).code, corrupt::kLanguageCount);
  languages.names.assign(201, u"L");
  EXPECT_EQ(readBack(writeConfigurationStream(r, languages)).code, corrupt::kLanguageCount);
  languages.names.assign(200, u"L");
  EXPECT_EQ(readBack(writeConfigurationStream(r, languages)).code, 0);
  languages.names = {u"English"};
  languages.strings.clear();
  EXPECT_EQ(readBack(writeConfigurationStream(r, languages)).code, corrupt::kStringCount);
  languages.strings.assign(10001, {u"x"});
  EXPECT_EQ(readBack(writeConfigurationStream(r, languages)).code, corrupt::kStringCount);
  languages.strings.assign(10000, {u"x"});
  EXPECT_EQ(readBack(writeConfigurationStream(r, languages)).code, 0);

  languages.strings.assign(3, {u"x"});
  std::string stream = writeConfigurationStream(r, languages);
  // The end marker is the last thing in the stream, so changing one bit of the final byte damages
  // nothing else.
  stream[stream.size() - 1] ^= 1;
  EXPECT_EQ(readBack(stream).code, corrupt::kEndMarker);
  stream = writeConfigurationStream(r, languages);
  stream += "extra";  // bytes after the end marker are not read
  EXPECT_EQ(readBack(stream).code, 0);
  stream = writeConfigurationStream(r, languages);
  // With six bytes cut off the reader runs out of stream, and the zeros it gets for the absent
  // bytes do not match the marker.
  stream.resize(stream.size() - 6);
  EXPECT_EQ(readBack(stream).code, corrupt::kEndMarker);
}

TEST(ConfigurationRecord, TruncatedStreamsEndWithACodeNotACrash) {
  const std::string stream = writeConfigurationStream(test::fullRecord(), test::sampleLanguages(30));
  // The step grows with n: every length up to 16, then 18, 20 and so on. That tries the early
  // fields densely and still gets through a long stream in few rounds. n stays below the full
  // size, so part of the end marker is absent in every cut.
  for (std::size_t n = 0; n < stream.size(); n += 1 + n / 16) {
    const std::string cut = stream.substr(0, n);
    EXPECT_NE(readBack(cut).code, 0) << n;
  }
}

// Placeholders are recognised in any letter case and filled from the record's own name and
// description and from the context's Windows folder.
TEST(ConfigurationRecord, HeaderTextPlaceholdersAndLineBreaks) {
  ConfigurationRecord r;
  r.DisplayName = u"Prod";
  r.productDescription = u"Desc";
  r.headerText = u"<PRODUCT> by <Description> in <os>";
  LanguageTables languages = test::sampleLanguages(3);
  // Covers the four ways a line break can be stored: \n, \r, \r\n and \n\r. Each must become a
  // single \r\n, so the two-character forms may not turn into two breaks.
  languages.strings[1] = {u"a\nb\rc\r\nd\n\re", u"x"};
  ConfigurationContext context;
  context.windowsFolder = u"C:\\windows";
  ReadOutcome out = readBack(writeConfigurationStream(r, languages), context);
  ASSERT_EQ(out.code, 0);
  EXPECT_EQ(out.record.headerText, u"Prod by Desc in C:\\windows");
  EXPECT_EQ(out.languages.strings[1][0], u"a\r\nb\r\nc\r\nd\r\ne");
}

}  // namespace
}  // namespace rp
