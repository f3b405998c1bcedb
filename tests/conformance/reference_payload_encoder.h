#pragma once
// An independent producer of installer payloads for the conformance tests: the configuration
// stream field by field, the payload coding (mask or Blowfish with its length trailer), the
// payload header and the file archive. It is written from the format tables alone and shares no
// code with the builder's serialisers, so a field that the project's reader and writer both get
// wrong shows up here. Everything is header-only (the test glob builds *_test.cpp files only).
//
// The only project code used is the table of initial Blowfish words (checked by the tests against
// published cipher vectors) and zlib.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "payload/blowfish_init.h"

namespace rp::conformance {

// ---- checksum ---------------------------------------------------------------------------------

inline std::uint32_t referenceChecksum(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t sum = 0x79E2BC9Du;
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4)
    sum += std::uint32_t(p[i]) | (std::uint32_t(p[i + 1]) << 8) | (std::uint32_t(p[i + 2]) << 16) |
           (std::uint32_t(p[i + 3]) << 24);
  for (; i < size; ++i) sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(p[i])));
  sum += static_cast<std::uint32_t>(size);
  return sum;
}
inline std::uint32_t referenceChecksum(const std::string& bytes) { return referenceChecksum(bytes.data(), bytes.size()); }

// ---- byte writer --------------------------------------------------------------------------------

// How a counted text's length is written. Shortest picks the form the length needs.
enum class CountForm { Shortest, Byte, Word, DWord };

class ByteWriter {
 public:
  std::string bytes;

  std::size_t size() const { return bytes.size(); }
  void u8(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u64(bits);
  }
  void raw(const std::string& b) { bytes += b; }
  void raw(const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); }

  // Length of a counted text: one byte below 255; else 255, then a 16-bit length whose low byte
  // is not 255; else 255, 255 and a 32-bit length.
  void countedLength(std::uint32_t n, CountForm form = CountForm::Shortest) {
    if (form == CountForm::Shortest) {
      if (n < 255)
        form = CountForm::Byte;
      else if (n <= 0xFFFF && (n & 0xFF) != 0xFF)
        form = CountForm::Word;
      else
        form = CountForm::DWord;
    }
    switch (form) {
      case CountForm::Byte:
        if (n >= 255) throw std::logic_error("length does not fit the one-byte form");
        u8(static_cast<std::uint8_t>(n));
        break;
      case CountForm::Word:
        if (n > 0xFFFF || (n & 0xFF) == 0xFF) throw std::logic_error("length does not fit the 16-bit form");
        u8(255);
        u16(static_cast<std::uint16_t>(n));
        break;
      default:
        u8(255);
        u8(255);
        u32(n);
        break;
    }
  }
  void counted(const std::string& b, CountForm form = CountForm::Shortest) {
    countedLength(static_cast<std::uint32_t>(b.size()), form);
    raw(b);
  }
  void countedWide(const std::u16string& t, CountForm form = CountForm::Shortest) { counted(utf16le(t), form); }
  void byteCounted(const std::string& b) {
    if (b.size() > 255) throw std::logic_error("byte-counted text too long");
    u8(static_cast<std::uint8_t>(b.size()));
    raw(b);
  }
  void wordCounted(const std::string& b) {
    if (b.size() > 0xFFFF) throw std::logic_error("word-counted text too long");
    u16(static_cast<std::uint16_t>(b.size()));
    raw(b);
  }
  void block(const std::string& b) {
    i32(static_cast<std::int32_t>(b.size()));
    raw(b);
  }
  void cText(const std::string& t) {
    raw(t);
    u8(0);
  }
  void wideCText(const std::u16string& t) {
    raw(utf16le(t));
    u16(0);
  }

  static std::string utf16le(const std::u16string& t) {
    std::string out;
    for (char16_t c : t) {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    return out;
  }
};

// ---- Blowfish -----------------------------------------------------------------------------------

// Blowfish with a choice of key word order: the payload forms key words little-endian; the
// published form (big-endian) exists so that the tests can check this code against published vectors.
class ReferenceBlowfish {
 public:
  enum class KeyWords { LittleEndian, BigEndian };

