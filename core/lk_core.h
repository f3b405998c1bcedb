#pragma once
// The core library's own containers: String (byte buffer holding narrow or UTF-16 text), Array
// (growable array with a free gap at its front) and List (hash map of Bucket entries).
//
// Modules exchange standard containers; these types serve the places whose growth, hashing and
// bound-check behaviour matters (payload buffers, keyed tables of the records).
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/checksum.h"
#include "core/text.h"

namespace rp {

// ---- String -----------------------------------------------------------------------------------
// Length and capacity are in bytes. A non-empty buffer is always followed by two zero bytes, so it
// reads as a terminated narrow or UTF-16 string. An empty String has no buffer; every accessor
// treats that as the empty text. Capacity: a change that needs more than capacity - 2 bytes, or
// leaves the length more than 1,024 bytes below the capacity, reallocates to length + 2 (below 64),
// length + 40 (below 16,384) or length + 1,024. Allocation failure raises std::bad_alloc.
class String {
 public:
  String() = default;
  String(const String& other);
  String(String&& other) noexcept;
  explicit String(std::string_view narrow);
  explicit String(std::u16string_view wide);
  ~String();
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;

  // Assign / append. A negative length means "up to the terminator".
  void assign(const String& other);
  void assignNarrow(const char* text, std::int32_t length = -1);
  void assignWide(const char16_t* text, std::int32_t length = -1);
  void assignBytes(const void* data, std::int32_t length);
  void append(char c);
  void append(char16_t c);
  void appendNarrow(const char* text, std::int32_t length = -1);
  void appendNarrow(std::string_view text) { appendNarrow(text.data(), std::int32_t(text.size())); }
  void appendWide(const char16_t* text, std::int32_t length = -1);
  void appendWide(std::u16string_view text) { appendWide(text.data(), std::int32_t(text.size())); }
  void append(const String& other);
  void appendBytes(const void* data, std::int32_t length);
  void clear();

  // Keeps the contents up to n bytes and writes the two zero bytes at n; n <= 0 empties.
  void setLength(std::int32_t n);
  void reserve(std::int32_t bytes);

  std::int32_t length() const { return length_; }      // bytes
  std::int32_t wideLength() const { return length_ / 2; }  // UTF-16 units
  std::int32_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }
  bool hasBuffer() const { return buffer_ != nullptr; }

  const char* narrow() const { return buffer_ ? buffer_ : ""; }
  const char16_t* wide() const { return buffer_ ? reinterpret_cast<const char16_t*>(buffer_) : u""; }
  char* data() { return buffer_; }
  std::string_view bytes() const { return {narrow(), std::size_t(length_)}; }
  std::u16string_view wideView() const { return {wide(), std::size_t(length_ / 2)}; }
  std::string toNarrowString() const { return std::string(bytes()); }
  std::u16string toU16() const { return std::u16string(wideView()); }

  // Out of range: 0.
  unsigned char byteAt(std::int32_t i) const;
  char16_t unitAt(std::int32_t i) const;
  char16_t firstUnit() const { return unitAt(0); }
  char16_t lastUnit() const { return unitAt(wideLength() - 1); }

  // UTF-16 prefix operations, each reporting whether it matched.
  bool stripPrefixIgnoreCase(std::u16string_view prefix);
  bool stripFirst(char16_t c);
  bool stripLast(char16_t c);
  bool stripEnclosing(char16_t c);  // first and last both c (and at least two units)

  void replaceUnit(char16_t from, char16_t to);  // UTF-16 text
  void replaceByte(char from, char to);          // narrow text
  void replaceNarrow(std::string_view from, std::string_view to);

  bool equalsIgnoreCase(const String& other) const;  // UTF-16 text
  bool operator==(const String& other) const { return bytes() == other.bytes(); }
  bool operator!=(const String& other) const { return !(*this == other); }

  // Conversions; failure leaves the destination empty and returns false.
  bool setFromNarrow(std::string_view narrow, int codePage);  // this becomes UTF-16
  bool toNarrow(String& out, int codePage, char defaultChar = '?', bool noBestFit = false) const;
  std::string toNarrowPath(int codePage = kAnsiCodePage) const;  // of UTF-16 contents

 private:
  void resizeBytes(std::int32_t newLength);  // applies the capacity rule; contents kept
  void release();

  char* buffer_ = nullptr;
  std::int32_t length_ = 0;
  std::int32_t capacity_ = 0;
};

// ---- Array ------------------------------------------------------------------------------------
namespace lk_detail {
// Capacity for a required count n: 6 when 3n < 14; n + 2,048 when (3n / 2) x 4 bytes exceed
// 8,192; otherwise 3n / 2.
inline std::int32_t arrayGrowth(std::int32_t n) {
  if (3 * n < 14) return 6;
  if ((3 * n / 2) * 4 > 8192) return n + 2048;
  return 3 * n / 2;
}
std::string typeName(const std::type_info& type);
[[noreturn]] void boundCheckFailed(const std::type_info& container, std::int32_t index, std::int32_t count);
}  // namespace lk_detail

