/*
 * Builds fixed, repeatable inputs for tests: language tables, a filled configuration record, a set
 * of files and an archive made from them. File data flows from sampleFiles through toRecord into
 * the ArchiveWriter inside sampleArchive. A FileRecord only points at the bytes of its SampleFile,
 * so the file vector must outlive the records and stay unchanged while they are in use. The
 * functions are inline, so several test sources can include them without duplicate definitions.
 */
#pragma once
// Sample configurations, archives and payloads for the payload tests.
#include <cstdint>
#include <string>
#include <vector>

#include "payload/language_tables.h"
#include "payload/archive_writer.h"
#include "payload/configuration_record.h"
#include "payload/payload_writer.h"

namespace rp::test {

// Widens one char to one UTF-16 unit with no decoding, so the input must be plain ASCII. Text
// beyond ASCII is written as a u"" literal instead.
inline std::u16string u16(const char* ascii) { return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii)); }

// Entry i holds "en i" and "de i" in the same order as names, so entry 7 is "en 7" and "de 7" and
// a mixed-up index or language shows in the text itself.
inline LanguageTables sampleLanguages(int stringCount = 120) {
  LanguageTables t;
  t.names = {u"English", u"Deutsch"};
  t.strings.resize(static_cast<std::size_t>(stringCount));
  for (int i = 0; i < stringCount; ++i) {
    std::u16string n;
    // to_string yields only ASCII digits and a minus sign, so casting each char is a correct
    // conversion.
    for (char c : std::to_string(i)) n += static_cast<char16_t>(c);
    t.strings[static_cast<std::size_t>(i)] = {u"en " + n, u"de " + n};
  }
  // Entry 13 exists only from a count of 14 upwards; the guard keeps smaller tables from being
  // written past their end. Its text carries a <product> mark and a %d directive, unlike the plain
  // numbered entries.
  if (stringCount > 13) t.strings[13] = {u"Broken <product> installer, code %d", u"Defekt, Fehler %d"};
  return t;
}

// A record with a value in every field (optional fields present).
inline ConfigurationRecord fullRecord() {
  ConfigurationRecord r;
  // Both flag words are filled; the second sets bits 0 and 26, so a lost or swapped word is
  // noticed.
  r.productFlags = {flags::kUninstallSupport | flags::kRequiresMasterProduct | flags::kNoBackgroundWindow, 0x4000001u};
  r.startMode = 0;
  r.TaskbarText = u"Taskbar \u00e9";
  r.DisplayTitle = u"Title";
  // 1.5, like 0.75 further down, is exact in binary floating point, so it can be compared for
  // equality.
  r.TitleSize = 1.5;
  r.progressWindowPosition = 3;
  r.statusPause = 9999;
  r.ShortcutMode = 1;
  r.uninstallerTimestamp = {2024, 5, 6, 7, 8, 9};
  r.Publisher = u"Vendor";
  r.DisplayName = u"Sample App";
  r.productDescription = u"A sample";
  r.Bitness = 2;
  r.sharedFolderBase = 1;
  r.SharedPath = u"VendorShared";
  r.portableSharedSubfolder = u"Shared";
  r.ProductStartMenu = u"Sample Menu";
  r.DisplayVersion = "1.2.3";
  r.defaultInstallFolderText = u"Sample Folder";
  r.ProductRegistry = u"Vendor\\Sample";
  r.registryEntryText = u"HKCU\\Software\\Vendor|Name|1|value";
  // The length is given because the text holds a NUL after ten characters, where a plain C string
  // would stop. The 13 bytes are those ten, the NUL, 0x01 and the literal's own terminator.
  r.registryMergeText = std::string("REGEDIT4\r\n\0\x01", 13);
  r.BitmapSize = 100;
  r.StretchMode = 1;
  r.greetingLinkAddress = u"https://example.invalid/\u00fc";
  // The empty middle entry must keep its place, or "plain" would move from index 2 to index 1.
  r.licenceTexts = {"{\\rtf1 licence}", "", "plain"};
  r.readmeTexts = {"readme"};
  r.UninstallSubdir = u"uninst";
  r.uninstallerFileName = "uninstall.exe";
  r.uninstallKeyName = u"SampleKey";
  r.installFolderRegistryValue = "\\HKLM\\Software\\Vendor\\Sample\\Path";
  r.headerText = u"Header";
  r.dialogTransition = 2;
  r.TitleColor = 0x123456;
  r.TitleShadow = 3;
  r.TitlePosition = 5;
  r.TitleFont = "Arial Bold";
  r.TopColor = 0x00FF00;
  r.BottomColor = 0x0000FF;
  // 300 bytes is more than a one-byte length can express.
  r.backgroundBitmap = std::string(300, '\x42');
  r.BitmapTPI = 7;
  r.CopyrightPos = 4;
  r.CopyrightColor = 0xABCDEF;
  r.CopyrightSize = 0.75;
  r.CopyrightText = u"(c) Vendor";
  r.CopyrightFont = u"Verdana";
  r.masterUninstallKeyName = u"MasterKey";
  r.masterDisplayName = u"Master";
  r.masterMinimumVersion = "2.0";
  r.startSound = "RIFF....WAVE";
  r.DesktopFolder = u"Desk";
  r.desktopFolderIcon = "ICO";
  r.preInstallationBatch = "echo pre";
  r.postInstallationBatch = "echo post";
  r.installationExitBatch = "echo exit";
  r.UninstallBatch1 = "echo u1";
  r.UninstallBatch2 = "echo u2";
  r.upgradeBatch = "echo up";
  r.reinstallBatch = "echo re";
  // Counting from 1 gives neighbouring bytes different values and a nonzero first byte, so a
  // shifted or skipped block differs from this one.
  for (std::size_t i = 0; i < r.reserved.size(); ++i) r.reserved[i] = static_cast<std::uint8_t>(i + 1);
  r.excludedSystems = 0x40000;
  r.archiveInFile = 0;
  r.endProgram = u"app.exe";
  r.endFile1 = u"readme.txt";
  r.endFile2 = u"notes.txt";
  r.startNotificationUrl = "http://a/start";
  r.installNotificationUrl = "http://a/install";
  r.newInstallationNotificationUrl = "http://a/new";
  r.upgradeNotificationUrl = "http://a/up";
  r.downgradeNotificationUrl = "http://a/down";
  r.reinstallNotificationUrl = "http://a/re";
  r.NotifyURL = "http://a/uninstall";
  r.linkNotificationUrl = "http://a/link";
  r.upgradeQuestionLimit = "1.0";
  r.NoDowngradeBelow = "0.9";
  r.installationPassword = u"secret";
  r.mustUninstallLimit = "0.5";
  r.firewallText = "app.exe,App,1,1";
  r.AddToPathSubfolder = u"bin";
  // Needs 33 bits; cut to 32 bits it would become 0x23456789.
  r.extraSpace = 0x123456789ull;
  r.pageStyles = {0, 1, 2, 3, 0, 1, 2, 3};
  r.uninstallerIcon = "UNICO";
  r.fileDeletions = {{"old.txt", 1, "2020/01/01", 4}, {"%InstallDir%\\*.tmp", 5, "100", 8}};
  r.fileAssociations = {{1, ".smp", "Sample.File", "Sample file", "open", "&Open", "\"%InstallDir%\\app.exe\" \"%1\"",
                         u"English", "app.exe,0"}};
  ShortcutRecord sc;
  sc.target = u"%InstallDir%\\app.exe";
  sc.name = u"Sample";
  sc.icon = "app.ico";
  sc.arguments = u"/x";
  sc.workingFolder = "%InstallDir%";
  sc.desktop = 1;
  sc.startMenu = 1;
  sc.startup = 0;
  sc.extraFolder = "Extra";
  sc.showMode = 2;
  sc.noUninstallEntries = 0;
  r.shortcuts = {sc};
  r.rootShortcutTarget = u"root.exe";
  r.rootShortcutName = u"Root";
  r.taskbarPinTarget = u"pin.exe";
  r.taskbarPinName = u"Pin";
  r.extraUninstallValues = {{"HelpLink", 1, u"http://help"}, {"NoModify", 4, u"1"}};
  r.SupportOffer = "http://support";
  r.productIcon = "PRODICO";
  r.autoCloseRules = {{"AppClass", "*Sample", "Sample App", 2, 3}};
  return r;
}

