// The project's configuration reader fed with streams from the reference encoder: every field of
// the record, the defaults, the silent-mode adjustment and every limit with its corrupt code.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "payload/language_tables.h"
#include "payload/configuration_reader.h"
#include "payload/configuration_record.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_decoding.h"
#include "payload/payload_reader.h"
#include "tests/conformance/reference_payload_encoder.h"

namespace rp::conformance {
namespace {


// A configuration with a distinct value in every field, optional fields present.
ReferenceConfiguration fullConfiguration() {
  ReferenceConfiguration c;
  // 0x10000 puts the master product fields into the stream and 0x4 the uninstaller icon. Without
  // these bits the reader must not look for those fields.
  c.flags = 0x4 | 0x10000 | 0x20;
  c.flagsHigh = 0x4000000 | 0x10;
  c.startMode = 7;
  // U+4E2D does not fit in one byte, so a reader that kept just the low half of each character
  // would be noticed here.
  c.taskbarText = u"Taskbar \u00e9\u4e2d";
  c.displayTitle = u"Display title";
  c.titleSize = 1.75;
  // Negative, so a field read as unsigned would come back as a large number.
  c.progressPosition = -3;
  c.statusPause = 1234;
  c.shortcutMode = 1;
  c.uninstallerTime = {2021, 11, 30, 23, 59, 58};
  c.company = u"Acme Tools";
  c.product = u"Widget Pro";
  c.description = u"The widget";
  c.bitness = 2;
  c.sharedBase = 3;
  c.sharedPath = u"AcmeShared";
  c.portableShared = u"PortableShared";
  c.startMenu = u"Widget Menu";
  c.version = "4.5.6b";
  c.installFolder = u"Widget Folder";
  c.productRegistry = u"Acme\\Widget";
  c.registryEntries = u"HKCU\\Software\\Acme|V|1|\u00e4";
  // The explicit length 13 is needed because of the zero byte after the line break; without it the
  // string would end at 10 bytes. Other byte texts below give their length for the same reason.
  c.registryMerge = std::string("REGEDIT4\r\n\0\xFF\x01", 13);
  c.bitmapSize = 55;
  c.stretchMode = 4;
  c.greetingLink = u"https://example.invalid/\u00fc";
  // An empty text in the middle and one with a zero byte inside: the reader has to go by the
  // stored lengths and must not drop empty entries.
  c.licences = {"{\\rtf1 licence one}", "", std::string("lic\0three", 9)};
  c.readmes = {"readme one", "readme two"};
  c.uninstallSubdir = u"uninst";
  c.uninstallerFile = "unwidget.exe";
  c.uninstallKey = u"WidgetKey";
  c.installFolderValue = "\\HKLM\\Software\\Acme\\Widget\\Path";
  // The placeholders are written in different letter case, and both must be replaced. Because the
  // reader changes this text, expectFullRecord leaves it out and the field order test compares the
  // filled-in form.
  c.headerText = u"Header of <PRODUCT> (<description>)";
  c.transition = 9;
  c.titleColor = 0x00A1B2C3;
  c.titleShadow = 2;
  c.titlePosition = 6;
  c.titleFont = "Tahoma,Arial";
  c.topColor = 0x00112233;
  c.bottomColor = 0x00445566;
  c.bitmap = std::string(700, '\x42') + "BM";
  c.bitmapTpi = 11;
  c.copyrightPos = 3;
  c.copyrightColor = 0x00ABCDEF;
  c.copyrightSize = 0.625;
  c.copyrightText = u"(c) Acme";
  c.copyrightFont = u"Verdana";
  c.masterKey = u"MasterKey";
  c.masterName = u"Master Product";
  c.masterMinimumVersion = "2.0\xE9";
  c.startSound = std::string("RIFF\0\0\0\0WAVE", 12);
  c.desktopFolder = u"Widget Desk";
  c.desktopFolderIcon = std::string("\0\0\1\0icon", 8);
  c.batches = {"pre\r\n", "post", "exit", "un1", "un2", "upgrade", "reinstall \xE9"};
  // Twenty bytes from 0xA0 to 0xB3, each different, so a shift or a swap in the block shows.
  for (int i = 0; i < 20; ++i) c.reserved[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
  c.excludedSystems = 0x80000011u;
  c.archiveInFile = 1;
  c.endProgram = u"widget.exe";
  c.endFile1 = u"readme.txt";
  c.endFile2 = u"notes.txt";
  c.notifications = {"http://n/start", "http://n/install", "http://n/new", "http://n/upgrade",
                     "http://n/downgrade", "http://n/reinstall", "http://n/uninstall", "http://n/link"};
  c.upgradeQuestionLimit = "3.0";
  c.noDowngradeBelow = "2.5";
  c.password = u"s\u00e9cret";
  c.mustUninstallLimit = "1.0";
  c.firewallText = "widget.exe|Widget|1|0";
  c.addToPath = u"bin";
  // Needs 33 bits: read as 32 bits the value would shrink to 0x23456789.
  c.extraSpace = 0x0000000123456789ull;
  c.pageStyles = {0, 1, 2, 3, 3, 2, 1, 0};
  c.uninstallerIcon = std::string("\0\0\1\0uninst", 10);
  c.deletions = {{"%InstallPath%\\*.tmp", 2, "2020/01/02", 5}, {"C:\\old.log", 5, "1024", 8}};
  c.associations = {{1, ".wid", "Widget.Doc", "Widget document", "open", "&Open", "\"%InstallPath%\\widget.exe\" \"%1\"",
                     u"Deutsch", "%InstallPath%\\doc.ico"},
                    {2, ".wdx", "", "", "", "", "widget.exe", u"", ""}};
  c.shortcuts = {{u"%InstallPath%\\widget.exe", u"Widget", "w.ico", u"-x \u00e9", "%InstallPath%", 1, 0, 1, "Extra", 2, 1}};
  c.rootShortcutTarget = u"widget.exe";
  c.rootShortcutName = u"Widget root";
  c.pinTarget = u"%InstallPath%\\widget.exe";
  c.pinName = u"Widget pin";
  c.uninstallValues = {{"HelpLink", 1, u"http://help"}, {"NoModify", 4, u"1"}};
  c.supportOffer = "http://support.invalid/offer";
  c.productIcon = std::string("\0\0\1\0product", 11);
  // The second rule has an empty window class. An empty first text must not be taken for the end
  // of the list.
  c.autoClose = {{"WidgetWnd", "Widget*", "widget.exe", 2, 3}, {"", "Other", "", 0, 1}};
  c.languages = {u"Deutsch", u"English", u"Fran\u00e7ais"};
  // One row for each string, with one text per language in the order of the languages above. The
  // English texts hold a lone line feed, a lone carriage return and both orders of the pair, for
  // the line break test.
  c.strings = {{u"de0", u"en0 <product>", u"fr0"}, {u"de1\n", u"line\nbreak\rand\n\rpair\r\n", u"fr1"}};
  return c;
}

// The context is kept with the result because the reader may change it: the start mode test looks
// at r.context.automatic after reading. A code of -1 means that readConfiguration has not run.
struct ReadResult {
  int code = -1;
  ConfigurationRecord record;
  LanguageTables languages;
  ConfigurationContext context;
  int backgroundCalls = 0;
};

// Three different folders, so an expected path shows which base the reader chose. Silent mode,
// automatic mode and the name override are left at their defaults, and tests set them where
// needed.
ConfigurationContext plainContext() {
  ConfigurationContext context;
  context.windowsFolder = u"C:\\Windows";
  context.programsFolder32 = u"C:\\Program Files (x86)";
  context.programsFolder64 = u"C:\\Program Files";
  return context;
}

// Reads a decoded stream directly (checksum computed by the reference encoder unless given).
ReadResult readStream(const std::string& stream, ConfigurationContext context = plainContext(),
                      std::optional<std::uint32_t> checksum = {}) {
  ReadResult r;
  r.context = std::move(context);
  // The counter is a member of the local result, so the callback stored in the context is meant
  // for the readConfiguration call below and not for use after this function returns.
  int* calls = &r.backgroundCalls;
  // Replaces a callback set by the caller, so backgroundCalls counts the calls of this one
  // reading.
  r.context.createBackgroundWindow = [calls](const ConfigurationRecord&) { ++*calls; };
  r.code = readConfiguration(stream, checksum ? *checksum : referenceChecksum(stream), r.context, r.record, r.languages);
  return r;
}
// The usual way in for the tests: encode, then read with the matching checksum. Tests that need a
// wrong checksum or a cut stream call readStream themselves.
ReadResult readConfigurationOf(const ReferenceConfiguration& c, ConfigurationContext context = plainContext()) {
  return readStream(encodeConfigurationStream(c).bytes, std::move(context));
}

// A minimal sound configuration: only what the limits need.
ReferenceConfiguration minimalConfiguration() {
  ReferenceConfiguration c;
  // The reader builds several defaults from this name, so the folder tests expect paths that end
  // in Mini.
  c.product = u"Mini";
  return c;
}

// Compares the record with what was encoded. Fields that depend on a switch are compared under the
// same condition under which they are in the stream, so the function also serves configurations
// with those switches clear.
void expectFullRecord(const ConfigurationRecord& r, const ReferenceConfiguration& c) {
  EXPECT_EQ(r.productFlags.flags, c.flags);
  EXPECT_EQ(r.productFlags.flagsHigh, c.flagsHigh);
  EXPECT_EQ(r.startMode, c.startMode);
  EXPECT_EQ(r.TaskbarText, c.taskbarText);
  EXPECT_EQ(r.DisplayTitle, c.displayTitle);
  EXPECT_EQ(r.TitleSize, c.titleSize);
  EXPECT_EQ(r.progressWindowPosition, c.progressPosition);
  EXPECT_EQ(r.statusPause, c.statusPause);
  EXPECT_EQ(r.ShortcutMode, c.shortcutMode);
  EXPECT_EQ(r.uninstallerTimestamp.year, c.uninstallerTime[0]);
  EXPECT_EQ(r.uninstallerTimestamp.month, c.uninstallerTime[1]);
  EXPECT_EQ(r.uninstallerTimestamp.day, c.uninstallerTime[2]);
  EXPECT_EQ(r.uninstallerTimestamp.hour, c.uninstallerTime[3]);
  EXPECT_EQ(r.uninstallerTimestamp.minute, c.uninstallerTime[4]);
  EXPECT_EQ(r.uninstallerTimestamp.second, c.uninstallerTime[5]);
  EXPECT_EQ(r.Publisher, c.company);
  EXPECT_EQ(r.DisplayName, c.product);
  EXPECT_EQ(r.productDescription, c.description);
  EXPECT_EQ(r.Bitness, c.bitness);
  EXPECT_EQ(r.sharedFolderBase, c.sharedBase);
  EXPECT_EQ(r.SharedPath, c.sharedPath);
  EXPECT_EQ(r.portableSharedSubfolder, c.portableShared);
  EXPECT_EQ(r.ProductStartMenu, c.startMenu);
  EXPECT_EQ(r.DisplayVersion, c.version);
  // This is the text as stored. The expanded and joined path is in defaultInstallFolder, which has
  // tests of its own.
  EXPECT_EQ(r.defaultInstallFolderText, c.installFolder);
  EXPECT_EQ(r.ProductRegistry, c.productRegistry);
  EXPECT_EQ(r.registryEntryText, c.registryEntries);
  EXPECT_EQ(r.registryMergeText, c.registryMerge);
  EXPECT_EQ(r.BitmapSize, c.bitmapSize);
  EXPECT_EQ(r.StretchMode, c.stretchMode);
  EXPECT_EQ(r.greetingLinkAddress, c.greetingLink);
  EXPECT_EQ(r.licenceTexts, c.licences);
  EXPECT_EQ(r.readmeTexts, c.readmes);
  EXPECT_EQ(r.UninstallSubdir, c.uninstallSubdir);
  EXPECT_EQ(r.uninstallerFileName, c.uninstallerFile);
  EXPECT_EQ(r.uninstallKeyName, c.uninstallKey);
  EXPECT_EQ(r.installFolderRegistryValue, c.installFolderValue);
  EXPECT_EQ(r.dialogTransition, c.transition);
  EXPECT_EQ(r.TitleColor, c.titleColor);
  EXPECT_EQ(r.TitleShadow, c.titleShadow);
  EXPECT_EQ(r.TitlePosition, c.titlePosition);
  EXPECT_EQ(r.TitleFont, c.titleFont);
  EXPECT_EQ(r.TopColor, c.topColor);
  EXPECT_EQ(r.BottomColor, c.bottomColor);
  // MonoColor is not stored but worked out by the reader. The full configuration has two different
  // colours and expects false; equal colours expect true.
  EXPECT_EQ(r.MonoColor, c.topColor == c.bottomColor);
  EXPECT_EQ(r.backgroundBitmap, c.bitmap);
  // The stream holds BitmapTPI just when there is a bitmap, so without one there is no stored
  // value to compare.
  if (!c.bitmap.empty()) {
    EXPECT_EQ(r.BitmapTPI, c.bitmapTpi);
  }
  EXPECT_EQ(r.CopyrightPos, c.copyrightPos);
  if (c.copyrightPos != 0) {
    EXPECT_EQ(r.CopyrightColor, c.copyrightColor);
    EXPECT_EQ(r.CopyrightSize, c.copyrightSize);
    EXPECT_EQ(r.CopyrightText, c.copyrightText);
    EXPECT_EQ(r.CopyrightFont, c.copyrightFont);
  }
  if (c.flags & 0x10000) {
    EXPECT_EQ(r.masterUninstallKeyName, c.masterKey);
    EXPECT_EQ(r.masterDisplayName, c.masterName);
    EXPECT_EQ(r.masterMinimumVersion, c.masterMinimumVersion);
  }
  EXPECT_EQ(r.startSound, c.startSound);
  EXPECT_EQ(r.DesktopFolder, c.desktopFolder);
  EXPECT_EQ(r.desktopFolderIcon, c.desktopFolderIcon);
  EXPECT_EQ(r.preInstallationBatch, c.batches[0]);
  EXPECT_EQ(r.postInstallationBatch, c.batches[1]);
  EXPECT_EQ(r.installationExitBatch, c.batches[2]);
  EXPECT_EQ(r.UninstallBatch1, c.batches[3]);
  EXPECT_EQ(r.UninstallBatch2, c.batches[4]);
  EXPECT_EQ(r.upgradeBatch, c.batches[5]);
  EXPECT_EQ(r.reinstallBatch, c.batches[6]);
  EXPECT_EQ(r.reserved, c.reserved);
  EXPECT_EQ(r.excludedSystems, c.excludedSystems);
  EXPECT_EQ(r.archiveInFile, c.archiveInFile);
  EXPECT_EQ(r.endProgram, c.endProgram);
  EXPECT_EQ(r.endFile1, c.endFile1);
  EXPECT_EQ(r.endFile2, c.endFile2);
  EXPECT_EQ(r.startNotificationUrl, c.notifications[0]);
  EXPECT_EQ(r.installNotificationUrl, c.notifications[1]);
  EXPECT_EQ(r.newInstallationNotificationUrl, c.notifications[2]);
  EXPECT_EQ(r.upgradeNotificationUrl, c.notifications[3]);
  EXPECT_EQ(r.downgradeNotificationUrl, c.notifications[4]);
  EXPECT_EQ(r.reinstallNotificationUrl, c.notifications[5]);
  EXPECT_EQ(r.NotifyURL, c.notifications[6]);
  EXPECT_EQ(r.linkNotificationUrl, c.notifications[7]);
  EXPECT_EQ(r.upgradeQuestionLimit, c.upgradeQuestionLimit);
  EXPECT_EQ(r.NoDowngradeBelow, c.noDowngradeBelow);
  EXPECT_EQ(r.installationPassword, c.password);
  EXPECT_EQ(r.mustUninstallLimit, c.mustUninstallLimit);
  EXPECT_EQ(r.firewallText, c.firewallText);
  EXPECT_EQ(r.AddToPathSubfolder, c.addToPath);
  EXPECT_EQ(r.extraSpace, c.extraSpace);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.pageStyles[static_cast<std::size_t>(i)], c.pageStyles[static_cast<std::size_t>(i)]) << i;
  if (c.flags & 0x4) {
    EXPECT_EQ(r.uninstallerIcon, c.uninstallerIcon);
  }
  // Sizes are asserted before indexing. A mismatch ends this function, so the lists that follow
  // are then not compared.
  ASSERT_EQ(r.fileDeletions.size(), c.deletions.size());
  for (std::size_t i = 0; i < c.deletions.size(); ++i) {
    EXPECT_EQ(r.fileDeletions[i].path, c.deletions[i].path);
    // The condition is turned back into the byte the encoder wrote before the two are compared.
    EXPECT_EQ(static_cast<std::uint8_t>(r.fileDeletions[i].condition), c.deletions[i].condition);
    EXPECT_EQ(r.fileDeletions[i].value, c.deletions[i].value);
    EXPECT_EQ(r.fileDeletions[i].flags, c.deletions[i].flags);
  }
  ASSERT_EQ(r.fileAssociations.size(), c.associations.size());
  for (std::size_t i = 0; i < c.associations.size(); ++i) {
    const FileAssociation& a = r.fileAssociations[i];
    const RefAssociation& e = c.associations[i];
    EXPECT_EQ(a.kind, e.kind);
    EXPECT_EQ(a.extension, e.extension);
    EXPECT_EQ(a.label, e.label);
    EXPECT_EQ(a.description, e.description);
    EXPECT_EQ(a.verb, e.verb);
    EXPECT_EQ(a.verbText, e.verbText);
    EXPECT_EQ(a.command, e.command);
    EXPECT_EQ(a.language, e.language);
    EXPECT_EQ(a.icon, e.icon);
  }
  ASSERT_EQ(r.shortcuts.size(), c.shortcuts.size());
  for (std::size_t i = 0; i < c.shortcuts.size(); ++i) {
    const ShortcutRecord& s = r.shortcuts[i];
    const RefShortcut& e = c.shortcuts[i];
    EXPECT_EQ(s.target, e.target);
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.icon, e.icon);
    EXPECT_EQ(s.arguments, e.arguments);
    EXPECT_EQ(s.workingFolder, e.workingFolder);
    EXPECT_EQ(s.desktop, e.desktop);
    EXPECT_EQ(s.startMenu, e.startMenu);
    EXPECT_EQ(s.startup, e.startup);
    EXPECT_EQ(s.extraFolder, e.extraFolder);
    EXPECT_EQ(s.showMode, e.showMode);
    EXPECT_EQ(s.noUninstallEntries, e.noUninstallEntries);
  }
  EXPECT_EQ(r.rootShortcutTarget, c.rootShortcutTarget);
  EXPECT_EQ(r.rootShortcutName, c.rootShortcutName);
  EXPECT_EQ(r.taskbarPinTarget, c.pinTarget);
  EXPECT_EQ(r.taskbarPinName, c.pinName);
  ASSERT_EQ(r.extraUninstallValues.size(), c.uninstallValues.size());
  for (std::size_t i = 0; i < c.uninstallValues.size(); ++i) {
    EXPECT_EQ(r.extraUninstallValues[i].name, c.uninstallValues[i].name);
    EXPECT_EQ(r.extraUninstallValues[i].type, c.uninstallValues[i].type);
    EXPECT_EQ(r.extraUninstallValues[i].data, c.uninstallValues[i].data);
  }
  EXPECT_EQ(r.SupportOffer, c.supportOffer);
  EXPECT_EQ(r.productIcon, c.productIcon);
  ASSERT_EQ(r.autoCloseRules.size(), c.autoClose.size());
  for (std::size_t i = 0; i < c.autoClose.size(); ++i) {
    EXPECT_EQ(r.autoCloseRules[i].windowClass, c.autoClose[i].windowClass);
    EXPECT_EQ(r.autoCloseRules[i].windowTitle, c.autoClose[i].windowTitle);
    EXPECT_EQ(r.autoCloseRules[i].programName, c.autoClose[i].programName);
    EXPECT_EQ(r.autoCloseRules[i].action, c.autoClose[i].action);
    EXPECT_EQ(r.autoCloseRules[i].option, c.autoClose[i].option);
  }
}

// Distinct values make a wrong field order visible: the reader has to take the fields in the order
// in which they were written, and a skipped or doubled field would move those after it.
TEST(ConfigurationConformance, EveryFieldInStreamOrder) {
  const ReferenceConfiguration c = fullConfiguration();
  ReadResult r = readConfigurationOf(c);
  ASSERT_EQ(r.code, 0);
  expectFullRecord(r.record, c);
  // Header text placeholders are filled in after the last field.
  EXPECT_EQ(r.record.headerText, u"Header of Widget Pro (The widget)");
  // Language tables: names in order, the last "English" becomes current, line breaks normalised.
  ASSERT_EQ(r.languages.names, c.languages);
  // The index counts from 0, so 1 is English, the second of the three names.
  EXPECT_EQ(r.languages.current, 1u);
  ASSERT_EQ(r.languages.stringCount(), 2);
  // Placeholders in the string table stay as stored, unlike those in the header text. The names to
  // fill in are kept beside the table, as the last two checks show.
  EXPECT_EQ(r.languages.strings[0][1], u"en0 <product>");
  EXPECT_EQ(r.languages.strings[1][0], u"de1\r\n");
  // Each kind of break becomes one CR LF: the lone line feed, the lone carriage return, the
  // reversed pair and the normal pair. The reversed pair must not turn into two breaks.
  EXPECT_EQ(r.languages.strings[1][1], u"line\r\nbreak\r\nand\r\npair\r\n");
  EXPECT_EQ(r.languages.productName, u"Widget Pro");
  EXPECT_EQ(r.languages.productDescription, u"The widget");
}

TEST(ConfigurationConformance, WholePayloadThroughTheHeaderAndDecoding) {
  const ReferenceConfiguration c = fullConfiguration();
  const std::string stream = encodeConfigurationStream(c).bytes;
  // The same configuration goes through readPayload with three header flag values: 0, 0x1000 and
  // 0x1022. The record must come out the same each time, and the header must report the flags
  // unchanged.
  for (std::uint32_t flags2 : {0u, 0x1000u, 0x1000u | 0x20u | 0x2u}) {
    PayloadOptions o;
    o.flags2 = flags2;
    const EncodedPayload p = encodePayload(stream, EncodedArchive{}, o);
    ConfigurationContext context = plainContext();
    PayloadHeader header;
    ConfigurationRecord record;
    LanguageTables languages;
    PayloadCipher cipher;
    const PayloadReadResult result = readPayload(reinterpret_cast<const std::uint8_t*>(p.bytes.data()), p.bytes.size(),
                                                 context, header, record, languages, cipher);
    // An ASSERT, since the record and the languages are worth comparing only after a reading that
    // succeeded.
    ASSERT_TRUE(result.ok()) << flags2 << " code " << result.corruptCode;
    EXPECT_EQ(header.productFlags2.bits, flags2);
    expectFullRecord(record, c);
    EXPECT_EQ(languages.names, c.languages);
  }
}

TEST(ConfigurationConformance, OptionalFieldsAbsentWithTheirSwitchesClear) {
  ReferenceConfiguration c = fullConfiguration();
  c.flags = 0;           // no master product fields, no uninstaller icon
  c.copyrightPos = 0;    // no copyright fields
  c.bitmap.clear();      // no BitmapTPI
  // Equal colours, so MonoColor must become true here, the opposite of the full configuration.
  c.topColor = c.bottomColor = 0x00808080;
  ReadResult r = readConfigurationOf(c);
  ASSERT_EQ(r.code, 0);
  expectFullRecord(r.record, c);
  EXPECT_TRUE(r.record.MonoColor);
  EXPECT_TRUE(r.record.uninstallerIcon.empty());
  EXPECT_TRUE(r.record.backgroundBitmap.empty());
}

TEST(ConfigurationConformance, CountedTextsInEveryLengthForm) {
  // The reader must accept any of the three forms for any length that fits it.
  for (CountForm form : {CountForm::Byte, CountForm::Word, CountForm::DWord}) {
    for (std::size_t n : {0u, 3u, 254u, 300u}) {
      // The one-byte form holds lengths up to 254, as the byte 0xFF introduces the longer forms.
      // For Byte this skips 300 and keeps 0, 3 and 254.
      if (form == CountForm::Byte && n >= 255) continue;
      ByteWriter w;
      w.counted(std::string(n, 'x'), form);
      // A marker byte after the text. Reading it back as 0x5A proves that counted took exactly the
      // length and the text, neither more nor less.
      w.u8(0x5A);
      ConfigurationStream s(w.bytes);
      std::string text;
      EXPECT_TRUE(s.counted(text)) << n;
      EXPECT_EQ(text, std::string(n, 'x'));
      EXPECT_EQ(s.u8(), 0x5A);
    }
  }
  // 300 and 511 bytes, as the forms are laid out.
  {
    ByteWriter w;
    w.counted(std::string(300, 'a'));
    // 300 is 0x012C. The two-byte form is 0xFF followed by the length with the low byte first: 2C
    // 01.
    EXPECT_EQ(w.bytes.substr(0, 3), std::string("\xFF\x2C\x01", 3));
    ByteWriter v;
    v.counted(std::string(511, 'b'));
    // 511 is 0x01FF. In the two-byte form it would start FF FF, which is how the four-byte form
    // begins, so the encoder takes the long form: FF FF, then FF 01 00 00.
    EXPECT_EQ(v.bytes.substr(0, 6), std::string("\xFF\xFF\xFF\x01\x00\x00", 6));
    ConfigurationStream s(v.bytes);
    std::string text;
    EXPECT_TRUE(s.counted(text));
    EXPECT_EQ(text.size(), 511u);
  }
  // A length above 0x40000000 fails; the next read starts right after the length.
  {
    ByteWriter w;
    // Writes just the length, with no text behind it. The value is one above the limit of
    // 0x40000000.
    w.countedLength(0x40000001u, CountForm::DWord);
    w.u8(0x77);
    ConfigurationStream s(w.bytes);
    std::string text = "junk";
    EXPECT_FALSE(s.counted(text));
    // Two marker bytes and four length bytes have been taken. A refused length does not move the
    // position any further, so the caller can go on reading.
    EXPECT_EQ(s.position(), 6u);
    EXPECT_EQ(s.u8(), 0x77);
  }
  // Exactly 0x40000000 is not refused by the limit (the stream simply ends early).
  {
    ByteWriter w;
    w.countedLength(0x40000000u, CountForm::DWord);
    w.raw("abc");
    ConfigurationStream s(w.bytes);
    std::string text;
    // The result is not tested here. What counts is that the three bytes present are delivered and
    // the stream then stands at its end.
    s.counted(text);
    EXPECT_EQ(text.substr(0, 3), "abc");
    EXPECT_TRUE(s.atEnd());
  }
}

TEST(ConfigurationConformance, OtherReaderForms) {
  // The items are read back below in the order in which they are written. As nothing separates
  // them, a read that takes one byte too many or too few spoils those after it.
  ByteWriter w;
  w.byteCounted("byte");
  // 300 does not fit in one byte, so this text needs the full two-byte length.
  w.wordCounted(std::string(300, 'w'));
  w.block("blk");
  w.i32(-5);  // block of length -5: empty
  w.cText("narrow");
  w.wideCText(u"wide\u00e9");
  w.raw("xy");
  ConfigurationStream s(w.bytes);
  EXPECT_EQ(s.byteCounted(), "byte");
  EXPECT_EQ(s.wordCounted(), std::string(300, 'w'));
  EXPECT_EQ(s.block(), "blk");
  // The length -5 gives an empty block and takes up just its own bytes, since the next read finds
  // "narrow" intact.
  EXPECT_EQ(s.block(), "");
  EXPECT_EQ(s.cText(), "narrow");
  EXPECT_EQ(s.wideCText(), u"wide\u00e9");
  // A read past the end delivers what is left, zero fills, and fails.
  std::uint8_t four[4] = {9, 9, 9, 9};
  // Two bytes are left for a read of four. The buffer starts with nines, so the zeros checked
  // below must have been written by the read.
  EXPECT_FALSE(s.raw(four, 4));
  EXPECT_EQ(four[0], 'x');
  EXPECT_EQ(four[1], 'y');
  EXPECT_EQ(four[2], 0);
  EXPECT_EQ(four[3], 0);
  EXPECT_TRUE(s.atEnd());
  // At the end of the stream numbers read as 0 and texts as empty. That is why the configuration
  // reader needs limits and end markers to notice a short stream.
  EXPECT_EQ(s.u32(), 0u);
  EXPECT_EQ(s.countedWide(), u"");
}

TEST(ConfigurationConformance, DefaultsFromProductAndCompany) {
  ReferenceConfiguration c = minimalConfiguration();
  c.flags = 0x10000;  // master product fields present, empty
  c.flagsHigh = 0x4000000;
  c.company = u"Acme";
  c.product = u"Gadget";
  ReadResult r = readConfigurationOf(c);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.record.productDescription, u"Gadget");
  // The shared folder is named after the company; the other defaults checked here use the product
  // name.
  EXPECT_EQ(r.record.SharedPath, u"Acme");
  EXPECT_EQ(r.record.ProductStartMenu, u"Gadget");
  EXPECT_EQ(r.record.uninstallKeyName, u"Gadget");
  EXPECT_EQ(r.record.masterUninstallKeyName, u"Gadget");
  EXPECT_EQ(r.record.masterDisplayName, u"Gadget");
  // This default depends on the flags-high bit 0x4000000 set above. The second reading clears the
  // bit and expects an empty name.
  EXPECT_EQ(r.record.DesktopFolder, u"Gadget");
  EXPECT_EQ(r.record.defaultInstallFolder, u"C:\\Program Files (x86)\\Gadget");

