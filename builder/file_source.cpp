#include "builder/file_source.h"

#include <vector>

#include "builder/file_collection.h"

namespace rp::builder {

namespace fs = std::filesystem;

std::FILE* openForReading(const fs::path& file) {
#if defined(_WIN32)
  return _wfopen(file.c_str(), L"rb");
#else
  return std::fopen(file.c_str(), "rb");
#endif
}

FileDataSource::FileDataSource(const std::vector<SourceFile>& files, const BuildProgress& progress)
    : files_(files), progress_(progress) {}

FileDataSource::~FileDataSource() { shut(); }

ArchiveDataSource FileDataSource::source() {
  ArchiveDataSource s;
  s.open = [this](std::size_t index) { return open(index); };
  s.read = [this](std::uint8_t* into, std::size_t size) { return read(into, size); };
  s.close = [this] { return close(); };
  return s;
}

bool FileDataSource::open(std::size_t index) {
  shut();
  index_ = index;
  file_ = openForReading(files_[index].path);
  if (file_ == nullptr) {
    problem_ = "cannot read " + pathText(files_[index].path);
    return false;
  }
  return true;
}

bool FileDataSource::read(std::uint8_t* into, std::size_t size) {
  if (std::fread(into, 1, size, file_) != size) {
    problem_ = std::ferror(file_) ? "cannot read " + pathText(files_[index_].path)
                                  : pathText(files_[index_].path) + " became shorter while the installer was built";
    return false;
  }
  bytesRead_ += size;
  if (progress_.dataRead) progress_.dataRead(bytesRead_);
  return true;
}

bool FileDataSource::close() {
  const bool atEnd = std::fgetc(file_) == EOF && !std::ferror(file_);
  shut();
  if (!atEnd) {
    problem_ = pathText(files_[index_].path) + " became longer while the installer was built";
    return false;
  }
  if (progress_.fileRead) progress_.fileRead(index_ + 1, files_.size(), files_[index_].size);
  return true;
}

void FileDataSource::shut() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool readFileInPieces(const fs::path& file, const std::function<void(const void*, std::size_t)>& take) {
  std::FILE* f = openForReading(file);
  if (f == nullptr) return false;
  std::vector<unsigned char> piece(std::size_t(1) << 20);
  std::size_t n = 0;
  while ((n = std::fread(piece.data(), 1, piece.size(), f)) > 0) take(piece.data(), n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace rp::builder