  // Returns false when the padded key is not 64..448 bits.
  bool setKey(const std::string& key, KeyWords order = KeyWords::LittleEndian) {
    std::string k = key;
    if (k.size() < 8)
      k.resize(8, '\0');
    else
      k.resize((k.size() + 3) / 4 * 4, '\0');
    const std::size_t bits = k.size() * 8;
    if (bits < 64 || bits > 448) return false;
    const std::size_t words = k.size() / 4;
    for (int i = 0; i < 18; ++i) p_[i] = blowfish_init::kPiWords[i];
    for (int b = 0; b < 4; ++b)
      for (int i = 0; i < 256; ++i) s_[b][i] = blowfish_init::kPiWords[18 + 256 * b + i];
    for (int i = 0; i < 18; ++i) {
      const std::size_t j = (static_cast<std::size_t>(i) % words) * 4;
      const auto b0 = static_cast<std::uint8_t>(k[j]), b1 = static_cast<std::uint8_t>(k[j + 1]),
                 b2 = static_cast<std::uint8_t>(k[j + 2]), b3 = static_cast<std::uint8_t>(k[j + 3]);
      const std::uint32_t w = order == KeyWords::LittleEndian
                                  ? std::uint32_t(b0) | (std::uint32_t(b1) << 8) | (std::uint32_t(b2) << 16) |
                                        (std::uint32_t(b3) << 24)
                                  : (std::uint32_t(b0) << 24) | (std::uint32_t(b1) << 16) |
                                        (std::uint32_t(b2) << 8) | std::uint32_t(b3);
      p_[i] ^= w;
    }
    std::uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
      encipher(l, r);
      p_[i] = l;
      p_[i + 1] = r;
    }
    for (int b = 0; b < 4; ++b)
      for (int i = 0; i < 256; i += 2) {
        encipher(l, r);
        s_[b][i] = l;
        s_[b][i + 1] = r;
      }
    return true;
  }

  void encipher(std::uint32_t& l, std::uint32_t& r) const {
    for (int i = 0; i < 16; ++i) {
      l ^= p_[i];
      r ^= f(l);
      std::swap(l, r);
    }
    std::swap(l, r);
    r ^= p_[16];
    l ^= p_[17];
  }

  // One 8-byte block in place; halves big-endian.
  void encipherBlock(std::uint8_t* b) const {
    std::uint32_t l = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    std::uint32_t r = (std::uint32_t(b[4]) << 24) | (std::uint32_t(b[5]) << 16) | (std::uint32_t(b[6]) << 8) | b[7];
    encipher(l, r);
    for (int i = 0; i < 4; ++i) {
      b[i] = static_cast<std::uint8_t>(l >> (24 - 8 * i));
      b[4 + i] = static_cast<std::uint8_t>(r >> (24 - 8 * i));
    }
  }

  // The payload form: plaintext, zero padding, the plaintext length as a little-endian 32-bit
  // number, the whole a multiple of 8 bytes, enciphered block by block (no chaining).
  // `padding` forces a padding length (0..7, or anything for damaged tests); -1 picks the one needed.
  std::string encipherPayload(const std::string& plain, int padding = -1, std::optional<std::int32_t> length = {}) const {
    std::string b = plain;
    std::size_t pad = padding >= 0 ? static_cast<std::size_t>(padding) : (8 - (plain.size() + 4) % 8) % 8;
    b.append(pad, '\0');
    ByteWriter w;
    w.i32(length ? *length : static_cast<std::int32_t>(plain.size()));
    b += w.bytes;
    return encipherRaw(b);
  }
  // ECB over whole blocks only (the input length must be a multiple of 8).
  std::string encipherRaw(std::string b) const {
    if (b.size() % 8 != 0) throw std::logic_error("not a whole number of blocks");
    for (std::size_t i = 0; i < b.size(); i += 8) encipherBlock(reinterpret_cast<std::uint8_t*>(&b[i]));
    return b;
  }

 private:
  std::uint32_t f(std::uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
  }
  std::uint32_t p_[18] = {};
  std::uint32_t s_[4][256] = {};
};

// ---- zlib ---------------------------------------------------------------------------------------

inline std::string referenceDeflate(const std::string& data, int level = 6) {
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::string out(bound, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&out[0]), &bound, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(bound);
  return out;
}

inline void referenceMask(std::string& block, std::uint32_t mask) {
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>(static_cast<std::uint8_t>(block[i]) ^ static_cast<std::uint8_t>(mask >> (8 * (i % 4))));
}

// ---- configuration stream -----------------------------------------------------------------------