// Owns the bytes of one input file; toRecord hands out a pointer into data.
struct SampleFile {
  std::string name;
  std::int32_t kind = 0;
  std::uint32_t flags = 0;
  std::string data;
};

// Covers kinds 0, 9, 11 and 12, an empty file and a name with a folder part.
inline std::vector<SampleFile> sampleFiles() {
  std::vector<SampleFile> files;
  files.push_back({"app.exe", 0, 0x3, std::string(5000, 'a')});
  files.push_back({"empty.txt", 0, 0, ""});
  std::string big;
  // A repeatable byte pattern: i = 0, 1, 2 give 0x00, 0xDD, 0xBB. The largest product is
  // 554,322,081, which fits a 32-bit int, and the 70000 bytes exceed a 16-bit size.
  for (int i = 0; i < 70000; ++i) big += static_cast<char>((i * 7919) >> 3);
  files.push_back({"sub\\big.bin", 9, 0x20, big});
  files.push_back({"setup.msi", 11, 0x80, "MSI"});
  files.push_back({"applet.cpl", 12, 0, "CPL"});
  return files;
}

// Fields that SampleFile lacks get fixed values, except that kind 9 gets a destination and kind 12
// its own info and a braced identifier as workingFolder.
inline FileRecord toRecord(const SampleFile& f) {
  FileRecord r;
  r.name = f.name;
  r.kind = f.kind;
  r.flags = f.flags;
  r.attributes = 0x20;
  r.timestamp = {2023, 12, 31, 23, 59, 58};
  r.info = f.kind == 12 ? "Applet" : "info";
  r.icon = "icon.ico";
  r.arguments = "/arg";
  r.destination = f.kind == 9 ? u"%SystemDir%\\x" : u"";
  r.workingFolder = f.kind == 12 ? "{00000000-0000-0000-0000-000000000001}" : "work";
  r.packageUiLevel = 5;
  // Borrowed, not copied: the pointer dangles once f.data is changed or destroyed. For an empty
  // file it is paired with dataSize 0.
  r.data = reinterpret_cast<const std::uint8_t*>(f.data.data());
  r.dataSize = f.data.size();
  return r;
}

// Adds the files in vector order. Each FileRecord is a temporary, but its data pointer leads into
// files, which the caller keeps alive until finish has returned.
inline ArchiveImage sampleArchive(const std::vector<SampleFile>& files, const ArchiveWriterOptions& options) {
  ArchiveWriter w(options);
  for (const auto& f : files) w.add(toRecord(f));
  return w.finish();
}

}  // namespace rp::test
