// The benchmark floor: the least an installer must do. It reads an installer's archive region in
// one sequential pass (block by block into one reused buffer), inflates each block into one reused
// buffer, and writes the files the records carry with CreateFile/WriteFile/CloseHandle as their
// bytes arrive: no checks, no records, no log, no container that grows per record.
// Usage: bench_floor <installer> <archive offset> <archive size> <compressed 0|1> <folder>
#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

uint32_t read32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }

// The end of a NUL-terminated text within [p, end), or nullptr.
const uint8_t* textEnd(const uint8_t* p, const uint8_t* end) {
  const void* zero = p < end ? std::memchr(p, 0, static_cast<size_t>(end - p)) : nullptr;
  return zero ? static_cast<const uint8_t*>(zero) + 1 : nullptr;
}

class FloorWriter {
 public:
  explicit FloorWriter(std::wstring folder) : folder_(std::move(folder)) { head_.reserve(1 << 16); }

  // Takes the next decoded bytes of the record stream.
  void feed(const uint8_t* p, size_t n) {
    while (n > 0) {
      if (state_ == State::Head) {
        size_t used = 0;
        if (head_.empty() && (used = parseHead(p, n)) != 0) {
          p += used;
          n -= used;
          continue;
        }
        // A head that runs on into the next block: gathered in the one reused buffer.
        const size_t before = head_.size();
        const size_t take = n < 4096 ? n : 4096;
        head_.insert(head_.end(), p, p + take);
        used = parseHead(head_.data(), head_.size());
        if (used == 0) {
          p += take;
          n -= take;
          continue;
        }
        p += used - before;
        n -= used - before;
        head_.clear();
        continue;
      }
      const size_t take = static_cast<size_t>(left_ < n ? left_ : n);
      if (state_ == State::Data && take > 0) {
        DWORD written = 0;
        if (!WriteFile(file_, p, static_cast<DWORD>(take), &written, nullptr)) std::exit(4);
      }
      p += take;
      n -= take;
      left_ -= take;
      if (left_ == 0) finishPart();
    }
  }
  bool idle() const { return state_ == State::Head && head_.empty(); }

 private:
  enum class State { Head, Data, Trail };

  // Parses a record's length prefix and fields up to its data; returns the bytes they take, 0
  // while they are not all there. Opens the record's file.
  size_t parseHead(const uint8_t* r, size_t n) {
    const uint8_t* end = r + n;
    if (n < 4) return 0;
    const uint32_t length = read32(r);
    const uint8_t* p = r + 4;
    const uint8_t* name = p;
    if (!(p = textEnd(p, end))) return 0;
    if (end - p < 36) return 0;
    const int32_t kind = static_cast<int32_t>(read32(p));
    const uint32_t flags = read32(p + 4);
    p += 36;                                             // kind, flags, attributes, time stamp
    if (!(p = textEnd(p, end))) return 0;                // info
    if ((flags & 3) && !(p = textEnd(p, end))) return 0;  // icon
    if (!(p = textEnd(p, end))) return 0;                // arguments
    for (;;) {                                           // destination (UTF-16)
      if (end - p < 2) return 0;
      const bool last = p[0] == 0 && p[1] == 0;
      p += 2;
      if (last) break;
    }
    if (!(p = textEnd(p, end))) return 0;                // working folder
    if (kind == 11) {
      if (end - p < 4) return 0;
      p += 4;
    }
    const size_t fields = static_cast<size_t>(p - r) - 4;
    open(reinterpret_cast<const char*>(name));
    left_ = length - fields - 4;
    trail_ = 4;
    state_ = State::Data;
    if (left_ == 0) finishPart();
    return static_cast<size_t>(p - r);
  }

  void finishPart() {
    if (state_ == State::Data) {
      CloseHandle(file_);
      state_ = State::Trail;
      left_ = trail_;
      return;
    }
    state_ = State::Head;
  }

  void open(const char* name) {
    path_.assign(folder_);
    path_ += L'\\';
    const size_t at = path_.size();
    const int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    path_.resize(at + (n > 0 ? n - 1 : 0));
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, name, -1, path_.data() + at, n);
    for (size_t i = at; i < path_.size(); ++i)
      if (path_[i] == L'/') path_[i] = L'\\';
    makeParents(path_);
    file_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) std::exit(3);
  }

  void makeParents(const std::wstring& path) {
    size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut <= folder_.size()) return;
    std::wstring dir = path.substr(0, cut);
    if (made_.count(dir)) return;
    makeParents(dir);
    CreateDirectoryW(dir.c_str(), nullptr);
    made_.insert(dir);
  }

  std::wstring folder_;
  std::wstring path_;
  std::unordered_set<std::wstring> made_;  // one entry per folder
  std::vector<uint8_t> head_;
  State state_ = State::Head;
  uint64_t left_ = 0;
  uint64_t trail_ = 0;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) return 2;
  const long long offset = _wtoi64(argv[2]);
  const unsigned long long size = static_cast<unsigned long long>(_wtoi64(argv[3]));
  const bool compressed = argv[4][0] == L'1';
  std::wstring folder = argv[5];
  CreateDirectoryW(folder.c_str(), nullptr);

  HANDLE f = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  LARGE_INTEGER at;
  at.QuadPart = offset;
  SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
  auto readExact = [f](void* to, DWORD n) {
    DWORD got = 0;
    return n == 0 || (ReadFile(f, to, n, &got, nullptr) && got == n);
  };

  FloorWriter writer(folder);
  std::vector<uint8_t> coded(1 << 20);
  std::vector<uint8_t> plain(1 << 20);
  z_stream z{};
  inflateInit(&z);
  unsigned long long pos = 0;
  while (pos + 8 <= size) {
    uint8_t head[8];
    if (!readExact(head, 8)) return 3;
    const uint32_t length = read32(head);
    if (coded.size() < length) coded.resize(length);
    if (!readExact(coded.data(), length)) return 3;
    pos += 8ull + length;
    if (!compressed) {
      writer.feed(coded.data(), length);
      continue;
    }
    inflateReset(&z);
    z.next_in = coded.data();
    z.avail_in = length;
    int rc;
    do {
      z.next_out = plain.data();
      z.avail_out = static_cast<uInt>(plain.size());
      rc = inflate(&z, Z_NO_FLUSH);
      writer.feed(plain.data(), plain.size() - z.avail_out);
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END) return 5;
  }
  inflateEnd(&z);
  CloseHandle(f);
  return writer.idle() ? 0 : 5;
}