  // Company empty: the shared folder falls back to the product name. Flags-high 0x4000000
  // clear: no desktop folder default.
  c.company.clear();
  // The same c is changed step by step and read again. Flag 0x10000 stays set, so the master
  // fields are still in the stream and the last part can check their defaults too.
  c.flagsHigh = 0;
  r = readConfigurationOf(c);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.record.SharedPath, u"Gadget");
  EXPECT_EQ(r.record.DesktopFolder, u"");

  // Product name empty: its defaults are empty as well, the shared folder is the company.
  c.company = u"Acme";
  c.product.clear();
  r = readConfigurationOf(c);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.record.DisplayName, u"");
  EXPECT_EQ(r.record.productDescription, u"");
  EXPECT_EQ(r.record.ProductStartMenu, u"");
  EXPECT_EQ(r.record.uninstallKeyName, u"");
  EXPECT_EQ(r.record.masterUninstallKeyName, u"");
  // With an empty product name the company still fills the shared folder, so the two sources are
  // tried independently of each other.
  EXPECT_EQ(r.record.SharedPath, u"Acme");
}

TEST(ConfigurationConformance, DefaultInstallFolderRules) {
  struct Case {
    std::u16string stored;
    std::uint8_t bitness;
    std::u16string expected;
  } cases[] = {
      {u"", 0, u"C:\\Program Files (x86)\\Mini"},
      {u"", 1, u"C:\\Program Files\\Mini"},
      {u"Acme\\Mini", 2, u"C:\\Program Files (x86)\\Acme\\Mini"},
      {u"Acme\\Mini", 1, u"C:\\Program Files\\Acme\\Mini"},
      {u"<master>", 0, u"<master>"},
      {u"<MASTER>", 1, u"<MASTER>"},
      {u"HKLM\\Software\\Acme\\Path", 0, u"HKLM\\Software\\Acme\\Path"},
      {u"hkcu\\Software\\Acme\\Path", 1, u"hkcu\\Software\\Acme\\Path"},
      {u"<master>\\sub", 0, u"C:\\Program Files (x86)\\<master>\\sub"},
      {u"HKLMX\\a", 0, u"C:\\Program Files (x86)\\HKLMX\\a"},
      {u"Tools <OS>", 0, u"C:\\Program Files (x86)\\Tools C:\\Windows"},
  };
  for (const Case& k : cases) {
    ReferenceConfiguration c = minimalConfiguration();
    c.installFolder = k.stored;
    c.bitness = k.bitness;
    ReadResult r = readConfigurationOf(c);
    ASSERT_EQ(r.code, 0);
    // The stored text must survive beside the computed path; a reader that expanded it in place
    // would fail here.
    EXPECT_EQ(r.record.defaultInstallFolderText, k.stored);
    // The message narrows each character to one byte, which is enough for the ASCII texts of this
    // table.
    EXPECT_EQ(r.record.defaultInstallFolder, k.expected) << std::string(k.stored.begin(), k.stored.end());
  }
  // Path variables are expanded with the fields read so far, before the join decides.
  ReferenceConfiguration c = minimalConfiguration();
  c.company = u"Acme";
  c.installFolder = u"%CompanyName%\\<os>";
  ConfigurationContext context = plainContext();
  // Stands in for the program's own expansion and replaces the first %CompanyName%. It uses the
  // partly read record, so the test also proves that Publisher has been read by the time the
  // install folder is worked out.
  context.expandPathVariables = [](const std::u16string& text, const ConfigurationRecord& partial) {
    std::u16string out = text;
    const std::u16string name = u"%CompanyName%";
    if (auto at = out.find(name); at != std::u16string::npos) out.replace(at, name.size(), partial.Publisher);
    return out;
  };
  ReadResult r = readConfigurationOf(c, context);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.record.defaultInstallFolder, u"C:\\Program Files (x86)\\Acme\\C:\\Windows");
  // Whatever is stored, the expansion now gives a registry path, and the result is not joined. The
  // choice is made on the expanded text, not on the stored one.
  context.expandPathVariables = [](const std::u16string&, const ConfigurationRecord&) { return std::u16string(u"hkcu\\x"); };
  r = readConfigurationOf(c, context);
  EXPECT_EQ(r.record.defaultInstallFolder, u"hkcu\\x");
}

