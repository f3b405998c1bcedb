/*
 * Turns a configuration record and its language tables into one flat byte string. The typed writer
 * appends each value to a single growing buffer, with the wider integers built from the narrower
 * ones down to single bytes, so the byte order is settled in one place. The stream carries no
 * field names or tags: a value is known only by its position, so the order, width and length form
 * of each write are the format itself. Optional parts depend on values written before them, which
 * lets a reader decide in the same order.
 */
#include "payload/configuration_writer.h"

#include <cstring>

namespace rp {

namespace {
// Splits each UTF-16 unit into low byte, then high byte, whatever the byte order of the machine:
// 0x20AC becomes AC 20. The result has exactly twice as many bytes as the text has units, and zero
// units are kept.
std::string wideBytes(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}
}  // namespace

void ConfigurationStreamWriter::raw(const void* data, std::size_t size) {
  out_.append(static_cast<const char*>(data), size);
}
void ConfigurationStreamWriter::u8(std::uint8_t v) { out_ += static_cast<char>(v); }
// Low byte first, so 0x1234 is stored as 34 12. The 32-bit and 64-bit forms build on this and are
// little-endian as well.
void ConfigurationStreamWriter::u16(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v));
  u8(static_cast<std::uint8_t>(v >> 8));
}
void ConfigurationStreamWriter::u32(std::uint32_t v) {
  u16(static_cast<std::uint16_t>(v));
  u16(static_cast<std::uint16_t>(v >> 16));
}
void ConfigurationStreamWriter::u64(std::uint64_t v) {
  u32(static_cast<std::uint32_t>(v));
  u32(static_cast<std::uint32_t>(v >> 32));
}
// Copies the bit pattern instead of converting the number, so the value survives exactly; 1.0 ends
// in the bytes F0 3F.
void ConfigurationStreamWriter::f64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  u64(bits);
}

// The byte 255 marks a longer length form, so it can't be a length itself. 254 is stored as FE,
// 300 (0x012C) as FF 2C 01, and 511 (0x01FF) as FF FF FF 01 00 00.
void ConfigurationStreamWriter::counted(const std::string& bytes) {
  const std::size_t n = bytes.size();
  if (n < 255) {
    u8(static_cast<std::uint8_t>(n));
  } else if (n <= 0xFFFF && (n & 0xFF) != 0xFF) {
    u8(255);
    u16(static_cast<std::uint16_t>(n));
  } else {
    u8(255);
    u8(255);
    u32(static_cast<std::uint32_t>(n));
  }
  out_ += bytes;
}
// The stored length counts bytes, not characters: 130 units give 260 bytes and therefore already
// need the three-byte form.
void ConfigurationStreamWriter::counted(const std::u16string& text) { counted(wideBytes(text)); }

// Here 255 is an ordinary length and not a marker, so this form can't be swapped with the counted
// one. The count is taken after the cut and matches the bytes that follow.
void ConfigurationStreamWriter::byteCounted(const std::string& bytes) {
  const std::size_t n = bytes.size() < 255 ? bytes.size() : 255;
  u8(static_cast<std::uint8_t>(n));
  out_.append(bytes, 0, n);
}
void ConfigurationStreamWriter::wordCounted(const std::string& bytes) {
  const std::size_t n = bytes.size() < 0xFFFF ? bytes.size() : 0xFFFF;
  u16(static_cast<std::uint16_t>(n));
  out_.append(bytes, 0, n);
}
void ConfigurationStreamWriter::wordCounted(const std::u16string& text) {
  // 0x7FFF units make 65,534 bytes, just under the limit of the byte version, which therefore
  // never cuts a unit in half.
  std::u16string cut = text.size() <= 0x7FFF ? text : text.substr(0, 0x7FFF);
  wordCounted(wideBytes(cut));
}
// The length takes four bytes whatever its value; an empty block is just four zero bytes.
void ConfigurationStreamWriter::block(const std::string& bytes) {
  i32(static_cast<std::int32_t>(bytes.size()));
  out_ += bytes;
}
void ConfigurationStreamWriter::block(const std::u16string& text) { block(wideBytes(text)); }

void ConfigurationStreamWriter::cText(const std::string& text) {
  out_.append(text.c_str());  // stops at an embedded zero, as a reader would
  u8(0);
}
void ConfigurationStreamWriter::wideCText(const std::u16string& text) {
  for (char16_t c : text) {
    // Ends at an embedded zero unit like the narrow version; writing the rest would put bytes
    // behind the terminator that get taken for the next field.
    if (c == 0) break;
    u16(c);
  }
  u16(0);
}

