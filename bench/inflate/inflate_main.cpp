// Inflate measurement: how fast zlib and libdeflate decode the blocks of an installer's archive.
// It reads the archive region whole (block by block), then decodes every block a number of times
// with each library on one thread, and prints the decoded megabytes per second of each and
// whether both gave the same bytes. zlib is fed as the runtime feeds it (one stream per block into
// one output buffer); libdeflate decodes a whole block in one call, as it must.
// Usage: bench_inflate <installer> <archive offset> <archive size> [rounds]
#include <windows.h>
#include <zlib.h>

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Block {
  const uint8_t* coded;
  uint32_t size;
};

double seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

uint32_t sum(uint32_t s, const uint8_t* p, size_t n) { return static_cast<uint32_t>(adler32(s, p, static_cast<uInt>(n))); }

// Decodes every block with zlib; returns the decoded bytes and their running checksum.
uint64_t inflateAll(const std::vector<Block>& blocks, std::vector<uint8_t>& out, uint32_t& check) {
  z_stream z{};
  inflateInit(&z);
  uint64_t total = 0;
  check = 1;
  for (const Block& b : blocks) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(b.coded);
    z.avail_in = b.size;
    size_t used = 0;
    int rc;
    do {
      if (used == out.size()) out.resize(out.size() * 2);
      z.next_out = out.data() + used;
      z.avail_out = static_cast<uInt>(out.size() - used);
      rc = inflate(&z, Z_NO_FLUSH);
      used = out.size() - z.avail_out;
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END) std::exit(5);
    total += used;
    check = sum(check, out.data(), used);
  }
  inflateEnd(&z);
  return total;
}

uint64_t deflateLibAll(libdeflate_decompressor* d, const std::vector<Block>& blocks, std::vector<uint8_t>& out,
                       uint32_t& check) {
  uint64_t total = 0;
  check = 1;
  for (const Block& b : blocks) {
    size_t used = 0;
    libdeflate_result rc;
    while ((rc = libdeflate_zlib_decompress(d, b.coded, b.size, out.data(), out.size(), &used)) ==
           LIBDEFLATE_INSUFFICIENT_SPACE)
      out.resize(out.size() * 2);
    if (rc != LIBDEFLATE_SUCCESS) std::exit(6);
    total += used;
    check = sum(check, out.data(), used);
  }
  return total;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const long long offset = _wtoi64(argv[2]);
  const size_t size = static_cast<size_t>(_wtoi64(argv[3]));
  const int rounds = argc > 4 ? _wtoi(argv[4]) : 3;
  HANDLE f = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  std::vector<uint8_t> region(size);
  LARGE_INTEGER at;
  at.QuadPart = offset;
  SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
  for (size_t done = 0; done < size;) {
    DWORD got = 0;
    const DWORD piece = static_cast<DWORD>(size - done < (64u << 20) ? size - done : (64u << 20));
    if (!ReadFile(f, region.data() + done, piece, &got, nullptr) || got == 0) return 3;
    done += got;
  }
  CloseHandle(f);
  std::vector<Block> blocks;
  for (size_t pos = 0; pos + 8 <= size;) {
    uint32_t length;
    std::memcpy(&length, region.data() + pos, 4);
    blocks.push_back({region.data() + pos + 8, length});
    pos += 8ull + length;
  }
  std::vector<uint8_t> out(4u << 20);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  double zlibBest = 1e9, deflateBest = 1e9;
  uint64_t decoded = 0;
  uint32_t zlibCheck = 0, deflateCheck = 0;
  for (int r = 0; r < rounds; ++r) {
    double t0 = seconds();
    decoded = inflateAll(blocks, out, zlibCheck);
    double t1 = seconds();
    deflateLibAll(d, blocks, out, deflateCheck);
    double t2 = seconds();
    zlibBest = t1 - t0 < zlibBest ? t1 - t0 : zlibBest;
    deflateBest = t2 - t1 < deflateBest ? t2 - t1 : deflateBest;
  }
  libdeflate_free_decompressor(d);
  const double mb = static_cast<double>(decoded) / (1 << 20);
  std::printf("blocks %u, coded %.1f MB, decoded %.1f MB, best of %d rounds\n", static_cast<unsigned>(blocks.size()),
              static_cast<double>(size) / (1 << 20), mb, rounds);
  std::printf("zlib       %.3f s  %.1f MB/s\n", zlibBest, mb / zlibBest);
  std::printf("libdeflate %.3f s  %.1f MB/s  (%.2fx zlib's time)\n", deflateBest, mb / deflateBest, deflateBest / zlibBest);
  std::printf("same bytes: %s\n", zlibCheck == deflateCheck ? "yes" : "NO");
  return zlibCheck == deflateCheck ? 0 : 7;
}