TEST(ConfigurationConformance, SilentModeAdjustmentAndStartMode) {
  struct Case {
    // All bits clear, all bits set, exactly the bits that silent mode clears, and a mixed pattern.
    // Together they show both the cleared and the set bits, and that the rest stay as they were.
    std::uint32_t flags, flagsHigh;
  } cases[] = {{0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x80000080u, 0x0008121Cu}, {0x12345678u, 0x9ABCDEF0u}};
  for (const Case& k : cases) {
    ReferenceConfiguration c = minimalConfiguration();
    c.flags = k.flags & ~0x10004u;  // keep the optional fields out of the stream
    c.flagsHigh = k.flagsHigh;
    ConfigurationContext context = plainContext();
    context.silent = true;
    context.automatic = true;
    ReadResult r = readConfigurationOf(c, context);
    ASSERT_EQ(r.code, 0);
    // Clears 0x80000080, then sets 0x30600000. From 0 this gives 0x30600000, from 0x80000080 the
    // same, and 0x12345678 becomes 0x32745678.
    EXPECT_EQ(r.record.productFlags.flags, (c.flags & 0x7FFFFF7Fu) | 0x30600000u);
    // Clears 0x8121C, then sets 0x800. For example 0x0008121C becomes 0x800, and 0x9ABCDEF0
    // becomes 0x9AB4CCE0.
    EXPECT_EQ(r.record.productFlags.flagsHigh, (c.flagsHigh & ~0x8121Cu) | 0x800u);
    EXPECT_EQ(r.backgroundCalls, 0);  // 0x20000000 is now set
    // The same stream with a plain context: outside silent mode both flag words must come back
    // untouched.
    r = readConfigurationOf(c);
    EXPECT_EQ(r.record.productFlags.flags, c.flags);
    EXPECT_EQ(r.record.productFlags.flagsHigh, c.flagsHigh);
  }
  // The silent adjustment is applied before the master product switch is tested: flags 0x10000
  // survives it, so the master fields are still read.
  {
    ReferenceConfiguration c = minimalConfiguration();
    c.flags = 0x10000;
    c.masterKey = u"MK";
    ConfigurationContext context = plainContext();
    context.silent = true;
    ReadResult r = readConfigurationOf(c, context);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.record.masterUninstallKeyName, u"MK");
  }
  // Start mode 1 turns automatic mode on and 2 turns it off, except that in silent mode it stays
  // on. Modes 0 and 3 leave the caller's setting alone.
  struct Mode {
    std::uint8_t startMode;
    bool silent, automatic, expected;
  } modes[] = {
      {1, false, false, true}, {2, false, true, false}, {2, true, true, true},
      {0, false, true, true},  {0, false, false, false}, {3, false, true, true},
  };
  for (const Mode& m : modes) {
    ReferenceConfiguration c = minimalConfiguration();
    c.startMode = m.startMode;
    ConfigurationContext context = plainContext();
    context.silent = m.silent;
    context.automatic = m.automatic;
    ReadResult r = readConfigurationOf(c, context);
    ASSERT_EQ(r.code, 0);
    // r.context is the copy the reader worked on. The start mode is converted to int so that the
    // message shows a number and not a character.
    EXPECT_EQ(r.context.automatic, m.expected) << int(m.startMode) << m.silent << m.automatic;
  }
}

