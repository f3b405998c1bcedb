#pragma once
// Reader and writer interfaces of the core library (File implements both).
#include <cstdint>
#include <string>
#include <string_view>

namespace rp {

class Reader {
 public:
  virtual ~Reader() = default;

  // Reads exactly n bytes; false (with the reason in the implementation's error text) otherwise.
  // n == 0 succeeds.
  virtual bool readExact(void* buffer, std::int32_t n) = 0;
  // Reads up to n bytes; returns the count read (0 at the end or on failure).
  virtual std::int32_t readUpTo(void* buffer, std::int32_t n) = 0;
  // Zero-terminated strings: read in chunks of 512 bytes (narrow) or 1024 bytes (UTF-16), append up
  // to the terminator and step back over what was read past it. At the end of the data without a
  // terminator they return what they collected. False only when nothing could be read at all.
  virtual bool readNarrowString(std::string& out);
  virtual bool readWideString(std::u16string& out);
  // Peeks: read, then step back. The int forms return -1 when nothing is there.
  virtual bool peekByte(std::uint8_t& out);
  virtual bool peekUnit(char16_t& out);
  virtual int peekByte();
  virtual int peekUnit();
  // The byte / 16-bit unit before the current position (steps back, reads it); -1 when none.
  virtual int byteBefore();
  virtual int unitBefore();
  virtual bool seekRelative(std::int64_t delta) = 0;
  virtual std::int64_t tell() = 0;  // -1 on failure
  virtual bool seekAbsolute(std::int64_t position) = 0;
  virtual bool seekFromEnd(std::int64_t delta) = 0;
  virtual std::int64_t size() = 0;  // -1 on failure
  // True when 0 <= position < size.
  virtual bool positionInside();
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes n bytes; n == 0 succeeds and writes nothing.
  virtual bool write(const void* data, std::int32_t n) = 0;
  bool write(std::string_view bytes) { return write(bytes.data(), std::int32_t(bytes.size())); }
  bool write(std::u16string_view text) { return write(text.data(), std::int32_t(text.size() * 2)); }
  // printf-style narrow text.
  bool writeFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace rp
