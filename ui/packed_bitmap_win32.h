#pragma once
// The background picture: a packed device-independent bitmap (header, colour table, pixels) or a
// BMP file, checked before anything draws it. A picture that does not parse is not drawn.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rp::ui {

struct PackedBitmap {
  std::string bytes;            // header, colour table, pixels (owned, aligned copy)
  std::size_t pixelOffset = 0;  // from the start of the header
  int width = 0, height = 0;    // height as drawn (positive)
  int bitCount = 0;
  int colourCount = 0;          // entries of the colour table
  bool coreHeader = false;      // 12-byte header with 3-byte table entries
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(bytes.data()); }
  const void* pixels() const { return bytes.data() + pixelOffset; }
};

// Parses a packed bitmap; nullopt when it does not parse or its pixels do not fit the buffer.
std::optional<PackedBitmap> parsePackedBitmap(std::string_view packed);
// Parses a BMP file ("BM", 14-byte file header, then the packed bitmap up to the stated size).
std::optional<PackedBitmap> parseBitmapFile(std::string_view file);
// The packed bitmap inside a BMP file's bytes; empty when they are not a BMP file.
std::string packedBitmapOfFile(std::string_view file);

}  // namespace rp::ui