TEST(ConfigurationConformance, BackgroundWindowThenChecksum) {
  ReferenceConfiguration c = minimalConfiguration();
  c.statusPause = 10000;  // would be code 19, but the checksum is tested first
  const std::string stream = encodeConfigurationStream(c).bytes;
  // The checksum is off by one while the status pause is out of range as well. Getting the
  // checksum code shows which of the two is tested first.
  ReadResult r = readStream(stream, plainContext(), referenceChecksum(stream) + 1);
  EXPECT_EQ(r.code, corrupt::kConfigurationChecksum);
  EXPECT_EQ(r.backgroundCalls, 1);  // created after field 6, before the checksum test
  // Flag 0x20000000 suppresses the background window. readStream now uses the right checksum, so
  // the same status pause of 10000 is reached and gives its own code.
  c.flags = 0x20000000;
  r = readStream(encodeConfigurationStream(c).bytes);
  EXPECT_EQ(r.code, corrupt::kStatusPause);
  EXPECT_EQ(r.backgroundCalls, 0);
}

// One damaged or boundary configuration and the code it must give.
struct LimitCase {
  const char* name;
  // Edits a fresh minimal configuration. It can lengthen a list for real, or set a count member
  // such as licenceCount so that the stream announces a number the list does not have.
  std::function<void(ReferenceConfiguration&)> change;
  // 0 means that the configuration is accepted, and the test then also compares the list sizes.
  int code;
};

