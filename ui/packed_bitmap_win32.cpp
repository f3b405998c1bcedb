/*
 * Accepts packed bitmaps with a 12, 40 or 124 byte header and rewrites them into one layout: a
 * 40-byte header, colour masks if needed, a table of 4-byte entries and the pixels. All sizes are
 * worked out in 64 bits and compared with the buffer before anything is copied. The two functions
 * for BMP files strip the 14-byte file header; parseBitmapFile then hands the rest to the same
 * parser.
 */
#include "ui/packed_bitmap_win32.h"

#include <cstring>

namespace rp::ui {

namespace {

// Copies the bytes because the offset may not be aligned for a direct read. The caller must have
// checked that four bytes exist there.
std::uint32_t u32(std::string_view b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint16_t u16(std::string_view b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

bool knownBitCount(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

std::optional<PackedBitmap> parsePackedBitmap(std::string_view packed) {
  // Guarantees that the fields of the 12-byte header can be read; the longer headers are checked
  // against the buffer before their fields are.
  if (packed.size() <= 12) return std::nullopt;
  const std::uint32_t headerSize = u32(packed, 0);
  std::int64_t width = 0, height = 0;
  int bits = 0;
  std::uint32_t compression = BI_RGB;
  std::uint64_t tableEntries = 0;
  std::size_t entrySize = 4;
  std::size_t masks = 0;  // bytes of colour masks between the header and the table
  if (headerSize == 12) {
    width = u16(packed, 4);
    height = u16(packed, 6);
    bits = u16(packed, 10);
    entrySize = 3;
    // The limit keeps the shift in range: 8 bits give 256 entries, 24 bits give no table. Odd
    // depths such as 5 are turned away further down.
    if (bits <= 15) tableEntries = std::uint64_t(1) << bits;
  } else if ((headerSize == 40 || headerSize == 124) && packed.size() >= headerSize) {
    width = static_cast<std::int32_t>(u32(packed, 4));
    height = static_cast<std::int32_t>(u32(packed, 8));
    bits = u16(packed, 14);
    compression = u32(packed, 16);
    const std::uint32_t used = u32(packed, 32);
    // A zero count means the full table, so 4 bits give 16 entries. Deeper formats may state a
    // table too, and it must be counted to find the pixels.
    tableEntries = used ? used : (bits < 16 ? std::uint64_t(1) << bits : 0);
    // A version-5 header carries its masks inside; the short header has them behind it.
    if (compression == BI_BITFIELDS && headerSize == 40) masks = 12;
  } else {
    return std::nullopt;
  }
  // Compressed pixel formats carry no size we could check; they are not drawn.
  if (compression != BI_RGB && compression != BI_BITFIELDS) return std::nullopt;
  if (compression == BI_BITFIELDS && bits != 16 && bits != 32) return std::nullopt;
  // A negative height means rows stored from the top down. INT32_MIN is refused because its
  // magnitude does not fit the positive height handed out.
  if (!knownBitCount(bits) || width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  if (tableEntries > 65536) return std::nullopt;
  const std::int64_t rows = height < 0 ? -height : height;
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes.
  const std::uint64_t stride = ((std::uint64_t(width) * bits + 31) / 32) * 4;
  // Cannot wrap: the largest row, 8589934588 bytes, times 2147483647 rows still fits in 64
  // unsigned bits.
  const std::uint64_t pixelBytes = stride * std::uint64_t(rows);
  const std::uint64_t tableBytes = tableEntries * entrySize;
  const std::uint64_t pixelStart = std::uint64_t(headerSize) + masks + tableBytes;
  // The start is tested first, so the subtraction cannot go below zero.
  if (pixelStart > packed.size() || pixelBytes > packed.size() - pixelStart) return std::nullopt;

  // Normalised copy: a 40-byte header, the masks (bit fields), the table in 4-byte entries, pixels.
  PackedBitmap out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(rows);
  out.bitCount = bits;
  out.colourCount = static_cast<int>(tableEntries);
  out.coreHeader = headerSize == 12;
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = static_cast<LONG>(width);
  // Keeps its sign, unlike out.height, so that drawing still knows a top-down bitmap.
  header.biHeight = static_cast<LONG>(height);
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bits);
  header.biCompression = compression;
  header.biClrUsed = static_cast<DWORD>(tableEntries);
  // Differs from the input's count for a 124-byte header: its masks lie inside, at offset 40, and
  // move behind the new short header.
  const std::size_t outMasks = compression == BI_BITFIELDS ? 12 : 0;
  // The zero fill supplies the fourth byte of table entries that came with three.
  out.bytes.assign(sizeof header + outMasks + tableEntries * 4 + pixelBytes, '\0');
  std::memcpy(out.bytes.data(), &header, sizeof header);
  char* at = out.bytes.data() + sizeof header;
  if (outMasks) std::memcpy(at, packed.data() + 40, 12);  // behind a short header, or inside a long one
  at += outMasks;
  for (std::uint64_t i = 0; i < tableEntries; ++i, at += 4)
    std::memcpy(at, packed.data() + headerSize + masks + i * entrySize, entrySize);
  std::memcpy(at, packed.data() + pixelStart, pixelBytes);
  // For 8 bits with a full table this is 40 + 0 + 256 * 4 = 1064.
  out.pixelOffset = sizeof header + outMasks + tableEntries * 4;
  return out;
}

std::string packedBitmapOfFile(std::string_view file) {
  if (file.size() < 14 || file[0] != 'B' || file[1] != 'M') return {};
  std::uint64_t stated = u32(file, 2);
  // An impossible stated size is replaced by the real one; a smaller valid size cuts off trailing
  // bytes.
  if (stated < 14 || stated > file.size()) stated = file.size();
  return std::string(file.substr(14, static_cast<std::size_t>(stated - 14)));
}

std::optional<PackedBitmap> parseBitmapFile(std::string_view file) {
  const std::string packed = packedBitmapOfFile(file);
  // Empty both for bytes that are not a BMP file and for a file header with nothing behind it.
  if (packed.empty()) return std::nullopt;
  return parsePackedBitmap(packed);
}

}  // namespace rp::ui