// Writes the fields strictly in sequence. Adding, moving or resizing one shifts everything behind
// it, so the reader must change in step.
std::string writeConfigurationStream(const ConfigurationRecord& r, const LanguageTables& languages) {
  ConfigurationStreamWriter w;
  // The flags come first because fields 46 and 78 are present or absent depending on them.
  w.u64(r.productFlags.value());                       // 1
  w.u8(r.startMode);                                   // 2
  w.counted(r.TaskbarText);                            // 3
  w.counted(r.DisplayTitle);                           // 4
  w.f64(r.TitleSize);                                  // 5
  w.i32(r.progressWindowPosition);                     // 6
  w.u16(r.statusPause);                                // 7
  w.u8(r.ShortcutMode);                                // 8
  // Six 32-bit values, 24 bytes in all, from year down to second.
  for (std::int32_t v : {r.uninstallerTimestamp.year, r.uninstallerTimestamp.month, r.uninstallerTimestamp.day,
                         r.uninstallerTimestamp.hour, r.uninstallerTimestamp.minute, r.uninstallerTimestamp.second})
    w.i32(v);                                          // 9
  w.counted(r.Publisher);                              // 10
  w.counted(r.DisplayName);                            // 11
  w.counted(r.productDescription);                     // 12
  w.u8(r.Bitness);                                     // 13
  w.u8(r.sharedFolderBase);                            // 14
  w.counted(r.SharedPath);                             // 15
  w.counted(r.portableSharedSubfolder);                // 16
  w.counted(r.ProductStartMenu);                       // 17
  w.counted(r.DisplayVersion);                         // 18
  w.counted(r.defaultInstallFolderText);               // 19
  w.counted(r.ProductRegistry);                        // 20
  w.block(r.registryEntryText);                        // 21
  w.counted(r.registryMergeText);                      // 22
  w.i32(r.BitmapSize);                                 // 23
  w.i32(r.StretchMode);                                // 24
  w.wordCounted(r.greetingLinkAddress);                // 25
  w.i32(static_cast<std::int32_t>(r.licenceTexts.size()));  // 26
  for (const auto& t : r.licenceTexts) w.block(t);
  w.i32(static_cast<std::int32_t>(r.readmeTexts.size()));   // 27
  for (const auto& t : r.readmeTexts) w.block(t);
  w.counted(r.UninstallSubdir);                        // 28
  w.cText(r.uninstallerFileName);                      // 29
  w.counted(r.uninstallKeyName);                       // 30
  w.cText(r.installFolderRegistryValue);               // 31
  w.counted(r.headerText);                             // 32
  w.u8(r.dialogTransition);                            // 33
  w.u32(r.TitleColor);                                 // 34
  w.u8(r.TitleShadow);                                 // 35
  w.u8(r.TitlePosition);                               // 36
  w.cText(r.TitleFont);                                // 37
  w.u32(r.TopColor);                                   // 38
  w.u32(r.BottomColor);                                // 39
  w.i32(static_cast<std::int32_t>(r.backgroundBitmap.size()));  // 40
  // An empty bitmap leaves only its zero size; the BitmapTPI value is then omitted too.
  if (!r.backgroundBitmap.empty()) {
    w.raw(r.backgroundBitmap.data(), r.backgroundBitmap.size());
    w.i32(r.BitmapTPI);
  }
  w.u8(r.CopyrightPos);                                // 41
  // With a position of 0, fields 42 to 45 take no bytes at all, and field 47 or the master
  // product's fields follow directly.
  if (r.CopyrightPos != 0) {
    w.u32(r.CopyrightColor);                           // 42
    w.f64(r.CopyrightSize);                            // 43
    w.counted(r.CopyrightText);                        // 44
    w.counted(r.CopyrightFont);                        // 45
  }
  if (r.productFlags.has(flags::kRequiresMasterProduct)) {  // 46
    w.counted(r.masterUninstallKeyName);
    w.counted(r.masterDisplayName);
    w.counted(r.masterMinimumVersion);
  }
  w.counted(r.startSound);                             // 47
  w.counted(r.DesktopFolder);                          // 48
  w.block(r.desktopFolderIcon);                        // 49
  w.counted(r.preInstallationBatch);                   // 50
  w.counted(r.postInstallationBatch);                  // 51
  w.counted(r.installationExitBatch);                  // 52
  w.counted(r.UninstallBatch1);                        // 53
  w.counted(r.UninstallBatch2);                        // 54
  w.counted(r.upgradeBatch);                           // 55
  w.counted(r.reinstallBatch);                         // 56
  // Written without a length, so both sides must agree on the size of this area.
  w.raw(r.reserved.data(), r.reserved.size());         // 57
  w.u32(r.excludedSystems);                            // 58
  w.u8(r.archiveInFile);                               // 59
  w.counted(r.endProgram);                             // 60
  w.counted(r.endFile1);                               // 61
  w.counted(r.endFile2);                               // 62
  w.counted(r.startNotificationUrl);                   // 63
  w.counted(r.installNotificationUrl);                 // 64
  w.counted(r.newInstallationNotificationUrl);         // 65
  w.counted(r.upgradeNotificationUrl);                 // 66
  w.counted(r.downgradeNotificationUrl);               // 67
  w.counted(r.reinstallNotificationUrl);               // 68
  w.counted(r.NotifyURL);                              // 69
  w.counted(r.linkNotificationUrl);                    // 70
  w.cText(r.upgradeQuestionLimit);                     // 71
  w.byteCounted(r.NoDowngradeBelow);                   // 72
  w.counted(r.installationPassword);                   // 73
  w.counted(r.mustUninstallLimit);                     // 74
  w.counted(r.firewallText);                           // 75
  w.counted(r.AddToPathSubfolder);                     // 76
  w.u64(r.extraSpace);                                 // 77
  // No count precedes the styles either; their number is part of the format.
  for (std::int32_t style : r.pageStyles) w.i32(style);
  if (r.productFlags.has(flags::kUninstallSupport)) w.block(r.uninstallerIcon);  // 78
  // This list has no count. Each entry starts with its path, and the end marker is written in the
  // place of a path, so an entry whose path equals the marker could not be told from the end of
  // the list.
  for (const auto& d : r.fileDeletions) {              // 79
    w.cText(d.path);
    w.u8(static_cast<std::uint8_t>(d.condition));
    w.cText(d.value);
    w.u8(d.flags);
  }
  w.cText(kFileDeletionEndMarker);
  w.i32(static_cast<std::int32_t>(r.fileAssociations.size()));  // 80
  for (const auto& a : r.fileAssociations) {
    w.i32(a.kind);
    w.cText(a.extension);
    w.cText(a.label);
    w.cText(a.description);
    w.cText(a.verb);
    w.cText(a.verbText);
    w.cText(a.command);
    // The only wide text in an association; the others are narrow and end in a single zero byte.
    w.wideCText(a.language);
    w.cText(a.icon);
  }
  w.i32(static_cast<std::int32_t>(r.shortcuts.size()));  // 81
  for (const auto& s : r.shortcuts) {
    w.counted(s.target);
    w.counted(s.name);
    w.cText(s.icon);
    w.counted(s.arguments);
    w.cText(s.workingFolder);
    w.u8(s.desktop);
    w.u8(s.startMenu);
    w.u8(s.startup);
    w.cText(s.extraFolder);
    w.u8(s.showMode);
    w.u8(s.noUninstallEntries);
  }
  w.counted(r.rootShortcutTarget);                     // 82
  w.counted(r.rootShortcutName);
  w.wideCText(r.taskbarPinTarget);                     // 83
  w.wideCText(r.taskbarPinName);
  w.i32(static_cast<std::int32_t>(r.extraUninstallValues.size()));  // 84
  for (const auto& v : r.extraUninstallValues) {
    w.cText(v.name);
    w.u8(v.type);
    w.counted(v.data);
  }
  w.wordCounted(r.SupportOffer);                       // 85
  w.block(r.productIcon);                              // 86
  // Ended by a marker in the place of windowClass, in the same way as the file deletions.
  for (const auto& rule : r.autoCloseRules) {          // 87
    w.cText(rule.windowClass);
    w.cText(rule.windowTitle);
    w.cText(rule.programName);
    w.u8(rule.action);
    w.u8(rule.option);
  }
  w.cText(kAutoCloseEndMarker);
  // 88: language tables. Every string number carries one text per language.
  w.u8(static_cast<std::uint8_t>(languages.names.size()));
  w.u32(static_cast<std::uint32_t>(languages.strings.size()));
  for (const auto& name : languages.names) w.wideCText(name);
  static const std::u16string empty;
  for (const auto& entry : languages.strings) {
    // Exactly one text per language is written, since the texts carry no numbers of their own.
    // With three languages, an entry holding one text yields that text and two bare terminators;
    // texts beyond the number of languages are left out.
    for (std::size_t i = 0; i < languages.names.size(); ++i) w.wideCText(i < entry.size() ? entry[i] : empty);
  }
  // A fixed value after the last field, by which a reader can tell that it has kept in step with
  // the stream.
  w.u32(kConfigurationEndMarker);                      // 89
  return w.take();
}

}  // namespace rp
