#include "builder/pe_image.h"

#include <algorithm>
#include <cstring>

namespace rp::builder {

namespace {

constexpr std::uint32_t kSectionEntrySize = 40;
constexpr std::uint32_t kSetupCharacteristics = 0x40000040;  // initialised data, readable
constexpr int kSecurityDirectory = 4;
constexpr int kDebugDirectory = 6;

// The sum is formed in 64 bits, so it cannot wrap before the division for a 32-bit value:
// alignUp(0x401, 0x200) gives 0x600, and 0x400 stays 0x400. A zero alignment returns the value as
// it is instead of dividing by zero.
std::uint32_t alignUp(std::uint64_t value, std::uint32_t alignment) {
  if (alignment == 0) return static_cast<std::uint32_t>(value);
  return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

// Subtracting one flips the lowest set bit and all bits below it, so only a single-bit value ANDs
// to zero: 0x200 & 0x1FF is 0, but 0x300 & 0x2FF is 0x200. Zero has to be excluded separately.
bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Alignments of the format: powers of two, the file alignment at most 64 KiB and at most the
// section alignment; below the page size both must be equal. Section alignment is held to the
// largest page size, since the setup section is padded to it in the file.
bool alignmentsValid(std::uint32_t fileAlignment, std::uint32_t sectionAlignment) {
  constexpr std::uint32_t kPageSize = 0x1000;
  constexpr std::uint32_t kLargestFileAlignment = 0x10000;
  constexpr std::uint32_t kLargestSectionAlignment = 0x200000;
  if (!isPowerOfTwo(fileAlignment) || !isPowerOfTwo(sectionAlignment)) return false;
  if (sectionAlignment < fileAlignment || sectionAlignment > kLargestSectionAlignment) return false;
  // With alignments below a page, 0x200/0x200 passes and 0x200/0x400 fails; 0x200/0x1000 goes on
  // to the last test.
  if (sectionAlignment < kPageSize) return fileAlignment == sectionAlignment;
  return fileAlignment <= kLargestFileAlignment;
}

// Returns false in every case so that a caller can report and leave in one statement; a null
// `error` drops the text.
bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// File offset of data directory `index`, or 0 when the optional header has no such entry.
std::uint32_t directoryOffset(const Bytes& image, const PeLayout& pe, int index) {
  // PE32+ has wider address and size fields, which puts the directory count and the entries 16
  // bytes further on than in PE32. Entries are 8 bytes, so index 4 of a PE32 header lies at 96 +
  // 32 = 128.
  const std::uint32_t countOffset = pe.optionalHeaderOffset + (pe.pe32Plus ? 108 : 92);
  const std::uint32_t first = pe.optionalHeaderOffset + (pe.pe32Plus ? 112 : 96);
  if (countOffset + 4 > image.size()) return 0;
  const std::uint32_t count = readU32(image, countOffset);
  const std::uint32_t at = first + 8u * static_cast<std::uint32_t>(index);
  if (static_cast<std::uint32_t>(index) >= count) return 0;
  // The stored count alone is not enough: the entry must also lie inside the declared optional
  // header, since the section table starts right behind it.
  if (at + 8 > pe.optionalHeaderOffset + pe.optionalHeaderSize || at + 8 > image.size()) return 0;
  return at;
}

// File offset that holds the byte at `rva`, or nothing when no section's raw data holds it.
std::optional<std::uint32_t> rvaToOffset(const PeLayout& pe, std::uint32_t rva) {
  for (const PeSection& s : pe.sections) {
    // Sections without raw data, such as zero-initialised ones, have no bytes in the file to point
    // at.
    if (s.rawSize == 0) continue;
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize)
      return s.rawOffset + (rva - s.virtualAddress);
  }
  // Headers are mapped at the start of the image, so within them the address equals the file
  // offset.
  if (rva < pe.sizeOfHeaders) return rva;
  return std::nullopt;
}

// Clearing the whole entry first pads a short name with zeros and leaves the relocation and
// line-number fields at zero. The caller must have made sure that the 40 bytes at `at` are free.
void writeSectionEntry(Bytes& image, std::uint32_t at, const PeSection& s) {
  std::memset(image.data() + at, 0, kSectionEntrySize);
  std::memcpy(image.data() + at, s.name.data(), std::min<std::size_t>(8, s.name.size()));
  writeU32(image, at + 8, s.virtualSize);
  writeU32(image, at + 12, s.virtualAddress);
  writeU32(image, at + 16, s.rawSize);
  writeU32(image, at + 20, s.rawOffset);
  writeU32(image, at + 36, s.characteristics);
}

// Moves everything behind the headers `delta` bytes further into the file, so that the section
// table can grow. Raw-data offsets, the symbol table and the debug directory's file offsets move
// with it.
bool growHeaders(Bytes& image, PeLayout& pe, std::uint32_t delta, std::string* error) {
  // Headers are mapped below the first section, so their grown size may not pass the lowest
  // section address. Headers of 0x400 growing by 0x200 fit below a section at 0x1000.
  std::uint32_t lowestAddress = pe.sizeOfImage;
  for (const PeSection& s : pe.sections) lowestAddress = std::min(lowestAddress, s.virtualAddress);
  if (pe.sizeOfHeaders + delta > lowestAddress)
    return fail(error, "the section table of the runtime has no room for another section");
  const std::uint32_t oldEnd = pe.sizeOfHeaders;
  image.insert(image.begin() + oldEnd, delta, 0);
  pe.sizeOfHeaders += delta;
  writeU32(image, pe.optionalHeaderOffset + 60, pe.sizeOfHeaders);
  for (std::size_t i = 0; i < pe.sections.size(); ++i) {
    PeSection& s = pe.sections[i];
    // Only data at or behind the insertion point has moved. The layout and the table entry are
    // both updated, because later steps read the layout and not the table.
    if (s.rawOffset >= oldEnd && s.rawSize != 0) {
      s.rawOffset += delta;
      writeU32(image, pe.sectionTableOffset + static_cast<std::uint32_t>(i) * kSectionEntrySize + 20, s.rawOffset);
    }
  }
  if (pe.symbolTableOffset >= oldEnd) {
    pe.symbolTableOffset += delta;
    writeU32(image, pe.peOffset + 12, pe.symbolTableOffset);
  }
  if (std::uint32_t dir = directoryOffset(image, pe, kDebugDirectory); dir != 0) {
    const std::uint32_t rva = readU32(image, dir), size = readU32(image, dir + 4);
    // This lookup has to follow the section loop: it uses the moved raw offsets and so finds the
    // debug directory at its new place.
    if (auto at = rvaToOffset(pe, rva)) {
      // Debug entries are 28 bytes with the file pointer at byte 24. An incomplete last entry is
      // ignored: a size of 60 gives two entries, at 0 and 28.
      for (std::uint32_t e = 0; e + 28 <= size && *at + e + 28 <= image.size(); e += 28) {
        const std::uint32_t field = *at + e + 24;
        const std::uint32_t pointer = readU32(image, field);
        if (pointer >= oldEnd) writeU32(image, field, pointer + delta);
      }
    }
  }
  // Unlike the other directories, this one stores a file offset and not an address, so it is
  // shifted without rvaToOffset.
  if (std::uint32_t dir = directoryOffset(image, pe, kSecurityDirectory); dir != 0) {
    const std::uint32_t offset = readU32(image, dir);
    if (offset >= oldEnd && readU32(image, dir + 4) != 0) writeU32(image, dir, offset + delta);
  }
  return true;
}

}  // namespace

std::uint16_t readU16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t readU32(const Bytes& b, std::size_t at) {
  // Each byte is widened before shifting, so that a top byte of 0x80 or more does not land in the
  // sign bit of an int.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void writeU16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void writeU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int PeLayout::findSection(const std::string& name) const {
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (sections[i].name == name) return static_cast<int>(i);
  return -1;
}

std::optional<PeLayout> readPeLayout(const Bytes& image, std::string* error) {
  return readPeLayout(image, image.size(), error);
}

std::optional<PeLayout> readPeLayout(const Bytes& image, std::uint64_t fileSize, std::string* error) {
  PeLayout pe;
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') {
    fail(error, "not an executable (no MZ header)");
    return std::nullopt;
  }
  pe.peOffset = readU32(image, 60);
  if (pe.peOffset < 64 || pe.peOffset > 4096 || pe.peOffset + 24 > image.size() ||
      std::memcmp(image.data() + pe.peOffset, "PE\0\0", 4) != 0) {
    fail(error, "not a PE image (no PE signature at e_lfanew)");
    return std::nullopt;
  }
  const std::uint16_t count = readU16(image, pe.peOffset + 6);
  pe.symbolTableOffset = readU32(image, pe.peOffset + 12);
  pe.optionalHeaderSize = readU16(image, pe.peOffset + 20);
  pe.optionalHeaderOffset = pe.peOffset + 24;
  if (pe.optionalHeaderSize < 96 || pe.optionalHeaderOffset + pe.optionalHeaderSize > image.size()) {
    fail(error, "the optional header is missing or truncated");
    return std::nullopt;
  }
  const std::uint16_t magic = readU16(image, pe.optionalHeaderOffset);
  if (magic != 0x10B && magic != 0x20B) {
    fail(error, "unknown optional header magic");
    return std::nullopt;
  }
  pe.pe32Plus = magic == 0x20B;
  if (pe.pe32Plus && pe.optionalHeaderSize < 112) {
    fail(error, "the optional header is truncated");
    return std::nullopt;
  }
  pe.sizeOfInitializedData = readU32(image, pe.optionalHeaderOffset + 8);
  pe.sectionAlignment = readU32(image, pe.optionalHeaderOffset + 32);
  pe.fileAlignment = readU32(image, pe.optionalHeaderOffset + 36);
  pe.sizeOfImage = readU32(image, pe.optionalHeaderOffset + 56);
  pe.sizeOfHeaders = readU32(image, pe.optionalHeaderOffset + 60);
  pe.checksumOffset = pe.optionalHeaderOffset + 64;
  pe.sectionTableOffset = pe.optionalHeaderOffset + pe.optionalHeaderSize;
  if (!alignmentsValid(pe.fileAlignment, pe.sectionAlignment)) {
    fail(error, "invalid section or file alignment");
    return std::nullopt;
  }
  if (pe.sizeOfHeaders > fileSize) {  // the headers are moved and grown in place
    fail(error, "the headers reach past the end of the file");
    return std::nullopt;
  }
  if (pe.sectionTableOffset + static_cast<std::uint64_t>(count) * kSectionEntrySize > image.size()) {
    fail(error, "the section table is truncated");
    return std::nullopt;
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint32_t at = pe.sectionTableOffset + i * kSectionEntrySize;
    PeSection s;
    const char* name = reinterpret_cast<const char*>(image.data() + at);
    s.name.assign(name, strnlen(name, 8));
    s.virtualSize = readU32(image, at + 8);
    s.virtualAddress = readU32(image, at + 12);
    s.rawSize = readU32(image, at + 16);
    s.rawOffset = readU32(image, at + 20);
    s.characteristics = readU32(image, at + 36);
    if (s.rawSize != 0 && static_cast<std::uint64_t>(s.rawOffset) + s.rawSize > fileSize) {
      fail(error, "section " + s.name + " reaches past the end of the file");
      return std::nullopt;
    }
    pe.sections.push_back(std::move(s));
  }
  return pe;
}