struct RefDeletion {
  std::string path;
  std::uint8_t condition = 0;
  std::string value;
  std::uint8_t flags = 0;
};
struct RefAssociation {
  std::int32_t kind = 0;
  std::string extension, label, description, verb, verbText, command;
  std::u16string language;
  std::string icon;
};
struct RefShortcut {
  std::u16string target, name;
  std::string icon;
  std::u16string arguments;
  std::string workingFolder;
  std::uint8_t desktop = 0, startMenu = 0, startup = 0;
  std::string extraFolder;
  std::uint8_t showMode = 0, noUninstallEntries = 0;
};
struct RefUninstallValue {
  std::string name;
  std::uint8_t type = 0;
  std::u16string data;
};
struct RefAutoClose {
  std::string windowClass, windowTitle, programName;
  std::uint8_t action = 0, option = 0;
};

// Every field of the configuration stream, in stream order, with the raw values to write.
// The optional members replace what the encoder would write by itself (counts, markers), for
// damaged streams.
struct ReferenceConfiguration {
  std::uint32_t flags = 0;       // 1 (low word)
  std::uint32_t flagsHigh = 0;   // 1 (high word)
  std::uint8_t startMode = 0;    // 2
  std::u16string taskbarText;    // 3
  std::u16string displayTitle;   // 4
  double titleSize = 0;          // 5
  std::int32_t progressPosition = 0;  // 6
  std::uint16_t statusPause = 0;      // 7
  std::uint8_t shortcutMode = 0;      // 8
  std::array<std::int32_t, 6> uninstallerTime{};  // 9
  std::u16string company;        // 10
  std::u16string product;        // 11
  std::u16string description;    // 12
  std::uint8_t bitness = 0;      // 13
  std::uint8_t sharedBase = 0;   // 14
  std::u16string sharedPath;     // 15
  std::u16string portableShared; // 16
  std::u16string startMenu;      // 17
  std::string version;           // 18 narrow
  std::u16string installFolder;  // 19
  std::u16string productRegistry;  // 20
  std::u16string registryEntries;  // 21 block of UTF-16
  std::string registryMerge;       // 22 counted raw bytes
  std::int32_t bitmapSize = 0;     // 23
  std::int32_t stretchMode = 0;    // 24
  std::u16string greetingLink;     // 25 word-counted UTF-16
  std::vector<std::string> licences;        // 26
  std::optional<std::int32_t> licenceCount;
  std::vector<std::string> readmes;         // 27
  std::optional<std::int32_t> readmeCount;
  std::u16string uninstallSubdir;  // 28
  std::string uninstallerFile;     // 29 C text
  std::u16string uninstallKey;     // 30
  std::string installFolderValue;  // 31 C text
  std::u16string headerText;       // 32
  std::uint8_t transition = 0;     // 33
  std::uint32_t titleColor = 0;    // 34
  std::uint8_t titleShadow = 0;    // 35
  std::uint8_t titlePosition = 0;  // 36
  std::string titleFont;           // 37 C text
  std::uint32_t topColor = 0;      // 38
  std::uint32_t bottomColor = 0;   // 39
  std::string bitmap;              // 40
  std::int32_t bitmapTpi = 0;      // 40 (only with a bitmap)
  std::optional<std::int32_t> bitmapLength;  // replaces the length written (with no bytes following)
  std::uint8_t copyrightPos = 0;   // 41
  std::uint32_t copyrightColor = 0;  // 42
  double copyrightSize = 0;          // 43
  std::u16string copyrightText;      // 44
  std::u16string copyrightFont;      // 45
  std::u16string masterKey;          // 46 (only with flags 0x10000)
  std::u16string masterName;
  std::string masterMinimumVersion;  // narrow
  std::string startSound;            // 47 counted raw bytes
  std::u16string desktopFolder;      // 48
  std::string desktopFolderIcon;     // 49 block
  // 50..56: Pre-Installation, Post-Installation, Installation-Exit, uninstall 1, uninstall 2,
  // Upgrade, Reinstall; narrow counted texts.
  std::array<std::string, 7> batches;
  std::array<std::uint8_t, 20> reserved{};  // 57
  std::uint32_t excludedSystems = 0;        // 58
  std::uint8_t archiveInFile = 0;           // 59
  std::u16string endProgram, endFile1, endFile2;  // 60..62
  // 63..70: start, install, new installation, upgrade, downgrade, reinstall, uninstall, link.
  std::array<std::string, 8> notifications;
  std::string upgradeQuestionLimit;  // 71 C text
  std::string noDowngradeBelow;      // 72 byte-counted narrow
  std::u16string password;           // 73
  std::string mustUninstallLimit;    // 74 narrow
  std::string firewallText;          // 75 narrow
  std::u16string addToPath;          // 76
  std::uint64_t extraSpace = 0;      // 77
  std::array<std::int32_t, 8> pageStyles{};
  std::string uninstallerIcon;       // 78 block (only with flags 0x4)
  std::vector<RefDeletion> deletions;  // 79
  bool deletionEndMarker = true;
  std::vector<RefAssociation> associations;  // 80
  std::optional<std::int32_t> associationCount;
  std::vector<RefShortcut> shortcuts;        // 81
  std::optional<std::int32_t> shortcutCount;
  std::u16string rootShortcutTarget, rootShortcutName;  // 82
  std::u16string pinTarget, pinName;                    // 83 wide C texts
  std::vector<RefUninstallValue> uninstallValues;       // 84
  std::optional<std::int32_t> uninstallValueCount;
  std::string supportOffer;   // 85 word-counted narrow
  std::string productIcon;    // 86 block
  std::vector<RefAutoClose> autoClose;  // 87
  bool autoCloseEndMarker = true;
  // 88: language names and strings[number][language].
  std::vector<std::u16string> languages{u"English"};
  std::vector<std::vector<std::u16string>> strings{{u"caption"}};
  std::optional<std::uint8_t> languageCount;
  std::optional<std::uint32_t> stringCount;
  std::uint32_t endMarker = 0xD3E82B97u;  // 89
  // Bytes appended after the end marker.
  std::string trailing;
};

