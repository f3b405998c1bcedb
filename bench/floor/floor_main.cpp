// The benchmark floor: the least an installer must do. It reads an installer's archive region
// into memory, inflates its blocks and writes the files they carry, with no checks, no records,
// no log. Usage: bench_floor <installer> <archive offset> <archive size> <compressed 0|1> <folder>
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

std::wstring widen(const char* s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  return w;
}

class FloorWriter {
 public:
  explicit FloorWriter(std::wstring folder) : folder_(std::move(folder)) {}

  // Parses every complete record at the front of `stream` and writes its file.
  void consume(std::vector<uint8_t>& stream) {
    size_t pos = 0;
    while (stream.size() - pos >= 4) {
      uint32_t n = read32(&stream[pos]);
      if (stream.size() - pos - 4 < n) break;
      writeRecord(&stream[pos + 4], n);
      pos += 4 + n;
    }
    stream.erase(stream.begin(), stream.begin() + pos);
  }

 private:
  void writeRecord(const uint8_t* r, uint32_t n) {
    const uint8_t* p = r;
    const char* name = reinterpret_cast<const char*>(p); p += std::strlen(name) + 1;
    int32_t kind = static_cast<int32_t>(read32(p)); p += 4;
    uint32_t flags = read32(p); p += 4;
    p += 4 + 24;                                               // attributes, time stamp
    p += std::strlen(reinterpret_cast<const char*>(p)) + 1;    // info
    if (flags & 3) p += std::strlen(reinterpret_cast<const char*>(p)) + 1;  // icon
    p += std::strlen(reinterpret_cast<const char*>(p)) + 1;    // arguments
    while (p[0] || p[1]) p += 2;                               // destination (UTF-16)
    p += 2;
    p += std::strlen(reinterpret_cast<const char*>(p)) + 1;    // working folder
    if (kind == 11) p += 4;
    size_t size = n - static_cast<size_t>(p - r) - 4;
    std::wstring path = folder_ + L"\\" + widen(name);
    for (auto& c : path) if (c == L'/') c = L'\\';
    makeParents(path);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) std::exit(3);
    DWORD written = 0;
    if (size && !WriteFile(h, p, static_cast<DWORD>(size), &written, nullptr)) std::exit(4);
    CloseHandle(h);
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
  std::unordered_set<std::wstring> made_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) return 2;
  const long long offset = _wtoi64(argv[2]);
  const size_t size = static_cast<size_t>(_wtoi64(argv[3]));
  const bool compressed = argv[4][0] == L'1';
  std::wstring folder = argv[5];
  CreateDirectoryW(folder.c_str(), nullptr);

  HANDLE f = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  std::vector<uint8_t> region(size);
  LARGE_INTEGER at; at.QuadPart = offset;
  SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
  DWORD got = 0;
  if (!ReadFile(f, region.data(), static_cast<DWORD>(size), &got, nullptr) || got != size) return 3;
  CloseHandle(f);

  FloorWriter writer(folder);
  std::vector<uint8_t> stream;
  size_t pos = 0;
  while (pos + 8 <= size) {
    uint32_t length = read32(&region[pos]);
    const uint8_t* coded = &region[pos + 8];
    pos += 8 + length;
    if (!compressed) {
      stream.insert(stream.end(), coded, coded + length);
    } else {
      z_stream z{};
      inflateInit(&z);
      z.next_in = const_cast<Bytef*>(coded);
      z.avail_in = length;
      uint8_t piece[1 << 16];
      int rc;
      do {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        rc = inflate(&z, Z_NO_FLUSH);
        stream.insert(stream.end(), piece, piece + (sizeof piece - z.avail_out));
      } while (rc == Z_OK);
      inflateEnd(&z);
    }
    writer.consume(stream);
  }
  return stream.empty() ? 0 : 5;
}