// Elements occupy slots first .. first + count - 1. An Array of class objects stores pointers to
// elements it owns; an Array of plain values stores the values. Indexing outside 0 .. count - 1 is
// fatal: "Vector<%s>[%d]\r\nmax_index = %d".
template <typename T>
class Array {
  static constexpr bool kBoxed = std::is_class_v<T>;
  using Slot = std::conditional_t<kBoxed, T*, T>;

 public:
  Array() = default;
  Array(const Array& other) { for (std::int32_t i = 0; i < other.count(); ++i) append(other[i]); }
  Array& operator=(const Array& other) {
    if (this != &other) {
      clear();
      for (std::int32_t i = 0; i < other.count(); ++i) append(other[i]);
    }
    return *this;
  }
  virtual ~Array() { clear(); }

  virtual std::int32_t count() const { return count_; }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t firstSlot() const { return first_; }

  virtual T& operator[](std::int32_t i) {
    check(i);
    return element(first_ + i);
  }
  virtual const T& operator[](std::int32_t i) const {
    check(i);
    return const_cast<Array*>(this)->element(first_ + i);
  }
  T& at(std::int32_t i) { return (*this)[i]; }

  // Appends a default element and returns it.
  virtual T& append() { return insertSlot(count_, T()); }
  virtual T& append(const T& value) { return insertSlot(count_, value); }
  virtual T& insert(std::int32_t index, const T& value) {
    if (index < 0 || index > count_) lk_detail::boundCheckFailed(typeid(*this), index, count_ + 1);
    return insertSlot(index, value);
  }
  // Removes n elements from index (clipped to the elements there).
  virtual void removeRange(std::int32_t index, std::int32_t n) {
    if (index < 0 || index >= count_ || n <= 0) return;
    if (n > count_ - index) n = count_ - index;
    for (std::int32_t i = 0; i < n; ++i) destroySlot(first_ + index + i);
    if (index < count_ - index - n) {  // front side is shorter: move it right
      std::memmove(static_cast<void*>(slots_ + first_ + n), slots_ + first_, sizeof(Slot) * std::size_t(index));
      first_ += n;
    } else {
      std::memmove(static_cast<void*>(slots_ + first_ + index), slots_ + first_ + index + n,
                   sizeof(Slot) * std::size_t(count_ - index - n));
    }
    count_ -= n;
  }
  void remove(std::int32_t index) { removeRange(index, 1); }
  // Grows with default elements or shrinks; a much smaller count moves to a smaller block.
  virtual void resize(std::int32_t n) {
    if (n < 0) n = 0;
    if (n < count_) {
      removeRange(n, count_ - n);
      std::int32_t target = lk_detail::arrayGrowth(n);
      if ((std::int64_t(capacity_) - target) * 4 > 8191) reallocate(target, (target - n) / 4);
      return;
    }
    while (count_ < n) append();
  }
  virtual void clear() {
    for (std::int32_t i = 0; i < count_; ++i) destroySlot(first_ + i);
    ::operator delete(slots_);
    slots_ = nullptr;
    count_ = first_ = capacity_ = 0;
  }
  template <typename Less>
  void sort(Less less) {  // insertion sort on the slots: stable, no allocation
    for (std::int32_t i = 1; i < count_; ++i) {
      Slot moving = slots_[first_ + i];
      std::int32_t j = i;
      while (j > 0 && less(value(moving), value(slots_[first_ + j - 1]))) {
        slots_[first_ + j] = slots_[first_ + j - 1];
        --j;
      }
      slots_[first_ + j] = moving;
    }
  }

 private:
  static T& value(Slot& s) {
    if constexpr (kBoxed) return *s; else return s;
  }
  T& element(std::int32_t slot) { return value(slots_[slot]); }
  void check(std::int32_t i) const {
    if (i < 0 || i >= count_) lk_detail::boundCheckFailed(typeid(*this), i, count_);
  }
  void destroySlot(std::int32_t slot) {
    if constexpr (kBoxed) delete slots_[slot];
  }
  static Slot makeSlot(const T& v) {
    if constexpr (kBoxed) return new T(v); else return v;
  }
  void reallocate(std::int32_t newCapacity, std::int32_t newFirst) {
    Slot* fresh = static_cast<Slot*>(::operator new(sizeof(Slot) * std::size_t(newCapacity)));
    if (count_) std::memcpy(static_cast<void*>(fresh + newFirst), slots_ + first_, sizeof(Slot) * std::size_t(count_));
    ::operator delete(slots_);
    slots_ = fresh;
    first_ = newFirst;
    capacity_ = newCapacity;
  }
  T& insertSlot(std::int32_t index, const T& v) {
    Slot made = makeSlot(v);
    if (!slots_) {
      std::int32_t cap = lk_detail::arrayGrowth(1);
      reallocate(cap, (cap - 1) / 4);
    } else if (first_ == 0 && first_ + count_ == capacity_) {
      reallocate(lk_detail::arrayGrowth(count_ + 1), first_);  // enlarged in place at the back
    }
    bool frontFree = first_ > 0;
    bool backFree = first_ + count_ < capacity_;
    bool useFront;
    if (index == count_ && backFree) useFront = false;  // append
    else if (index == 0 && frontFree) useFront = true;
    else useFront = frontFree && (!backFree || index < count_ - index);  // move the shorter side
    if (useFront) {
      std::memmove(static_cast<void*>(slots_ + first_ - 1), slots_ + first_, sizeof(Slot) * std::size_t(index));
      --first_;
    } else {
      std::memmove(static_cast<void*>(slots_ + first_ + index + 1), slots_ + first_ + index,
                   sizeof(Slot) * std::size_t(count_ - index));
    }
    slots_[first_ + index] = made;
    ++count_;
    return element(first_ + index);
  }

