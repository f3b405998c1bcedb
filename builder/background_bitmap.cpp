#include "builder/background_bitmap.h"

#include <cstring>

namespace rp::builder {
namespace {

constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::size_t kFileHeader = 14;

std::uint32_t u32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool startsWith(const std::vector<std::uint8_t>& b, const char* magic, std::size_t n) {
  return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

}  // namespace

std::string backgroundBitmapProblem(const std::vector<std::uint8_t>& file) {
  const std::string drawable = "; the background draws uncompressed BMP pictures only";
  if (startsWith(file, "\x89PNG", 4)) return "is a PNG picture" + drawable;
  if (startsWith(file, "\xFF\xD8\xFF", 3)) return "is a JPEG picture" + drawable;
  if (startsWith(file, "GIF8", 4)) return "is a GIF picture" + drawable;
  std::size_t at = 0, end = file.size();
  if (startsWith(file, "BM", 2) && file.size() > kFileHeader) {
    at = kFileHeader;
    const std::uint32_t stated = u32(file.data() + 2);
    if (stated > kFileHeader && stated < end) end = stated;
  }
  const std::uint8_t* p = file.data() + at;
  const std::size_t size = end - at;
  if (size <= 12) return "is too short to be a picture" + drawable;
  const std::uint32_t header = u32(p);
  std::uint64_t width = 0, rows = 0;
  unsigned bits = 0;
  std::uint32_t compression = kUncompressed;
  std::uint64_t tableBytes = 0;
  if (header == 12) {
    width = u16(p + 4);
    rows = u16(p + 6);
    bits = u16(p + 10);
    if (bits <= 15) tableBytes = (std::uint64_t(1) << bits) * 3;
  } else if ((header == 40 || header == 124) && size >= header) {
    width = static_cast<std::int32_t>(u32(p + 4)) > 0 ? u32(p + 4) : 0;
    const auto height = static_cast<std::int32_t>(u32(p + 8));
    rows = height < 0 ? std::uint64_t(-static_cast<std::int64_t>(height)) : std::uint64_t(height);
    bits = u16(p + 14);
    compression = u32(p + 16);
    const std::uint32_t used = u32(p + 32);
    tableBytes = (used ? used : bits < 16 ? std::uint64_t(1) << bits : 0) * 4;
    if (compression == kBitFields && header == 40) tableBytes += 12;  // the masks behind the short header
  } else {
    return "is not a BMP picture" + drawable;
  }
  if (compression != kUncompressed && !(compression == kBitFields && (bits == 16 || bits == 32)))
    return "is a compressed bitmap" + drawable;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return "has " + std::to_string(bits) + " bits a pixel" + drawable;
  if (width == 0 || rows == 0) return "has no pixels";
  // Header, colour table and pixel rows: a picture cut short shows nothing.
  const std::uint64_t stride = (width * bits + 31) / 32 * 4;
  const std::uint64_t needed = header + tableBytes + stride * rows;
  if (needed > size) return "is cut short (it needs " + std::to_string(needed) + " bytes, has " + std::to_string(size) + ")";
  return {};
}

}  // namespace rp::builder
