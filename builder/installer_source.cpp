/*
 * Gives the inspection random access to an installer on disk, to a region within another source,
 * and to long ranges in pieces. Each read is all or nothing: a range outside the source or a short
 * read returns false. The file source remembers its position, so reads that follow each other need
 * no seek.
 */
#include "builder/installer_source.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "builder/file_source.h"

namespace rp::builder {

namespace {

// Uses the 64-bit seek calls, since a plain long is 32 bits on Windows.
bool seekTo(std::FILE* file, std::uint64_t offset) {
#if defined(_WIN32)
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool tellEnd(std::FILE* file, std::uint64_t& size) {
#if defined(_WIN32)
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  const __int64 end = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file);
#endif
  if (end < 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

}  // namespace

InstallerFileSource::~InstallerFileSource() {
  if (file_ != nullptr) std::fclose(file_);
}

bool InstallerFileSource::open(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;  // a folder opens, but holds no bytes
  file_ = openForReading(file);
  if (file_ == nullptr || !tellEnd(file_, size_)) return false;
  // tellEnd left the file at its end, so the first read at offset 0 seeks.
  position_ = size_;
  return true;
}

bool InstallerFileSource::read(std::uint64_t offset, void* destination, std::size_t n) {
  // Subtracting from the size avoids the overflow that offset + n could have.
  if (file_ == nullptr || offset > size_ || n > size_ - offset) return false;
  if (n == 0) return true;
  if (offset != position_ && !seekTo(file_, offset)) return false;
  const std::size_t got = std::fread(destination, 1, n, file_);
  position_ = offset + got;
  if (got != n) {
    position_ = ~std::uint64_t(0);  // unknown: seek before the next read
    return false;
  }
  return true;
}

bool RegionSource::read(std::uint64_t offset, void* destination, std::size_t n) {
  if (offset > length_ || n > length_ - offset) return false;
  return base_.read(start_ + offset, destination, n);
}

bool readInPieces(ArchiveSource& source, std::uint64_t offset, std::uint64_t length,
                  const std::function<void(std::uint64_t, const std::uint8_t*, std::size_t)>& take) {
  if (const std::uint8_t* view = source.view()) {
    // The view bypasses read() and its range check, so the range is tested here.
    if (offset > source.size() || length > source.size() - offset) return false;
    // Memory is handed over in a single piece of any length, without a copy.
    take(offset, view + offset, static_cast<std::size_t>(length));
    return true;
  }
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(length, std::uint64_t(1) << 20)));
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length - done));
    if (!source.read(offset + done, piece.data(), n)) return false;
    take(offset + done, piece.data(), n);
    done += n;
  }
  return true;
}

}  // namespace rp::builder