struct EncodedStream {
  std::string bytes;
  std::map<int, std::size_t> fieldOffset;  // field number -> first byte
};

inline EncodedStream encodeConfigurationStream(const ReferenceConfiguration& c) {
  EncodedStream out;
  ByteWriter w;
  auto at = [&](int field) { out.fieldOffset[field] = w.size(); };
  at(1);
  w.u32(c.flags);
  w.u32(c.flagsHigh);
  at(2);
  w.u8(c.startMode);
  at(3);
  w.countedWide(c.taskbarText);
  at(4);
  w.countedWide(c.displayTitle);
  at(5);
  w.f64(c.titleSize);
  at(6);
  w.i32(c.progressPosition);
  at(7);
  w.u16(c.statusPause);
  at(8);
  w.u8(c.shortcutMode);
  at(9);
  for (std::int32_t v : c.uninstallerTime) w.i32(v);
  at(10);
  w.countedWide(c.company);
  at(11);
  w.countedWide(c.product);
  at(12);
  w.countedWide(c.description);
  at(13);
  w.u8(c.bitness);
  at(14);
  w.u8(c.sharedBase);
  at(15);
  w.countedWide(c.sharedPath);
  at(16);
  w.countedWide(c.portableShared);
  at(17);
  w.countedWide(c.startMenu);
  at(18);
  w.counted(c.version);
  at(19);
  w.countedWide(c.installFolder);
  at(20);
  w.countedWide(c.productRegistry);
  at(21);
  w.block(ByteWriter::utf16le(c.registryEntries));
  at(22);
  w.counted(c.registryMerge);
  at(23);
  w.i32(c.bitmapSize);
  at(24);
  w.i32(c.stretchMode);
  at(25);
  w.wordCounted(ByteWriter::utf16le(c.greetingLink));
  at(26);
  w.i32(c.licenceCount ? *c.licenceCount : static_cast<std::int32_t>(c.licences.size()));
  for (const std::string& t : c.licences) w.block(t);
  at(27);
  w.i32(c.readmeCount ? *c.readmeCount : static_cast<std::int32_t>(c.readmes.size()));
  for (const std::string& t : c.readmes) w.block(t);
  at(28);
  w.countedWide(c.uninstallSubdir);
  at(29);
  w.cText(c.uninstallerFile);
  at(30);
  w.countedWide(c.uninstallKey);
  at(31);
  w.cText(c.installFolderValue);
  at(32);
  w.countedWide(c.headerText);
  at(33);
  w.u8(c.transition);
  at(34);
  w.u32(c.titleColor);
  at(35);
  w.u8(c.titleShadow);
  at(36);
  w.u8(c.titlePosition);
  at(37);
  w.cText(c.titleFont);
  at(38);
  w.u32(c.topColor);
  at(39);
  w.u32(c.bottomColor);
  at(40);
  w.i32(c.bitmapLength ? *c.bitmapLength : static_cast<std::int32_t>(c.bitmap.size()));
  if (!c.bitmap.empty() && !c.bitmapLength) {
    w.raw(c.bitmap);
    w.i32(c.bitmapTpi);
  }
  at(41);
  w.u8(c.copyrightPos);
  if (c.copyrightPos != 0) {
    at(42);
    w.u32(c.copyrightColor);
    at(43);
    w.f64(c.copyrightSize);
    at(44);
    w.countedWide(c.copyrightText);
    at(45);
    w.countedWide(c.copyrightFont);
  }
  if (c.flags & 0x10000) {
    at(46);
    w.countedWide(c.masterKey);
    w.countedWide(c.masterName);
    w.counted(c.masterMinimumVersion);
  }
  at(47);
  w.counted(c.startSound);
  at(48);
  w.countedWide(c.desktopFolder);
  at(49);
  w.block(c.desktopFolderIcon);
  for (int i = 0; i < 7; ++i) {
    at(50 + i);
    w.counted(c.batches[static_cast<std::size_t>(i)]);
  }
  at(57);
  w.raw(c.reserved.data(), c.reserved.size());
  at(58);
  w.u32(c.excludedSystems);
  at(59);
  w.u8(c.archiveInFile);
  at(60);
  w.countedWide(c.endProgram);
  at(61);
  w.countedWide(c.endFile1);
  at(62);
  w.countedWide(c.endFile2);
  for (int i = 0; i < 8; ++i) {
    at(63 + i);
    w.counted(c.notifications[static_cast<std::size_t>(i)]);
  }
  at(71);
  w.cText(c.upgradeQuestionLimit);
  at(72);
  w.byteCounted(c.noDowngradeBelow);
  at(73);
  w.countedWide(c.password);
  at(74);
  w.counted(c.mustUninstallLimit);
  at(75);
  w.counted(c.firewallText);
  at(76);
  w.countedWide(c.addToPath);
  at(77);
  w.u64(c.extraSpace);
  for (std::int32_t s : c.pageStyles) w.i32(s);
  if (c.flags & 0x4) {
    at(78);
    w.block(c.uninstallerIcon);
  }
  at(79);
  for (const RefDeletion& d : c.deletions) {
    w.cText(d.path);
    w.u8(d.condition);
    w.cText(d.value);
    w.u8(d.flags);
  }
  if (c.deletionEndMarker) w.cText("~~THE END~~");
  at(80);
  w.i32(c.associationCount ? *c.associationCount : static_cast<std::int32_t>(c.associations.size()));
  for (const RefAssociation& a : c.associations) {
    w.i32(a.kind);
    w.cText(a.extension);
    w.cText(a.label);
    w.cText(a.description);
    w.cText(a.verb);
    w.cText(a.verbText);
    w.cText(a.command);
    w.wideCText(a.language);
    w.cText(a.icon);
  }
  at(81);
  w.i32(c.shortcutCount ? *c.shortcutCount : static_cast<std::int32_t>(c.shortcuts.size()));
  for (const RefShortcut& s : c.shortcuts) {
    w.countedWide(s.target);
    w.countedWide(s.name);
    w.cText(s.icon);
    w.countedWide(s.arguments);
    w.cText(s.workingFolder);
    w.u8(s.desktop);
    w.u8(s.startMenu);
    w.u8(s.startup);
    w.cText(s.extraFolder);
    w.u8(s.showMode);
    w.u8(s.noUninstallEntries);
  }
  at(82);
  w.countedWide(c.rootShortcutTarget);
  w.countedWide(c.rootShortcutName);
  at(83);
  w.wideCText(c.pinTarget);
  w.wideCText(c.pinName);
  at(84);
  w.i32(c.uninstallValueCount ? *c.uninstallValueCount : static_cast<std::int32_t>(c.uninstallValues.size()));
  for (const RefUninstallValue& v : c.uninstallValues) {
    w.cText(v.name);
    w.u8(v.type);
    w.countedWide(v.data);
  }
  at(85);
  w.wordCounted(c.supportOffer);
  at(86);
  w.block(c.productIcon);
  at(87);
  for (const RefAutoClose& a : c.autoClose) {
    w.cText(a.windowClass);
    w.cText(a.windowTitle);
    w.cText(a.programName);
    w.u8(a.action);
    w.u8(a.option);
  }
  if (c.autoCloseEndMarker) w.cText("~~THE~END~~");
  at(88);
  w.u8(c.languageCount ? *c.languageCount : static_cast<std::uint8_t>(c.languages.size()));
  w.u32(c.stringCount ? *c.stringCount : static_cast<std::uint32_t>(c.strings.size()));
  for (const std::u16string& name : c.languages) w.wideCText(name);
  for (const auto& number : c.strings)
    for (const std::u16string& text : number) w.wideCText(text);
  at(89);
  w.u32(c.endMarker);
  w.raw(c.trailing);
  out.bytes = std::move(w.bytes);
  return out;
}

