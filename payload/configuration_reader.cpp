#include "payload/configuration_reader.h"

#include <cstring>

#include "core/text.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_checksum.h"

namespace rp {

namespace {
constexpr std::uint32_t kMaxCountedLength = 0x40000000u;

// Units are stored low byte first and are put together the same way on any host. An odd last byte
// is dropped: 5 bytes give 2 units.
std::u16string bytesToWide(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                    (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

// `what` must not be empty, since its first unit is read unconditionally. That unit is compared
// exactly before the slower test, so it should be a character without case, like the "<" of
// "<os>". Inserted text is not scanned again, so a `with` that contains `what` cannot loop.
std::u16string replaceAllIgnoringCase(const std::u16string& text, std::u16string_view what, const std::u16string& with) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == what[0] && startsWithIgnoreCase(std::u16string_view(text).substr(i), what)) {
      out += with;
      i += what.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}
}  // namespace

// ---- typed reader -------------------------------------------------------------------------------

bool ConfigurationStream::raw(void* destination, std::size_t n) {
  // pos_ never passes size_, so this subtraction cannot wrap; every read here moves pos_ by at
  // most what is left. Missing bytes are set to zero, which gives the number readers a defined
  // value at the end of the stream: with only 01 02 left, u32() returns 0x0201.
  const std::size_t left = size_ - pos_;
  const std::size_t take = n < left ? n : left;
  if (take > 0) std::memcpy(destination, data_ + pos_, take);
  if (take < n) std::memset(static_cast<char*>(destination) + take, 0, n - take);
  pos_ += take;
  return take == n;
}

std::uint8_t ConfigurationStream::u8() {
  std::uint8_t v = 0;
  raw(&v, 1);
  return v;
}

std::uint16_t ConfigurationStream::u16() {
  std::uint8_t b[2];
  raw(b, 2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ConfigurationStream::u32() {
  std::uint8_t b[4];
  raw(b, 4);
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

std::uint64_t ConfigurationStream::u64() {
  // Two statements, because the low half comes first in the stream and the order of two calls
  // inside one expression would be unspecified.
  std::uint64_t low = u32();
  std::uint64_t high = u32();
  return low | (high << 32);
}

double ConfigurationStream::f64() {
  std::uint64_t bits = u64();
  double v;
  // Copies the bit pattern; a cast would convert the integer's value instead.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

bool ConfigurationStream::counted(std::string& bytes) {
  bytes.clear();
  // Lengths up to 254 take one byte. 255 announces a 16-bit length, low byte first, so FF 2C 01
  // means 300. A second 255 announces a 32-bit length instead, so a length whose low byte is 255
  // cannot use the middle form: 511 (0x01FF) has to be stored as FF FF FF 01 00 00.
  std::uint32_t length = u8();
  if (length == 255) {
    std::uint8_t second = u8();
    if (second != 255) {
      length = second | (std::uint32_t(u8()) << 8);
    } else {
      length = u32();
    }
  }
  // A refused length leaves `bytes` empty and the position just behind the length; none of the
  // field's bytes are skipped.
  if (length > kMaxCountedLength) return false;
  // A length beyond the stream delivers what is left (the damage surfaces in the later checks);
  // nothing larger than the stream is allocated.
  const std::size_t left = size_ - pos_;
  const std::size_t take = length < left ? length : left;
  bytes.assign(reinterpret_cast<const char*>(data_ + pos_), take);
  pos_ += take;
  return take == length;
}

// The length counts bytes, not units: 10 means five characters. The result of counted() is
// dropped, so a field cut short simply gives a shorter text.
std::u16string ConfigurationStream::countedWide() {
  std::string bytes;
  counted(bytes);
  return bytesToWide(bytes);
}

std::string ConfigurationStream::countedBytes() {
  std::string bytes;
  counted(bytes);
  return bytes;
}

// One plain length byte without the escapes of counted(): 255 here means 255 bytes. Reading a
// field with the wrong one of the two works for short texts and goes out of step at 255.
std::string ConfigurationStream::byteCounted() {
  const std::size_t length = u8();
  const std::size_t take = length < size_ - pos_ ? length : size_ - pos_;
  std::string bytes(reinterpret_cast<const char*>(data_ + pos_), take);
  pos_ += take;
  return bytes;
}

std::string ConfigurationStream::wordCounted() {
  const std::size_t length = u16();
  const std::size_t take = length < size_ - pos_ ? length : size_ - pos_;
  std::string bytes(reinterpret_cast<const char*>(data_ + pos_), take);
  pos_ += take;
  return bytes;
}

std::u16string ConfigurationStream::wordCountedWide() { return bytesToWide(wordCounted()); }

std::string ConfigurationStream::block() {
  const std::int32_t length = i32();
  // The length is signed; zero and negative values both mean an empty block and consume only the
  // four length bytes.
  if (length <= 0) return {};
  const std::size_t n = static_cast<std::size_t>(length);
  const std::size_t take = n < size_ - pos_ ? n : size_ - pos_;
  std::string bytes(reinterpret_cast<const char*>(data_ + pos_), take);
  pos_ += take;
  return bytes;
}

std::u16string ConfigurationStream::blockWide() { return bytesToWide(block()); }

std::string ConfigurationStream::cText() {
  const auto* start = data_ + pos_;
  const std::size_t left = size_ - pos_;
  // The zero is consumed but not returned. Without one, the rest of the stream becomes the text
  // and the position goes to the end, so further calls return empty texts.
  const void* zero = left ? std::memchr(start, 0, left) : nullptr;
  if (zero == nullptr) {
    pos_ = size_;
    return std::string(reinterpret_cast<const char*>(start), left);
  }
  const std::size_t n = static_cast<const std::uint8_t*>(zero) - start;
  pos_ += n + 1;
  return std::string(reinterpret_cast<const char*>(start), n);
}

std::u16string ConfigurationStream::wideCText() {
  std::u16string text;
  // Looks for a zero unit, not a zero byte, since plain letters have a zero high byte.
  while (size_ - pos_ >= 2) {
    char16_t c = static_cast<char16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    if (c == 0) return text;
    text += c;
  }
  pos_ = size_;  // an odd last byte is part of no unit
  return text;
}

// ---- default install folder ---------------------------------------------------------------------

bool isMasterFolder(const std::u16string& folder) {
  return equalsIgnoreCase(folder, u"<master>");
}

bool isRegistryFolder(const std::u16string& folder) {
  return startsWithIgnoreCase(folder, u"HKLM\\") || startsWithIgnoreCase(folder, u"HKCU\\");
}

// Uses DisplayName and Bitness of `partial`, so both must be filled before the call. With Bitness
// 1 and a 64-bit programs folder of "C:\Programs", the text "Tool" becomes "C:\Programs\Tool".
std::u16string resolveDefaultInstallFolder(const std::u16string& text, const ConfigurationRecord& partial,
                                           const ConfigurationContext& context) {
  std::u16string folder;
  if (text.empty()) {
    folder = partial.DisplayName;
  } else {
    // "<os>" is replaced first, so the callback sees a text that already holds the Windows folder.
    // An empty text takes the product name without any expansion.
    folder = replaceAllIgnoringCase(text, u"<os>", context.windowsFolder);
    if (context.expandPathVariables) folder = context.expandPathVariables(folder, partial);
  }
  const std::uint8_t bitness = partial.Bitness;
  // These are markers, not paths. Put below the programs folder they would no longer match the two
  // tests, which look at the whole text or its start.
  if (isMasterFolder(folder) || isRegistryFolder(folder)) return folder;
  // A folder that is already absolute (drive letter or network path, for instance after a path
  // variable such as %AppDataDir%) is not put below the programs folder.
  const bool absolute = (folder.size() >= 2 && folder[1] == u':') ||
                        (folder.size() >= 2 && folder[0] == u'\\' && folder[1] == u'\\');
  if (absolute) return folder;
  const std::u16string& programs = bitness == 1 ? context.programsFolder64 : context.programsFolder32;
  // With no programs folder known, the relative folder is returned as it is.
  if (programs.empty()) return folder;
  std::u16string joined = programs;
  if (joined.back() != u'\\' && joined.back() != u'/') joined += u'\\';
  // Leading separators are dropped so that "\Tool" does not double the one just ensured; a text
  // starting with two backslashes has already returned as a network path.
  std::size_t skip = 0;
  while (skip < folder.size() && (folder[skip] == u'\\' || folder[skip] == u'/')) ++skip;
  joined.append(folder, skip, std::u16string::npos);
  return joined;
}

// ---- the record ---------------------------------------------------------------------------------

namespace {
// Six 32-bit values, 24 bytes in all, taken over without a range check.
PayloadTimestamp readTimestamp(ConfigurationStream& s) {
  PayloadTimestamp t;
  t.year = s.i32();
  t.month = s.i32();
  t.day = s.i32();
  t.hour = s.i32();
  t.minute = s.i32();
  t.second = s.i32();
  return t;
}

int readDocumentTexts(ConfigurationStream& s, std::vector<std::string>& texts, int code) {
  const std::int32_t count = s.i32();
  // The count is checked before the loop so that a damaged value cannot drive it. The caller
  // passes the code, which lets the licence and readme lists report different ones while sharing
  // this reader. On failure `texts` keeps its old content.
  if (count < 0 || count > kMaxDocumentTexts) return code;
  texts.clear();
  for (std::int32_t i = 0; i < count; ++i) texts.push_back(s.block());
  return corrupt::kNone;
}

int readLanguageTables(ConfigurationStream& s, LanguageTables& languages) {
  const int languageCount = s.u8();
  // At least one language and one string are required, and both counts are checked before either
  // table is changed.
  if (languageCount < 1 || languageCount > kMaxLanguages) return corrupt::kLanguageCount;
  const std::uint32_t stringCount = s.u32();
  if (stringCount < 1 || stringCount > static_cast<std::uint32_t>(kMaxLanguageStrings)) return corrupt::kStringCount;
  languages.names.clear();
  for (int i = 0; i < languageCount; ++i) languages.names.push_back(s.wideCText());
  languages.strings.assign(stringCount, {});
  // Texts are grouped by string number, not by language: two languages and three strings give both
  // versions of string 0, then both of string 1, then both of string 2. The result is indexed as
  // strings[number][language].
  for (std::uint32_t number = 0; number < stringCount; ++number) {
    auto& entry = languages.strings[number];
    entry.reserve(languageCount);
    for (int i = 0; i < languageCount; ++i) entry.push_back(normaliseLineBreaks(s.wideCText()));
  }
  languages.current = startLanguage(languages.names);
  return corrupt::kNone;
}
}  // namespace

int readConfiguration(const std::string& stream, std::uint32_t checksum, ConfigurationContext& context,
                      ConfigurationRecord& r, LanguageTables& languages) {
  ConfigurationStream s(stream);
  r = ConfigurationRecord{};

  r.productFlags = ProductFlags::fromValue(s.u64());                                   // 1
  if (context.silent) r.productFlags = silentAdjusted(r.productFlags);
  r.startMode = s.u8();                                                                 // 2
  if (r.startMode == 1) context.automatic = true;
  if (r.startMode == 2) context.automatic = context.silent;
  r.TaskbarText = s.countedWide();                                                      // 3
  r.DisplayTitle = s.countedWide();                                                     // 4
  r.TitleSize = s.f64();                                                                // 5
  r.progressWindowPosition = s.i32();                                                   // 6
  if (!r.productFlags.has(flags::kNoBackgroundWindow) && context.createBackgroundWindow) context.createBackgroundWindow(r);
  if (payloadChecksum(stream) != checksum) return corrupt::kConfigurationChecksum;

  r.statusPause = s.u16();                                                              // 7
  if (r.statusPause > kMaxStatusPause) return corrupt::kStatusPause;
  r.ShortcutMode = s.u8();                                                              // 8
  r.uninstallerTimestamp = readTimestamp(s);                                            // 9
  r.Publisher = s.countedWide();                                                        // 10
  r.DisplayName = s.countedWide();                                                      // 11
  if (!context.productNameOverride.empty()) r.DisplayName = context.productNameOverride;
  const std::u16string& product = r.DisplayName;
  r.productDescription = s.countedWide();                                               // 12
  if (r.productDescription.empty()) r.productDescription = product;
  r.Bitness = s.u8();                                                                   // 13
  if (context.bitnessKnown) context.bitnessKnown(r);
  r.sharedFolderBase = s.u8();                                                          // 14
  r.SharedPath = s.countedWide();                                                       // 15
  if (r.SharedPath.empty()) r.SharedPath = r.Publisher.empty() ? product : r.Publisher;
  r.portableSharedSubfolder = s.countedWide();                                          // 16
  r.ProductStartMenu = s.countedWide();                                                 // 17
  if (r.ProductStartMenu.empty()) r.ProductStartMenu = product;
  r.DisplayVersion = s.countedBytes();                                                  // 18
  r.defaultInstallFolderText = s.countedWide();                                         // 19
  r.defaultInstallFolder = resolveDefaultInstallFolder(r.defaultInstallFolderText, r, context);
  r.ProductRegistry = s.countedWide();                                                  // 20
  r.registryEntryText = s.blockWide();                                                  // 21
  r.registryMergeText = s.countedBytes();                                               // 22
  r.BitmapSize = s.i32();                                                               // 23
  if (r.BitmapSize < 0 || r.BitmapSize > 100) return corrupt::kPercentValue;
  r.StretchMode = s.i32();                                                              // 24
  r.greetingLinkAddress = s.wordCountedWide();                                          // 25
  if (int code = readDocumentTexts(s, r.licenceTexts, corrupt::kLicenceCount)) return code;  // 26
  if (int code = readDocumentTexts(s, r.readmeTexts, corrupt::kReadmeCount)) return code;    // 27
  r.UninstallSubdir = s.countedWide();                                                  // 28
  r.uninstallerFileName = s.cText();                                                    // 29
  r.uninstallKeyName = s.countedWide();                                                 // 30
  if (r.uninstallKeyName.empty()) r.uninstallKeyName = product;
  r.installFolderRegistryValue = s.cText();                                             // 31
  r.headerText = s.countedWide();                                                       // 32
  r.dialogTransition = s.u8();                                                          // 33
  r.TitleColor = s.u32();                                                               // 34
  r.TitleShadow = s.u8();                                                               // 35
  r.TitlePosition = s.u8();                                                             // 36
  r.TitleFont = s.cText();                                                              // 37
  r.TopColor = s.u32();                                                                 // 38
  r.BottomColor = s.u32();                                                              // 39
  r.MonoColor = r.TopColor == r.BottomColor;
  {                                                                                     // 40
    const std::int32_t n = s.i32();
    if (n > 0) {
      std::string bytes;
      const std::size_t take = static_cast<std::size_t>(n) < s.size() - s.position() ? static_cast<std::size_t>(n)
                                                                                      : s.size() - s.position();
      bytes.resize(take);
      s.raw(bytes.data(), take);
      r.backgroundBitmap = std::move(bytes);
      r.BitmapTPI = s.i32();
    }
  }
  r.CopyrightPos = s.u8();                                                              // 41
  if (r.CopyrightPos != 0) {
    r.CopyrightColor = s.u32();                                                         // 42
    r.CopyrightSize = s.f64();                                                          // 43
    r.CopyrightText = s.countedWide();                                                  // 44
    r.CopyrightFont = s.countedWide();                                                  // 45
  }
  if (r.productFlags.has(flags::kRequiresMasterProduct)) {                              // 46
    r.masterUninstallKeyName = s.countedWide();
    if (r.masterUninstallKeyName.empty()) r.masterUninstallKeyName = product;
    r.masterDisplayName = s.countedWide();
    if (r.masterDisplayName.empty()) r.masterDisplayName = product;
    r.masterMinimumVersion = s.countedBytes();
  }
  r.startSound = s.countedBytes();                                                      // 47
  r.DesktopFolder = s.countedWide();                                                    // 48
  if (r.DesktopFolder.empty() && r.productFlags.hasHigh(flags_high::kDesktopFolderDefaultsToProduct)) r.DesktopFolder = product;
  r.desktopFolderIcon = s.block();                                                      // 49
  r.preInstallationBatch = s.countedBytes();                                            // 50
  r.postInstallationBatch = s.countedBytes();                                           // 51
  r.installationExitBatch = s.countedBytes();                                           // 52
  r.UninstallBatch1 = s.countedBytes();                                                 // 53
  r.UninstallBatch2 = s.countedBytes();                                                 // 54
  r.upgradeBatch = s.countedBytes();                                                    // 55
  r.reinstallBatch = s.countedBytes();                                                  // 56
  s.raw(r.reserved.data(), r.reserved.size());                                          // 57
  r.excludedSystems = s.u32();                                                          // 58
  r.archiveInFile = s.u8();                                                             // 59
  r.endProgram = s.countedWide();                                                       // 60
  r.endFile1 = s.countedWide();                                                         // 61
  r.endFile2 = s.countedWide();                                                         // 62
  r.startNotificationUrl = s.countedBytes();                                            // 63
  r.installNotificationUrl = s.countedBytes();                                          // 64
  r.newInstallationNotificationUrl = s.countedBytes();                                  // 65
  r.upgradeNotificationUrl = s.countedBytes();                                          // 66
  r.downgradeNotificationUrl = s.countedBytes();                                        // 67
  r.reinstallNotificationUrl = s.countedBytes();                                        // 68
  r.NotifyURL = s.countedBytes();                                                       // 69
  r.linkNotificationUrl = s.countedBytes();                                             // 70
  r.upgradeQuestionLimit = s.cText();                                                   // 71
  r.NoDowngradeBelow = s.byteCounted();                                                 // 72
  r.installationPassword = s.countedWide();                                             // 73
  r.mustUninstallLimit = s.countedBytes();                                              // 74
  r.firewallText = s.countedBytes();                                                    // 75
  r.AddToPathSubfolder = s.countedWide();                                               // 76
  r.extraSpace = s.u64();                                                               // 77
  for (auto& style : r.pageStyles) style = s.i32();
  if (r.productFlags.has(flags::kUninstallSupport)) r.uninstallerIcon = s.block();      // 78
  for (;;) {                                                                            // 79
    FileDeletion rule;
    rule.path = s.cText();
    if (rule.path == kFileDeletionEndMarker) break;
    if (static_cast<int>(r.fileDeletions.size()) >= kMaxFileDeletions) return corrupt::kFileDeletionList;
    rule.condition = static_cast<std::int8_t>(s.u8());
    rule.value = s.cText();
    rule.flags = s.u8();
    r.fileDeletions.push_back(std::move(rule));
  }
  {                                                                                     // 80
    const std::int32_t count = s.i32();
    if (count < 0 || count > kMaxConfigurationList) return corrupt::kAssociationCount;
    for (std::int32_t i = 0; i < count; ++i) {
      FileAssociation a;
      a.kind = s.i32();
      a.extension = s.cText();
      a.label = s.cText();
      a.description = s.cText();
      a.verb = s.cText();
      a.verbText = s.cText();
      a.command = s.cText();
      a.language = s.wideCText();
      a.icon = s.cText();
      r.fileAssociations.push_back(std::move(a));
    }
  }
  {                                                                                     // 81
    const std::int32_t count = s.i32();
    if (count < 0 || count > kMaxConfigurationList) return corrupt::kShortcutCount;
    for (std::int32_t i = 0; i < count; ++i) {
      ShortcutRecord sc;
      sc.target = s.countedWide();
      sc.name = s.countedWide();
      sc.icon = s.cText();
      sc.arguments = s.countedWide();
      sc.workingFolder = s.cText();
      sc.desktop = s.u8();
      sc.startMenu = s.u8();
      sc.startup = s.u8();
      sc.extraFolder = s.cText();
      sc.showMode = s.u8();
      sc.noUninstallEntries = s.u8();
      r.shortcuts.push_back(std::move(sc));
    }
  }
  r.rootShortcutTarget = s.countedWide();                                               // 82
  r.rootShortcutName = s.countedWide();
  r.taskbarPinTarget = s.wideCText();                                                   // 83
  r.taskbarPinName = s.wideCText();
  {                                                                                     // 84
    const std::int32_t count = s.i32();
    if (count < 0 || count > kMaxConfigurationList) return corrupt::kUninstallValueCount;
    for (std::int32_t i = 0; i < count; ++i) {
      UninstallValue v;
      v.name = s.cText();
      v.type = s.u8();
      v.data = s.countedWide();
      r.extraUninstallValues.push_back(std::move(v));
    }
  }
  r.SupportOffer = s.wordCounted();                                                     // 85
  r.productIcon = s.block();                                                            // 86
  for (;;) {                                                                            // 87
    AutoCloseRule rule;
    rule.windowClass = s.cText();
    if (rule.windowClass == kAutoCloseEndMarker) break;
    if (static_cast<int>(r.autoCloseRules.size()) >= kMaxAutoCloseRules) return corrupt::kAutoCloseList;
    rule.windowTitle = s.cText();
    rule.programName = s.cText();
    rule.action = s.u8();
    rule.option = s.u8();
    r.autoCloseRules.push_back(std::move(rule));
  }
  if (int code = readLanguageTables(s, languages)) return code;                         // 88
  // The tables are in place from here on: a wrong end marker is reported with their texts
  // (language strings 13 and 21), like every later damage.
  languages.productName = r.DisplayName;
  languages.productDescription = r.productDescription;
  languages.windowsFolder = context.windowsFolder;
  languages.loaded = true;
  if (s.u32() != kConfigurationEndMarker) return corrupt::kEndMarker;                   // 89

  r.headerText = replacePlaceholders(r.headerText, languages);
  return corrupt::kNone;
}

// One record for the whole process, created on the first call and returned by reference, so
// callers share their changes. Creating it is thread-safe; using it afterwards is not
// synchronised.
ConfigurationRecord& configurationRecord() {
  static ConfigurationRecord record;
  return record;
}

// Kept apart from the record: readConfiguration() neither fills nor resets these bits.
ProductFlags2& productFlags2() {
  static ProductFlags2 bits;
  return bits;
}

}  // namespace rp