// Builds n equal entries. The path must not be the end marker of the list, or the reader would
// stop at the first entry.
std::vector<RefDeletion> deletions(int n) { return std::vector<RefDeletion>(static_cast<std::size_t>(n), RefDeletion{"x", 0, "", 0}); }
std::vector<RefAutoClose> autoCloses(int n) {
  return std::vector<RefAutoClose>(static_cast<std::size_t>(n), RefAutoClose{"c", "t", "p", 0, 0});
}

TEST(ConfigurationConformance, LimitsGiveTheirCodes) {
  // Most limits are tested on both sides, the last accepted value next to the first refused one.
  // Deletions and AutoClose rules have no count and end with a marker, and their limits differ:
  // 1001 deletions pass and 1002 fail, while 1000 rules pass and 1001 fail. The cases without an
  // end also remove the later markers, so the reader meets none and has to stop at its limit.
  const LimitCase cases[] = {
      {"status pause 9999", [](ReferenceConfiguration& c) { c.statusPause = 9999; }, 0},
      {"status pause 10000", [](ReferenceConfiguration& c) { c.statusPause = 10000; }, 19},
      {"status pause 65535", [](ReferenceConfiguration& c) { c.statusPause = 65535; }, 19},
      {"bitmap size 0", [](ReferenceConfiguration& c) { c.bitmapSize = 0; }, 0},
      {"bitmap size 100", [](ReferenceConfiguration& c) { c.bitmapSize = 100; }, 0},
      {"bitmap size 101", [](ReferenceConfiguration& c) { c.bitmapSize = 101; }, 39},
      {"bitmap size -1", [](ReferenceConfiguration& c) { c.bitmapSize = -1; }, 39},
      {"20 licences", [](ReferenceConfiguration& c) { c.licences.assign(20, "l"); }, 0},
      {"21 licences", [](ReferenceConfiguration& c) { c.licences.assign(21, "l"); }, 24},
      {"licence count -1", [](ReferenceConfiguration& c) { c.licenceCount = -1; }, 24},
      {"20 readmes", [](ReferenceConfiguration& c) { c.readmes.assign(20, "r"); }, 0},
      {"21 readmes", [](ReferenceConfiguration& c) { c.readmes.assign(21, "r"); }, 26},
      {"readme count -1", [](ReferenceConfiguration& c) { c.readmeCount = -1; }, 26},
      {"1001 deletions", [](ReferenceConfiguration& c) { c.deletions = deletions(1001); }, 0},
      {"1002 deletions", [](ReferenceConfiguration& c) { c.deletions = deletions(1002); }, 38},
      {"deletions without end", [](ReferenceConfiguration& c) { c.deletionEndMarker = false; c.autoCloseEndMarker = false; c.languages.clear(); c.strings.clear(); c.endMarker = 0; }, 38},
      {"1000 associations", [](ReferenceConfiguration& c) { c.associations.assign(1000, RefAssociation{1, ".a", "", "", "", "", "", u"", ""}); }, 0},
      {"association count 1001", [](ReferenceConfiguration& c) { c.associationCount = 1001; }, 36},
      {"association count -1", [](ReferenceConfiguration& c) { c.associationCount = -1; }, 36},
      {"1000 shortcuts", [](ReferenceConfiguration& c) { c.shortcuts.assign(1000, RefShortcut{u"t", u"n"}); }, 0},
      {"shortcut count 1001", [](ReferenceConfiguration& c) { c.shortcutCount = 1001; }, 48},
      {"shortcut count -1", [](ReferenceConfiguration& c) { c.shortcutCount = -1; }, 48},
      {"1000 uninstall values", [](ReferenceConfiguration& c) { c.uninstallValues.assign(1000, RefUninstallValue{"v", 1, u"d"}); }, 0},
      {"uninstall value count 1001", [](ReferenceConfiguration& c) { c.uninstallValueCount = 1001; }, 37},
      {"uninstall value count -1", [](ReferenceConfiguration& c) { c.uninstallValueCount = -1; }, 37},
      {"1000 AutoClose rules", [](ReferenceConfiguration& c) { c.autoClose = autoCloses(1000); }, 0},
      {"1001 AutoClose rules", [](ReferenceConfiguration& c) { c.autoClose = autoCloses(1001); }, 41},
      {"AutoClose without end", [](ReferenceConfiguration& c) { c.autoCloseEndMarker = false; c.languages.clear(); c.strings.clear(); c.endMarker = 0; }, 41},
      {"language count 0", [](ReferenceConfiguration& c) { c.languageCount = 0; }, 30},
      {"language count 201", [](ReferenceConfiguration& c) { c.languageCount = 201; }, 30},
      {"language count 255", [](ReferenceConfiguration& c) { c.languageCount = 255; }, 30},
      {"200 languages", [](ReferenceConfiguration& c) {
         c.languages.assign(200, u"L");
         // Each string needs one text per language, so a single row of 200 texts goes with the 200
         // names.
         c.strings = {std::vector<std::u16string>(200, u"s")};
       }, 0},
      {"string count 0", [](ReferenceConfiguration& c) { c.stringCount = 0; }, 31},
      {"string count 10001", [](ReferenceConfiguration& c) { c.stringCount = 10001; }, 31},
      {"string count 2^31", [](ReferenceConfiguration& c) { c.stringCount = 0x80000000u; }, 31},
      {"10000 strings", [](ReferenceConfiguration& c) { c.strings.assign(10000, {u"x"}); }, 0},
      {"end marker wrong", [](ReferenceConfiguration& c) { c.endMarker = 0xD3E82B96u; }, 32},
      {"one string too few", [](ReferenceConfiguration& c) { c.stringCount = 2; }, 32},
  };
  for (const LimitCase& k : cases) {
    // A new configuration for each case, so a change made by one does not carry over to the next.
    ReferenceConfiguration c = minimalConfiguration();
    k.change(c);
    ReadResult r = readConfigurationOf(c);
    EXPECT_EQ(r.code, k.code) << k.name;
    // Accepting a list is not enough: it must also have arrived whole. The sizes are compared only
    // when both codes are 0, since a refused stream leaves a partly filled record.
    if (k.code == 0 && r.code == 0) {
      EXPECT_EQ(r.record.fileDeletions.size(), c.deletions.size()) << k.name;
      EXPECT_EQ(r.record.autoCloseRules.size(), c.autoClose.size()) << k.name;
      EXPECT_EQ(r.record.fileAssociations.size(), c.associations.size()) << k.name;
      EXPECT_EQ(r.record.shortcuts.size(), c.shortcuts.size()) << k.name;
      EXPECT_EQ(r.record.extraUninstallValues.size(), c.uninstallValues.size()) << k.name;
      EXPECT_EQ(static_cast<std::size_t>(r.languages.stringCount()), c.strings.size()) << k.name;
      EXPECT_EQ(static_cast<std::size_t>(r.languages.languageCount()), c.languages.size()) << k.name;
    }
  }
}