// ---- file archive -------------------------------------------------------------------------------

struct RefFile {
  std::string name;
  std::int32_t kind = 0;
  std::uint32_t flags = 0;
  std::int32_t attributes = -1;
  std::array<std::int32_t, 6> time{2024, 5, 17, 13, 45, 30};
  std::string info;
  std::string icon;       // written only when flags has 0x1 or 0x2
  std::string arguments;
  std::u16string destination;
  std::string workingFolder;
  std::int32_t packageUiLevel = 0;  // written only for kind 11
  std::string data;
  std::optional<std::uint32_t> dataChecksum;   // replaces the computed one
  std::optional<std::int32_t> tableSize;       // replaces the file size table entry
};

inline std::string encodeFileRecordBody(const RefFile& f) {
  ByteWriter w;
  w.cText(f.name);
  w.i32(f.kind);
  w.u32(f.flags);
  w.i32(f.attributes);
  for (std::int32_t v : f.time) w.i32(v);
  w.cText(f.info);
  if (f.flags & 0x3) w.cText(f.icon);
  w.cText(f.arguments);
  w.wideCText(f.destination);
  w.cText(f.workingFolder);
  if (f.kind == 11) w.i32(f.packageUiLevel);
  w.raw(f.data);
  w.u32(f.dataChecksum ? *f.dataChecksum : referenceChecksum(f.data));
  return w.bytes;
}

