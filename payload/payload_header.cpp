#include "payload/payload_header.h"

#include <cstdio>
#include <cstring>

#include "payload/language_tables.h"
#include "payload/compare_versions.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_checksum.h"

namespace rp {

namespace {
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// A cursor over the mapped section that never reads past its end.
class HeaderCursor {
 public:
  HeaderCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool u32(std::uint32_t& v) {
    // `pos_` never passes `size_`, so this subtraction cannot wrap, whereas `pos_ + n` could for a
    // large n.
    if (size_ - pos_ < 4) return false;
    v = le32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  bool i32(std::int32_t& v) {
    std::uint32_t u;
    if (!u32(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  bool narrowText(std::string& text) {
    // The terminator has to lie inside the section. A text of 4 characters moves the cursor by 5.
    const void* zero = pos_ < size_ ? std::memchr(data_ + pos_, 0, size_ - pos_) : nullptr;
    if (zero == nullptr) return false;
    const std::size_t n = static_cast<const std::uint8_t*>(zero) - (data_ + pos_);
    text.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n + 1;
    return true;
  }
  bool bytes(void* destination, std::size_t n) {
    if (size_ - pos_ < n) return false;
    std::memcpy(destination, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  std::size_t position() const { return pos_; }
  std::size_t left() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

HeaderReadResult fail(int code) {
  HeaderReadResult r;
  r.corruptCode = code;
  return r;
}
}  // namespace

HeaderReadResult readPayloadHeader(const std::uint8_t* section, std::size_t size, PayloadHeader& h,
                                   const char* runtimeVersion) {
  // Clears values from an earlier read. After a failure the fields read so far stay set, so `h` is
  // complete only on success.
  h = PayloadHeader{};
  // A missing section is treated as an empty one, and the first read then fails with the magic
  // code.
  if (section == nullptr) size = 0;
  HeaderCursor c(section, size);
  if (!c.u32(h.magic) || h.magic != kPayloadMagic) return fail(corrupt::kMagic);            // 1
  if (!c.narrowText(h.version)) return fail(corrupt::kMagic);                               // 2
  if (compareVersions(h.version, runtimeVersion) != 0) {
    HeaderReadResult r;
    // `corruptCode` keeps its default here, just as on success, so a caller has to test
    // `versionMismatch` as well. The later fields are not read.
    r.versionMismatch = true;
    return r;
  }
  if (!c.u32(h.productFlags2.bits)) return fail(corrupt::kConfigurationBlockSize);          // 3
  if (!c.i32(h.configurationBlockSize) || h.configurationBlockSize < 1 ||                    // 4
      h.configurationBlockSize > kMaxConfigurationBlockSize)
    return fail(corrupt::kConfigurationBlockSize);
  if (!c.u32(h.configurationChecksum) || !c.u32(h.stubChecksum))                            // 5, 6
    return fail(corrupt::kConfigurationBlockSize);
  if (!c.i32(h.payloadSize) || h.payloadSize < 0) return fail(corrupt::kPayloadSize);       // 7
  if (!c.i32(h.fileCount) || h.fileCount < 0) return fail(corrupt::kFileCount);             // 8
  if (!c.i32(h.archiveSize) || h.archiveSize < 0) return fail(corrupt::kArchiveSize);       // 9
  if (!c.u32(h.archiveChecksum)) return fail(corrupt::kArchiveSize);                        // 10
  // Checked before the resize, so a wrong count cannot ask for a huge table. With 40 bytes left,
  // at most 10 files are accepted. Dividing instead of multiplying avoids overflow.
  if (c.left() / 4 < static_cast<std::size_t>(h.fileCount)) return fail(corrupt::kFileSizeTable);  // 11
  h.fileSizes.resize(static_cast<std::size_t>(h.fileCount));
  for (auto& fileSize : h.fileSizes) {
    // The result can be ignored, because the check above made sure that every entry is present.
    c.i32(fileSize);
    if (fileSize < 0 || fileSize > kMaxFileSize) return fail(corrupt::kFileSizeTable);
  }
  // The key takes up space only when the flag is set; otherwise the configuration block follows
  // the size table directly.
  if (h.productFlags2.has(flags2::kEnciphered) && !c.bytes(h.cipherKey.data(), h.cipherKey.size()))  // 12
    return fail(corrupt::kConfigurationBlockSize);
  h.configurationBlockOffset = c.position();                                                // 13
  if (c.left() < static_cast<std::size_t>(h.configurationBlockSize)) return fail(corrupt::kConfigurationBlockSize);
  // The archive starts where the configuration block ends, which may be the very end of the
  // section.
  h.archiveOffset = h.configurationBlockOffset + static_cast<std::size_t>(h.configurationBlockSize);  // 14
  return {};
}

std::string versionMismatchMessage(const std::string& productLabel, const std::string& payloadVersion) {
  // The "38.0" is fixed in this text and does not come from the `runtimeVersion` given to
  // readPayloadHeader(), so both have to change together.
  return "The installer version (38.0) does not match the version of " + productLabel + " (" + payloadVersion +
         ").  Close all applications and reinstall " + productLabel + ".";
}

std::string corruptInstallerDefaultText(int code) {
  char text[512];
  std::snprintf(text, sizeof text,
                "This installation program is corrupt.  This is usually caused by a faulty download, but it can also "
                "be caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted "
                "installer (to prevent caching), then re-download it.  If the problem persists, check your system for "
                "viruses.\r\n\r\nError code: %d",
                code);
  return text;
}

namespace {
// Formats a language string holding one "%d" (or none) with `code`; other "%" forms stay as written.
std::u16string formatWithCode(const std::u16string& pattern, int code) {
  std::u16string out;
  bool used = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The pattern is walked by hand and not given to printf, so a stray "%s" in a loaded text
    // cannot read an argument that is not there. With code 25, "%d%% %d" becomes "25% %d".
    if (pattern[i] == u'%' && i + 1 < pattern.size()) {
      const char16_t next = pattern[i + 1];
      if (next == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      if ((next == u'd' || next == u'i' || next == u'u') && !used) {
        for (char ch : std::to_string(code)) out += static_cast<char16_t>(ch);
        used = true;
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}
}  // namespace

std::u16string corruptInstallerMessage(int code) {
  const LanguageTables& tables = languageTables();
  if (tables.loaded) {
    std::u16string text = languageString(13);
    // An empty string 13 falls through to the built-in text, so the message is not blank.
    if (!text.empty()) return formatWithCode(text, code);
  }
  std::string narrow = corruptInstallerDefaultText(code);
  // Widening character by character is enough, because the built-in text is plain ASCII.
  return std::u16string(narrow.begin(), narrow.end());
}

// ---- image layout -------------------------------------------------------------------------------

namespace {
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kSecurityDirectory = 4;

// The security directory entry, when the optional header is long enough to hold it. A file whose
// optional header cannot be read simply counts as unsigned.
void readCertificateDirectory(ImageReadFn read, void* context, ImageLayout& layout) {
  std::uint8_t b2[2];
  // The optional header starts 24 bytes after the PE header: a 4-byte signature and a 20-byte file
  // header.
  if (!read(context, layout.lfanew + 24, b2, 2)) return;
  const std::uint16_t magic = le16(b2);
  const std::size_t directories = magic == kPe32Magic ? 96 : magic == kPe32PlusMagic ? 112 : 0;
  if (directories == 0) return;
  // Directory entries are 8 bytes long, so entry 4 lies at 96 + 32 = 128 for PE32 and at 112 + 32
  // = 144 for PE32+.
  const std::size_t entry = directories + 8 * kSecurityDirectory;
  if (layout.optionalHeaderSize < entry + 8) return;
  std::uint8_t e[8];
  if (!read(context, layout.lfanew + 24 + entry, e, 8)) return;
  layout.certificateDirectoryOffset = layout.lfanew + 24 + entry;
  // Unlike the other directories, this one holds a file offset and not a virtual address, so it
  // can be compared with file sizes directly.
  layout.certificateOffset = le32(e);
  layout.certificateSize = le32(e + 4);
}
}  // namespace

int readImageLayout(ImageReadFn read, void* context, ImageLayout& layout) {
  layout = ImageLayout{};
  std::uint8_t b2[2];
  if (!read(context, 60, b2, 2)) return corrupt::kLfanew;
  layout.lfanew = le16(b2);
  // Below 64 the PE header would overlap the DOS header.
  if (layout.lfanew < 64 || layout.lfanew > 4096) return corrupt::kLfanew;
  if (!read(context, layout.lfanew + 6, b2, 2)) return corrupt::kSectionCount;
  layout.sectionCount = le16(b2);
  if (layout.sectionCount < 4 || layout.sectionCount > 99) return corrupt::kSectionCount;
  if (!read(context, layout.lfanew + 20, b2, 2)) return corrupt::kSectionCount;
  layout.optionalHeaderSize = le16(b2);
  // With `lfanew` 128 and an optional header of 224 bytes, the table starts at 128 + 24 + 224 =
  // 376.
  layout.sectionTableOffset = layout.lfanew + 24 + layout.optionalHeaderSize;
  for (int i = 0; i < layout.sectionCount; ++i) {
    std::uint8_t e[40];
    SectionEntry entry;
    entry.tableOffset = layout.sectionTableOffset + 40 * static_cast<std::size_t>(i);
    if (!read(context, entry.tableOffset, e, 40)) return corrupt::kSectionCount;
    // The ninth byte ends the text, since a name of full 8 characters is stored without a
    // terminator.
    char name[9] = {};
    std::memcpy(name, e, 8);
    entry.name = name;
    entry.virtualSize = le32(e + 8);
    entry.virtualAddress = le32(e + 12);
    entry.rawSize = le32(e + 16);
    entry.rawOffset = le32(e + 20);
    // If several sections carry the name, the first one counts.
    if (layout.setupIndex < 0 && entry.name == kSetupSectionName) layout.setupIndex = i;
    layout.sections.push_back(entry);
  }
  readCertificateDirectory(read, context, layout);
  return corrupt::kNone;
}

namespace {
struct MemoryFile {
  const std::uint8_t* data;
  std::size_t size;
};
bool readMemory(void* context, std::uint64_t offset, void* destination, std::size_t n) {
  auto* file = static_cast<MemoryFile*>(context);
  // The offset is tested first, so the subtraction cannot wrap.
  if (offset > file->size || file->size - offset < n) return false;
  std::memcpy(destination, file->data + offset, n);
  return true;
}
}  // namespace

int readImageLayout(const std::uint8_t* file, std::size_t size, ImageLayout& layout) {
  MemoryFile memory{file, size};
  return readImageLayout(&readMemory, &memory, layout);
}

std::uint32_t stubChecksum(const std::uint8_t* headers, std::size_t size, std::uint32_t lfanew) {
  // Offset 92 is the first byte after the image's own CheckSum field (88 to 91). That field and
  // everything before it can change without affecting this sum.
  const std::size_t from = static_cast<std::size_t>(lfanew) + 92;
  if (from >= size) return payloadChecksum(nullptr, 0);
  return payloadChecksum(headers + from, size - from);
}

std::uint64_t lengthBeforeSignature(const ImageLayout& layout, std::uint64_t fileSize) {
  if (layout.setupIndex < 0 || layout.certificateSize == 0) return fileSize;
  const SectionEntry& setup = layout.sections[static_cast<std::size_t>(layout.setupIndex)];
  const std::uint64_t rawEnd = std::uint64_t(setup.rawOffset) + setup.rawSize;
  const std::uint64_t start = layout.certificateOffset;
  // Only a signature that ends exactly at the end of the file and starts less than 8 bytes after
  // the section is cut, the gap being alignment padding. Raw end 1003, signature at 1008 with 500
  // bytes and file size 1508 give 1003. `start < rawEnd` must be tested before the subtraction,
  // which would wrap.
  if (start + layout.certificateSize != fileSize || start < rawEnd || start - rawEnd >= 8) return fileSize;
  return rawEnd;
}

bool stubChecksumMatches(const std::string& headers, const ImageLayout& layout, std::uint32_t expected) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(headers.data());
  // The headers are tried as they are first. Signing fills in the certificate directory entry,
  // which lies in the summed range, so a second try sums a copy with those 8 bytes set to zero.
  if (stubChecksum(bytes, headers.size(), layout.lfanew) == expected) return true;
  const std::size_t entry = layout.certificateDirectoryOffset;
  if (layout.certificateSize == 0 || entry == 0 || entry + 8 > headers.size()) return false;
  std::string unsigned_(headers);
  std::memset(unsigned_.data() + entry, 0, 8);
  return stubChecksum(reinterpret_cast<const std::uint8_t*>(unsigned_.data()), unsigned_.size(), layout.lfanew) ==
         expected;
}

bool buildUninstallerImage(std::string headers, const std::string& trailing, const ImageLayout& layout,
                           std::string& image) {
  image.clear();
  if (layout.setupIndex < 0) return false;
  const SectionEntry& setup = layout.sections[static_cast<std::size_t>(layout.setupIndex)];
  const std::size_t tableEnd = layout.sectionTableOffset + 40 * static_cast<std::size_t>(layout.sectionCount);
  if (headers.size() < tableEnd || headers.size() < static_cast<std::size_t>(layout.lfanew) + 84) return false;
  image = std::move(headers);
  auto* p = reinterpret_cast<std::uint8_t*>(image.data());
  const std::uint32_t removed = setup.rawSize;
  put16(p + layout.lfanew + 6, static_cast<std::uint16_t>(layout.sectionCount - 1));
  const std::uint32_t initialised = le32(p + layout.lfanew + 32);
  put32(p + layout.lfanew + 32, initialised >= removed ? initialised - removed : 0);
  // Size of image: reduced by the section's raw size, but never below the end of the sections that
  // stay, which the loader needs mapped.
  std::uint32_t sizeOfImage = le32(p + layout.lfanew + 80);
  sizeOfImage = sizeOfImage >= removed ? sizeOfImage - removed : 0;
  std::uint32_t needed = 0;
  for (int i = 0; i < layout.sectionCount; ++i) {
    if (i == layout.setupIndex) continue;
    const SectionEntry& s = layout.sections[static_cast<std::size_t>(i)];
    const std::uint32_t span = s.virtualSize ? s.virtualSize : s.rawSize;
    if (s.virtualAddress + span > needed) needed = s.virtualAddress + span;
  }
  if (sizeOfImage < needed) sizeOfImage = needed;
  put32(p + layout.lfanew + 80, sizeOfImage);
  // Later entries move up one place; their raw data moves back by the removed size.
  const std::size_t at = setup.tableOffset;
  std::memmove(p + at, p + at + 40, tableEnd - at - 40);
  std::memset(p + tableEnd - 40, 0, 40);
  for (int i = layout.setupIndex; i < layout.sectionCount - 1; ++i) {
    std::uint8_t* entry = p + layout.sectionTableOffset + 40 * static_cast<std::size_t>(i);
    const std::uint32_t raw = le32(entry + 20);
    if (raw != 0) put32(entry + 20, raw >= removed ? raw - removed : 0);
  }
  // A signature covers the whole installer and cannot fit the smaller image: the image goes
  // unsigned rather than with a broken signature.
  const std::uint64_t rawEnd = std::uint64_t(setup.rawOffset) + setup.rawSize;
  const std::uint64_t keep = lengthBeforeSignature(layout, rawEnd + trailing.size()) - rawEnd;
  if (keep < trailing.size() && layout.certificateDirectoryOffset + 8 <= image.size())
    std::memset(p + layout.certificateDirectoryOffset, 0, 8);
  image.append(trailing, 0, static_cast<std::size_t>(keep));
  return true;
}

}  // namespace rp