TEST(ConfigurationConformance, ShortStreamsEndWithACode) {
  const std::string full = encodeConfigurationStream(fullConfiguration()).bytes;
  // Cut at every field start: the reader never crashes, and a stream that lost its end gives a
  // code (the end markers, a limit or the checksum).
  const EncodedStream encoded = encodeConfigurationStream(fullConfiguration());
  for (const auto& [field, offset] : encoded.fieldOffset) {
    const std::string cut = full.substr(0, offset);
    // readStream takes the checksum of the cut stream, so the checksum agrees. The code has to
    // come from what the reader finds missing.
    ReadResult r = readStream(cut);
    EXPECT_NE(r.code, 0) << "cut before field " << field;
  }
}

TEST(ConfigurationConformance, ListEndMarkersAreExact) {
  ReferenceConfiguration c = minimalConfiguration();
  // Near misses of the markers are ordinary entries; each list has the other list's marker too.
  c.deletions = {{"~~THE END~~x", 1, "v", 2}, {"~~THE~END~~", 3, "", 4}, {"~~the end~~", 0, "", 0}};
  // A deletion list ends at ~~THE END~~ and an AutoClose list at ~~THE~END~~. An added letter, a
  // trailing space, small letters or the other list's marker do not end a list, so the comparison
  // must cover the whole text and respect letter case.
  c.autoClose = {{"~~THE END~~", "t", "p", 1, 2}, {"~~THE~END~~ ", "", "", 0, 0}};
  ReadResult r = readConfigurationOf(c);
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.record.fileDeletions.size(), 3u);
  EXPECT_EQ(r.record.fileDeletions[1].path, "~~THE~END~~");
  // Checks the last field of an entry that looks like a marker, to show that the reader went on
  // and read the rest of that entry.
  EXPECT_EQ(r.record.fileDeletions[1].flags, 4);
  ASSERT_EQ(r.record.autoCloseRules.size(), 2u);
  EXPECT_EQ(r.record.autoCloseRules[0].windowClass, "~~THE END~~");
  EXPECT_EQ(r.record.autoCloseRules[0].option, 2);
}