SetupSectionPlan planSetupSection(const Bytes& runtime, std::uint64_t payloadSize, bool exactEnd) {
  SetupSectionPlan result;
  std::string error;
  auto parsed = readPeLayout(runtime, &error);
  if (!parsed) {
    result.error = "the runtime is not a usable executable: " + error;
    return result;
  }
  PeLayout pe = *parsed;
  if (pe.findSection(kSetupSectionName) >= 0) {
    result.error = "the runtime already has a .setup section (is it an installer?)";
    return result;
  }
  if (pe.sections.size() >= 99) {
    result.error = "the runtime has too many sections";
    return result;
  }
  if (payloadSize == 0) {
    result.error = "the payload is empty";
    return result;
  }
  Bytes image = runtime;

  // A signature cannot survive the change; drop the certificate table (it sits at the file's end).
  if (std::uint32_t dir = directoryOffset(image, pe, kSecurityDirectory); dir != 0) {
    const std::uint32_t offset = readU32(image, dir), size = readU32(image, dir + 4);
    if (size != 0 && static_cast<std::uint64_t>(offset) + size == image.size()) image.resize(offset);
    writeU32(image, dir, 0);
    writeU32(image, dir + 4, 0);
  }

  // Room for one more section entry in front of the first section's data.
  std::uint32_t firstData = pe.sizeOfHeaders;
  for (const PeSection& s : pe.sections)
    if (s.rawSize != 0) firstData = std::min(firstData, s.rawOffset);
  const std::uint32_t tableEnd =
      pe.sectionTableOffset + static_cast<std::uint32_t>(pe.sections.size() + 1) * kSectionEntrySize;
  if (tableEnd > firstData) {
    if (!growHeaders(image, pe, alignUp(tableEnd - firstData, pe.fileAlignment), &error)) {
      result.error = error;
      return result;
    }
  }

  // Virtual placement: behind the highest section and the old image size.
  std::uint64_t virtualEnd = pe.sizeOfImage;
  for (const PeSection& s : pe.sections) {
    const std::uint32_t size = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    virtualEnd = std::max<std::uint64_t>(virtualEnd, static_cast<std::uint64_t>(s.virtualAddress) + size);
  }
  PeSection setup;
  setup.name = kSetupSectionName;
  setup.virtualAddress = alignUp(virtualEnd, pe.sectionAlignment);
  setup.virtualSize = static_cast<std::uint32_t>(payloadSize);
  setup.rawOffset = alignUp(image.size(), pe.fileAlignment);
  setup.rawSize = exactEnd ? static_cast<std::uint32_t>(payloadSize) : alignUp(payloadSize, pe.sectionAlignment);
  setup.characteristics = kSetupCharacteristics;
  const std::uint64_t newImageSize =
      static_cast<std::uint64_t>(setup.virtualAddress) + alignUp(payloadSize, pe.sectionAlignment);
  if (payloadSize > 0x7FFFFFFF || newImageSize > 0x7FFFFFFF ||
      static_cast<std::uint64_t>(setup.rawOffset) + setup.rawSize > 0x7FFFFFFF) {
    result.error = "the installer would be larger than 2 GB";
    return result;
  }

  image.resize(setup.rawOffset, 0);

  writeSectionEntry(image, pe.sectionTableOffset + static_cast<std::uint32_t>(pe.sections.size()) * kSectionEntrySize,
                    setup);
  writeU16(image, pe.peOffset + 6, static_cast<std::uint16_t>(pe.sections.size() + 1));
  writeU32(image, pe.optionalHeaderOffset + 56, static_cast<std::uint32_t>(newImageSize));
  writeU32(image, pe.optionalHeaderOffset + 8, pe.sizeOfInitializedData + setup.rawSize);

  result.ok = true;
  result.sectionRawOffset = setup.rawOffset;
  result.sectionRawSize = setup.rawSize;
  result.head = std::move(image);
  return result;
}