struct ArchiveOptions {
  bool compress = false;                      // flags 0x20
  const ReferenceBlowfish* cipher = nullptr;  // ProductFlags2 0x1000
  // Decoded bytes per archive block (0: one block for the whole record stream). A cut that would
  // split a record's length prefix moves to the start of that prefix.
  std::size_t blockSize = 0;
  // Explicit cut offsets into the record stream (used instead of blockSize when not empty; taken
  // as they are).
  std::vector<std::size_t> cuts;
};

struct EncodedArchive {
  std::string region;
  std::string recordStream;
  std::vector<std::int32_t> fileSizes;
  std::vector<std::size_t> blockOffsets;  // offset of each block's length field in the region
  int blockCount() const { return static_cast<int>(blockOffsets.size()); }
};

inline std::string codeArchiveBlock(const std::string& decoded, const ArchiveOptions& o) {
  std::string coded = o.compress ? referenceDeflate(decoded) : decoded;
  if (o.cipher != nullptr) coded = o.cipher->encipherPayload(coded);
  return coded;
}

// One archive block around already coded bytes.
inline std::string archiveBlock(const std::string& coded, std::optional<std::int32_t> length = {},
                                std::optional<std::uint32_t> checksum = {}) {
  ByteWriter w;
  w.i32(length ? *length : static_cast<std::int32_t>(coded.size()));
  w.u32(checksum ? *checksum : referenceChecksum(coded));
  w.raw(coded);
  return w.bytes;
}

inline EncodedArchive encodeArchive(const std::vector<RefFile>& files, const ArchiveOptions& o = {}) {
  EncodedArchive a;
  std::vector<std::size_t> prefixes;
  for (const RefFile& f : files) {
    const std::string body = encodeFileRecordBody(f);
    prefixes.push_back(a.recordStream.size());
    ByteWriter w;
    w.i32(static_cast<std::int32_t>(body.size()));
    a.recordStream += w.bytes;
    a.recordStream += body;
    a.fileSizes.push_back(f.tableSize ? *f.tableSize : static_cast<std::int32_t>(f.data.size()));
  }
  std::vector<std::size_t> cuts = o.cuts;
  if (cuts.empty() && o.blockSize > 0) {
    std::size_t last = 0;
    for (std::size_t c = o.blockSize; c < a.recordStream.size(); c += o.blockSize) {
      std::size_t cut = c;
      for (std::size_t p : prefixes)
        if (cut > p && cut < p + 4) cut = p;
      if (cut > last) {
        cuts.push_back(cut);
        last = cut;
      }
    }
  }
  std::size_t from = 0;
  cuts.push_back(a.recordStream.size());
  for (std::size_t cut : cuts) {
    if (cut <= from) continue;
    a.blockOffsets.push_back(a.region.size());
    a.region += archiveBlock(codeArchiveBlock(a.recordStream.substr(from, cut - from), o));
    from = cut;
  }
  return a;
}