TEST(ConfigurationConformance, BitmapLengthZeroOrNegativeHasNoData) {
  for (std::int32_t n : {0, -1, -100000}) {
    ReferenceConfiguration c = fullConfiguration();
    // Overrides the length that is written for the bitmap. Negative lengths must act like 0;
    // treated as unsigned, -1 would ask for over four thousand million bytes.
    c.bitmapLength = n;
    ReadResult r = readConfigurationOf(c);
    ASSERT_EQ(r.code, 0) << n;
    EXPECT_TRUE(r.record.backgroundBitmap.empty()) << n;
    EXPECT_EQ(r.record.CopyrightPos, c.copyrightPos) << n;  // the next field follows the length
    EXPECT_EQ(r.record.CopyrightText, c.copyrightText) << n;
  }
}

TEST(ConfigurationConformance, ProductNameOverride) {
  ReferenceConfiguration c = minimalConfiguration();
  c.product = u"Stored";
  ConfigurationContext context = plainContext();
  // The override replaces the product name from the stream, so DisplayName becomes Given although
  // Stored was encoded.
  context.productNameOverride = u"Given";
  ReadResult r = readConfigurationOf(c, context);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.record.DisplayName, u"Given");
  // The defaults taken from the product name use the given name, even when the stored one is empty.
  for (const std::u16string& stored : {std::u16string(u"Stored"), std::u16string()}) {
    c.product = stored;
    // Puts the master fields into the stream, where they are empty, so that their defaults can be
    // checked as well.
    c.flags = 0x10000;
    r = readConfigurationOf(c, context);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.record.DisplayName, u"Given");
    EXPECT_EQ(r.record.productDescription, u"Given");
    // The company is empty in the minimal configuration, so the shared folder falls back to the
    // product name, which here is the given one.
    EXPECT_EQ(r.record.SharedPath, u"Given");
    EXPECT_EQ(r.record.ProductStartMenu, u"Given");
    EXPECT_EQ(r.record.uninstallKeyName, u"Given");
    EXPECT_EQ(r.record.masterUninstallKeyName, u"Given");
    EXPECT_EQ(r.record.masterDisplayName, u"Given");
    EXPECT_EQ(r.record.defaultInstallFolder, u"C:\\Program Files (x86)\\Given");
    // The language tables keep their own copy of the product name, and it must be the override
    // too, or texts built from the tables would show the stored name.
    EXPECT_EQ(r.languages.productName, u"Given");
  }
}

}  // namespace
}  // namespace rp::conformance
