/*
 * Default string, peek, look-back and formatting helpers, built entirely on the virtual primitives
 * an implementation supplies (readUpTo, readExact, seekRelative, tell, size, write). Reads
 * overshoot and then seek back, so the underlying data must be seekable. No state is kept here;
 * the stream position carries everything between calls.
 */
#include "core/stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rp {

bool Reader::readNarrowString(std::string& out) {
  out.clear();
  char chunk[512];
  bool any = false;
  for (;;) {
    std::int32_t got = readUpTo(chunk, sizeof chunk);
    if (got <= 0) return any;
    any = true;
    const void* zero = std::memchr(chunk, 0, std::size_t(got));
    if (zero) {
      std::int32_t used = std::int32_t(static_cast<const char*>(zero) - chunk);
      out.append(chunk, std::size_t(used));
      // Lands just past the terminator: with 512 bytes read and the zero at index 9, this seeks 10
      // - 512 = -502.
      seekRelative(std::int64_t(used) + 1 - got);
      return true;
    }
    out.append(chunk, std::size_t(got));
  }
}

bool Reader::readWideString(std::u16string& out) {
  out.clear();
  unsigned char chunk[1024];
  bool any = false;
  for (;;) {
    std::int32_t got = readUpTo(chunk, sizeof chunk);
    if (got <= 0) return any;
    any = true;
    std::int32_t units = got / 2;
    for (std::int32_t i = 0; i < units; ++i) {
      // Assembled low byte first, so the result doesn't depend on host byte order.
      char16_t u = char16_t(chunk[2 * i] | (chunk[2 * i + 1] << 8));
      if (u == 0) {
        seekRelative(std::int64_t(2 * i + 2) - got);
        return true;
      }
      out += u;
    }
    if (got % 2) {  // odd trailing byte: leave it for the next read
      seekRelative(-1);
      // A lone last byte would be reread forever, so stop here.
      if (got == 1) return any;
    }
  }
}

bool Reader::peekByte(std::uint8_t& out) {
  if (!readExact(&out, 1)) return false;
  seekRelative(-1);
  return true;
}

bool Reader::peekUnit(char16_t& out) {
  unsigned char b[2];
  if (!readExact(b, 2)) return false;
  seekRelative(-2);
  out = char16_t(b[0] | (b[1] << 8));
  return true;
}

int Reader::peekByte() {
  std::uint8_t b;
  return peekByte(b) ? b : -1;
}

int Reader::peekUnit() {
  char16_t u;
  return peekUnit(u) ? u : -1;
}

// Stepping back one and reading one leaves the position where it started.
int Reader::byteBefore() {
  if (tell() < 1 || !seekRelative(-1)) return -1;
  std::uint8_t b;
  if (!readExact(&b, 1)) return -1;
  return b;
}

int Reader::unitBefore() {
  if (tell() < 2 || !seekRelative(-2)) return -1;
  unsigned char b[2];
  if (!readExact(b, 2)) return -1;
  return b[0] | (b[1] << 8);
}

bool Reader::positionInside() {
  std::int64_t position = tell();
  // A failed tell() or size() gives -1, which makes this false.
  return position >= 0 && position < size();
}

bool Writer::writeFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass consumes its argument list, so the second pass needs its own.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    va_end(args);
    return false;
  }
  std::vector<char> buffer(std::size_t(n) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  // n excludes the terminator that vsnprintf stored, so it isn't written.
  return write(buffer.data(), n);
}

}  // namespace rp