// ---- payload header and coding ------------------------------------------------------------------

struct PayloadOptions {
  std::uint32_t magic = 0xA4F23DE5u;
  std::string version = "38.0";
  std::uint32_t flags2 = 0;                    // bit 0x1000: encipher with `key`
  std::string key = std::string("\x13\x57\x9B\xDF\x02\x46\x8A\xCE", 8);
  std::uint32_t stubChecksum = 0;
  int compressionLevel = 6;
  // Replacements of what the encoder computes, for damaged headers.
  std::optional<std::int32_t> configurationBlockSize;
  std::optional<std::uint32_t> configurationChecksum;
  std::optional<std::int32_t> payloadSize;
  std::optional<std::int32_t> fileCount;
  std::optional<std::int32_t> archiveSize;
  std::optional<std::uint32_t> archiveChecksum;
  std::optional<std::vector<std::int32_t>> fileSizes;
  // Replaces the coded configuration block (after masking/enciphering).
  std::optional<std::string> codedBlock;
};

struct EncodedPayload {
  std::string bytes;                  // the ".setup" section's payload
  std::size_t configurationOffset = 0;
  std::size_t archiveOffset = 0;
  std::uint32_t configurationChecksum = 0;
  std::string codedBlock;
};

// The coded configuration block: deflated, then enciphered (bit 0x1000) or masked with the checksum.
inline std::string codeConfigurationBlock(const std::string& stream, std::uint32_t checksum, const PayloadOptions& o) {
  std::string block = referenceDeflate(stream, o.compressionLevel);
  if (o.flags2 & 0x1000) {
    ReferenceBlowfish bf;
    if (!bf.setKey(o.key)) throw std::logic_error("key refused");
    return bf.encipherPayload(block);
  }
  referenceMask(block, checksum);
  return block;
}

inline EncodedPayload encodePayload(const std::string& stream, const EncodedArchive& archive, const PayloadOptions& o = {}) {
  EncodedPayload p;
  p.configurationChecksum = o.configurationChecksum ? *o.configurationChecksum : referenceChecksum(stream);
  p.codedBlock = o.codedBlock ? *o.codedBlock : codeConfigurationBlock(stream, p.configurationChecksum, o);
  const std::vector<std::int32_t>& sizes = o.fileSizes ? *o.fileSizes : archive.fileSizes;
  ByteWriter w;
  w.u32(o.magic);
  w.cText(o.version);
  w.u32(o.flags2);
  w.i32(o.configurationBlockSize ? *o.configurationBlockSize : static_cast<std::int32_t>(p.codedBlock.size()));
  w.u32(p.configurationChecksum);
  w.u32(o.stubChecksum);
  const std::size_t payloadSizeAt = w.size();
  w.i32(0);  // payload size, filled in below
  w.i32(o.fileCount ? *o.fileCount : static_cast<std::int32_t>(sizes.size()));
  w.i32(o.archiveSize ? *o.archiveSize : static_cast<std::int32_t>(archive.region.size()));
  w.u32(o.archiveChecksum ? *o.archiveChecksum : referenceChecksum(archive.region));
  for (std::int32_t s : sizes) w.i32(s);
  if (o.flags2 & 0x1000) {
    std::string k = o.key;
    k.resize(8, '\0');
    w.raw(k);
  }
  p.configurationOffset = w.size();
  w.raw(p.codedBlock);
  p.archiveOffset = w.size();
  w.raw(archive.region);
  const std::int32_t payloadSize = o.payloadSize ? *o.payloadSize : static_cast<std::int32_t>(w.size());
  for (int i = 0; i < 4; ++i) w.bytes[payloadSizeAt + i] = static_cast<char>(static_cast<std::uint32_t>(payloadSize) >> (8 * i));
  p.bytes = std::move(w.bytes);
  return p;
}

}  // namespace rp::conformance
