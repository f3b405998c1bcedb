/*
 * Carries out the byte-level work behind String, and the type naming and failure report behind
 * Array's bound check. Copying assignments and appends, narrow or UTF-16, end in assignBytes or
 * appendBytes, which size the block through resizeBytes and then copy. Lengths count bytes, so the
 * UTF-16 entry points double their unit counts on the way in. Operations that drop leading text or
 * replace narrow text build the result separately and assign it back.
 */
#include "core/lk_core.h"

#include <cxxabi.h>

#include <cstdlib>

#include "core/fatal.h"

namespace rp {
namespace {

// The extra room is at least 2 bytes, which the two closing zero bytes need. 10 gives 12, 100
// gives 140 and 20,000 gives 21,024.
std::int32_t capacityFor(std::int32_t length) {
  if (length < 64) return length + 2;
  if (length < 16384) return length + 40;
  return length + 1024;
}

// Null text counts as length 0 even when a length is given, so assigning it empties the String and
// appending it does nothing.
std::int32_t narrowLength(const char* text, std::int32_t length) {
  if (!text) return 0;
  return length >= 0 ? length : std::int32_t(std::strlen(text));
}

std::int32_t wideUnits(const char16_t* text, std::int32_t length) {
  if (!text) return 0;
  if (length >= 0) return length;
  std::int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

String::String(const String& other) { assign(other); }
String::String(String&& other) noexcept : buffer_(other.buffer_), length_(other.length_), capacity_(other.capacity_) {
  other.buffer_ = nullptr;
  other.length_ = other.capacity_ = 0;
}
String::String(std::string_view narrow) { assignBytes(narrow.data(), std::int32_t(narrow.size())); }
String::String(std::u16string_view wide) { assignBytes(wide.data(), std::int32_t(wide.size() * 2)); }
String::~String() { release(); }

String& String::operator=(const String& other) {
  if (this != &other) assign(other);
  return *this;
}
String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    release();
    buffer_ = other.buffer_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.buffer_ = nullptr;
    other.length_ = other.capacity_ = 0;
  }
  return *this;
}

void String::release() {
  delete[] buffer_;
  buffer_ = nullptr;
  length_ = capacity_ = 0;
}

void String::resizeBytes(std::int32_t newLength) {
  if (newLength <= 0) {
    release();
    return;
  }
  // Keeps the block while the text and its two zero bytes fit and the capacity is at most 1,024
  // above the new length. With capacity 140, 138 bytes still fit, while 139 moves to a block of
  // 179.
  if (newLength > capacity_ - 2 || newLength < capacity_ - 1024) {
    std::int32_t newCapacity = capacityFor(newLength);
    char* fresh = new char[std::size_t(newCapacity)];
    std::int32_t keep = length_ < newLength ? length_ : newLength;
    if (keep > 0) std::memcpy(fresh, buffer_, std::size_t(keep));
    delete[] buffer_;
    buffer_ = fresh;
    capacity_ = newCapacity;
  }
  length_ = newLength;
  buffer_[length_] = 0;
  buffer_[length_ + 1] = 0;
}

void String::setLength(std::int32_t n) {
  std::int32_t old = length_;
  resizeBytes(n);
  // resizeBytes leaves added bytes uninitialised, so they are zeroed here.
  if (n > old && buffer_) std::memset(buffer_ + old, 0, std::size_t(n - old));
}

// Makes room without changing the length. The next resizeBytes applies its own rule: after
// reserve(5000) the capacity is 5,040, and setting a length of 10 then moves to a 12-byte block.
void String::reserve(std::int32_t bytes) {
  if (bytes <= capacity_ - 2) return;
  std::int32_t newCapacity = capacityFor(bytes);
  char* fresh = new char[std::size_t(newCapacity)];
  if (length_ > 0) std::memcpy(fresh, buffer_, std::size_t(length_));
  fresh[length_] = 0;
  fresh[length_ + 1] = 0;
  delete[] buffer_;
  buffer_ = fresh;
  capacity_ = newCapacity;
}

void String::assign(const String& other) {
  if (this == &other) return;
  assignBytes(other.buffer_, other.length_);
}

void String::assignBytes(const void* data, std::int32_t length) {
  if (!data || length <= 0) {
    release();
    return;
  }
  // resizeBytes may delete the block that data points into, so a source within it is copied out
  // first. The copy lies elsewhere, so the second call does not come back here.
  if (buffer_ && data >= static_cast<const void*>(buffer_) && data < static_cast<const void*>(buffer_ + capacity_)) {
    std::string copy(static_cast<const char*>(data), std::size_t(length));  // source inside our own buffer
    assignBytes(copy.data(), length);
    return;
  }
  // With length 0, resizeBytes has no old contents to carry over if it reallocates.
  length_ = 0;
  resizeBytes(length);
  std::memcpy(buffer_, data, std::size_t(length));
}

void String::assignNarrow(const char* text, std::int32_t length) { assignBytes(text, narrowLength(text, length)); }
void String::assignWide(const char16_t* text, std::int32_t length) { assignBytes(text, wideUnits(text, length) * 2); }

void String::appendBytes(const void* data, std::int32_t length) {
  if (!data || length <= 0) return;
  if (buffer_ && data >= static_cast<const void*>(buffer_) && data < static_cast<const void*>(buffer_ + capacity_)) {
    std::string copy(static_cast<const char*>(data), std::size_t(length));
    appendBytes(copy.data(), length);
    return;
  }
  std::int32_t old = length_;
  resizeBytes(old + length);
  std::memcpy(buffer_ + old, data, std::size_t(length));
}

void String::append(char c) { appendBytes(&c, 1); }
void String::append(char16_t c) {
  // Low byte first, the order in which wide() reads units back on Windows: 0x20AC is stored as AC
  // 20.
  unsigned char b[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
  appendBytes(b, 2);
}
void String::appendNarrow(const char* text, std::int32_t length) { appendBytes(text, narrowLength(text, length)); }
void String::appendWide(const char16_t* text, std::int32_t length) { appendBytes(text, wideUnits(text, length) * 2); }
void String::append(const String& other) { appendBytes(other.buffer_, other.length_); }
void String::clear() { release(); }

unsigned char String::byteAt(std::int32_t i) const {
  if (!buffer_ || i < 0 || i >= length_) return 0;
  return static_cast<unsigned char>(buffer_[i]);
}

char16_t String::unitAt(std::int32_t i) const {
  // The lower bound matters for lastUnit(), which asks for index -1 on an empty String.
  if (!buffer_ || i < 0 || i >= length_ / 2) return 0;
  return wide()[i];
}

bool String::stripPrefixIgnoreCase(std::u16string_view prefix) {
  if (!startsWithIgnoreCase(wideView(), prefix)) return false;
  if (prefix.empty()) return true;
  std::u16string rest(wideView().substr(prefix.size()));
  assignWide(rest.data(), std::int32_t(rest.size()));
  return true;
}

bool String::stripFirst(char16_t c) {
  if (wideLength() < 1 || firstUnit() != c) return false;
  std::u16string rest(wideView().substr(1));
  assignWide(rest.data(), std::int32_t(rest.size()));
  return true;
}

bool String::stripLast(char16_t c) {
  if (wideLength() < 1 || lastUnit() != c) return false;
  setLength(length_ - 2);
  return true;
}

bool String::stripEnclosing(char16_t c) {
  // Two units are required so that a single one is not taken as both ends. A text of just the two
  // enclosing units becomes empty.
  if (wideLength() < 2 || firstUnit() != c || lastUnit() != c) return false;
  std::u16string inner(wideView().substr(1, std::size_t(wideLength() - 2)));
  assignWide(inner.data(), std::int32_t(inner.size()));
  return true;
}

void String::replaceUnit(char16_t from, char16_t to) {
  char16_t* p = reinterpret_cast<char16_t*>(buffer_);
  for (std::int32_t i = 0; p && i < wideLength(); ++i)
    if (p[i] == from) p[i] = to;
}

void String::replaceByte(char from, char to) {
  for (std::int32_t i = 0; buffer_ && i < length_; ++i)
    if (buffer_[i] == from) buffer_[i] = to;
}

// Matches are taken from left to right without overlap, and inserted text is not searched again:
// "aaa" with "aa" replaced by "b" gives "ba".
void String::replaceNarrow(std::string_view from, std::string_view to) {
  if (from.empty() || length_ == 0) return;
  std::string text(bytes());
  std::string out;
  std::size_t position = 0;
  for (;;) {
    std::size_t hit = text.find(from, position);
    if (hit == std::string::npos) break;
    out.append(text, position, hit - position);
    out.append(to);
    position = hit + from.size();
  }
  // Since from is not empty, a match would have moved position past 0. Still 0 means nothing was
  // found, and the buffer stays as it is.
  if (position == 0) return;
  out.append(text, position, std::string::npos);
  assignBytes(out.data(), std::int32_t(out.size()));
}

bool String::equalsIgnoreCase(const String& other) const { return rp::equalsIgnoreCase(wideView(), other.wideView()); }

bool String::setFromNarrow(std::string_view narrow, int codePage) {
  std::u16string wide;
  bool ok = narrowToUtf16(narrow, codePage, wide);
  // A conversion that reports success but yields nothing from non-empty input also counts as
  // failure. Empty input succeeds and leaves the String empty.
  if (!ok || (wide.empty() && !narrow.empty())) {
    release();
    return false;
  }
  assignWide(wide.data(), std::int32_t(wide.size()));
  return true;
}

bool String::toNarrow(String& out, int codePage, char defaultChar, bool noBestFit) const {
  std::string narrow;
  if (!utf16ToNarrow(wideView(), codePage, narrow, defaultChar, noBestFit)) {
    out.clear();
    return false;
  }
  out.assignBytes(narrow.data(), std::int32_t(narrow.size()));
  return true;
}

std::string String::toNarrowPath(int codePage) const { return rp::toNarrowPath(wideView(), codePage); }

namespace lk_detail {

std::string typeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return name;
}

// count is one more than the highest index allowed. Array::insert passes its count plus 1, since
// inserting at the end is valid: with 3 elements the message gives max_index = 3.
void boundCheckFailed(const std::type_info& container, std::int32_t index, std::int32_t count) {
  fatalErrorf("Vector<%s>[%d]\r\nmax_index = %d", typeName(container).c_str(), int(index), int(count - 1));
}

}  // namespace lk_detail
}  // namespace rp
