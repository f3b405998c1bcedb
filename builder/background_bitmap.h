#pragma once
// The background picture as the runtime draws it: an uncompressed bitmap (a BMP file, or the packed
// bitmap without the file header). The builder refuses what the runtime would silently not show.
#include <cstdint>
#include <string>
#include <vector>

namespace rp::builder {

// Empty when the runtime can draw the picture; otherwise what is wrong with it, in words for the
// setup author ("is a PNG picture; ...").
std::string backgroundBitmapProblem(const std::vector<std::uint8_t>& file);

}  // namespace rp::builder