SetupSectionResult addSetupSection(const Bytes& runtime, const Bytes& payload, bool exactEnd) {
  SetupSectionPlan plan = planSetupSection(runtime, payload.size(), exactEnd);
  SetupSectionResult result;
  result.ok = plan.ok;
  result.error = plan.error;
  if (!plan.ok) return result;
  result.image = std::move(plan.head);
  result.image.insert(result.image.end(), payload.begin(), payload.end());
  result.image.resize(static_cast<std::size_t>(plan.sectionRawOffset) + plan.sectionRawSize, 0);
  result.sectionRawOffset = plan.sectionRawOffset;
  result.sectionRawSize = plan.sectionRawSize;
  return result;
}

void ImageChecksumSum::add(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  // The CheckSum field's two words count as zero; a piece that holds a part of it is summed
  // around that part.
  const std::uint64_t skipFrom = checksumOffset_, skipTo = checksumOffset_ + 4;
  if (checksumOffset_ % 2 == 0 && offset < skipTo && offset + size > skipFrom) {
    if (offset < skipFrom) add(offset, data, static_cast<std::size_t>(skipFrom - offset));
    if (offset + size > skipTo) add(skipTo, data + (skipTo - offset), static_cast<std::size_t>(offset + size - skipTo));
    return;
  }
  std::size_t i = 0;
  if (offset % 2 != 0 && size > 0) {  // the high byte of a word begun in the previous piece
    sum_ += static_cast<std::uint64_t>(data[0]) << 8;
    i = 1;
  }
  std::uint64_t words = 0;
  for (; i + 1 < size; i += 2) words += static_cast<std::uint64_t>(data[i]) | (static_cast<std::uint64_t>(data[i + 1]) << 8);
  if (i < size) words += data[i];  // the low byte of a word that the next piece ends
  sum_ += words;
}

std::uint32_t ImageChecksumSum::value(std::uint64_t fileSize) const {
  // Adding the words with the carry folded back in after each one leaves the sum modulo 0xFFFF,
  // written as 0xFFFF rather than 0 once any word was not zero.
  std::uint32_t folded = static_cast<std::uint32_t>(sum_ % 0xFFFF);
  if (folded == 0 && sum_ != 0) folded = 0xFFFF;
  return static_cast<std::uint32_t>(folded + fileSize);
}

std::uint32_t imageChecksum(const Bytes& image, std::uint32_t checksumOffset) {
  ImageChecksumSum sum(checksumOffset);
  sum.add(0, image.data(), image.size());
  return sum.value(image.size());
}

// Call this after the last change to the image, since any later write makes the stored value
// stale. An image that does not parse is left untouched and gives false.
bool updateImageChecksum(Bytes& image) {
  auto pe = readPeLayout(image);
  if (!pe) return false;
  writeU32(image, pe->checksumOffset, imageChecksum(image, pe->checksumOffset));
  return true;
}

}  // namespace rp::builder