  std::int32_t count_ = 0;
  Slot* slots_ = nullptr;
  std::int32_t first_ = 0;
  std::int32_t capacity_ = 0;
};

// ---- List -------------------------------------------------------------------------------------
template <typename V, typename K>
struct Bucket {
  V value{};
  K key{};
  Bucket* nextInSlot = nullptr;
  Bucket* previous = nullptr;  // toward the head (newer)
  Bucket* next = nullptr;      // toward the tail (older)
};

// Hash of a key: integers and pointers hash to their value, String keys to the payload checksum.
inline std::uint32_t listHash(const String& key) { return payloadChecksum(key.narrow(), std::size_t(key.length())); }
template <typename K>
std::uint32_t listHash(const K& key) {
  if constexpr (std::is_pointer_v<K>) return std::uint32_t(reinterpret_cast<std::uintptr_t>(key));
  else return std::uint32_t(key);
}

template <typename B>
class List;

// Hash map of Bucket<V, K> entries. Slot count for n expected entries: (n + 1) x 1.25, truncated.
// Keys compare exactly. New entries go to the head of the entry list: a walk from the head meets the
// newest entry first, a walk from the tail meets them in insertion order.
template <typename V, typename K>
class List<Bucket<V, K>> {
 public:
  using Entry = Bucket<V, K>;

  explicit List(std::int32_t expectedEntries = 16) {
    slotCount_ = std::int32_t((expectedEntries + 1) * 1.25);
    if (slotCount_ < 1) slotCount_ = 1;
    slots_.resize(slotCount_);
  }
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  virtual ~List() { clear(); }

  std::int32_t count() const { return count_; }
  std::int32_t slotCount() const { return slotCount_; }
  Entry* head() const { return head_; }
  Entry* tail() const { return tail_; }

  Entry* find(const K& key) const {
    for (Entry* e = slots_[slotOf(key)]; e; e = e->nextInSlot)
      if (e->key == key) return e;
    return nullptr;
  }
  V* findValue(const K& key) const {
    Entry* e = find(key);
    return e ? &e->value : nullptr;
  }
  // Adds an entry with a default value when the key is absent.
  Entry& findOrAdd(const K& key, bool* added = nullptr) {
    std::int32_t slot = slotOf(key);
    for (Entry* e = slots_[slot]; e; e = e->nextInSlot)
      if (e->key == key) {
        if (added) *added = false;
        return *e;
      }
    Entry* e = new Entry;
    e->key = key;
    e->nextInSlot = slots_[slot];
    slots_[slot] = e;
    e->next = head_;
    if (head_) head_->previous = e;
    head_ = e;
    if (!tail_) tail_ = e;
    ++count_;
    if (added) *added = true;
    return *e;
  }
  V& operator[](const K& key) { return findOrAdd(key).value; }
  bool remove(const K& key) {
    std::int32_t slot = slotOf(key);
    Entry** link = &slots_[slot];
    for (Entry* e = *link; e; link = &e->nextInSlot, e = e->nextInSlot) {
      if (!(e->key == key)) continue;
      *link = e->nextInSlot;
      if (e->previous) e->previous->next = e->next; else head_ = e->next;
      if (e->next) e->next->previous = e->previous; else tail_ = e->previous;
      delete e;
      --count_;
      return true;
    }
    return false;
  }
  void clear() {
    for (Entry* e = head_; e;) {
      Entry* next = e->next;
      delete e;
      e = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
    for (std::int32_t i = 0; i < slotCount_; ++i) slots_[i] = nullptr;
  }

 private:
  std::int32_t slotOf(const K& key) const { return std::int32_t(listHash(key) % std::uint32_t(slotCount_)); }

  std::int32_t count_ = 0;
  Array<Entry*> slots_;
  std::int32_t slotCount_ = 0;
  Entry* head_ = nullptr;
  Entry* tail_ = nullptr;
};

}  // namespace rp
