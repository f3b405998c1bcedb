#pragma once
// Reading the project's files for the archive a piece at a time: the builder never holds a whole
// file, and what it reads is counted for the progress line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/build_progress.h"
#include "payload/archive_stream_writer.h"

namespace rp::builder {

// One file of the archive on the build machine, with the size it had when it was counted (the
// header's size table and the record's length are written from it).
struct SourceFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// The archive writer's data source over `files`, in order. A file that cannot be opened or read,
// or whose size changed since it was counted, stops the build; problem() then says why.
class FileDataSource {
 public:
  FileDataSource(const std::vector<SourceFile>& files, const BuildProgress& progress);
  ~FileDataSource();
  FileDataSource(const FileDataSource&) = delete;
  FileDataSource& operator=(const FileDataSource&) = delete;

  ArchiveDataSource source();
  const std::string& problem() const { return problem_; }

 private:
  bool open(std::size_t index);
  bool read(std::uint8_t* into, std::size_t size);
  bool close();
  void shut();

  const std::vector<SourceFile>& files_;
  const BuildProgress& progress_;
  std::FILE* file_ = nullptr;
  std::size_t index_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::string problem_;
};

// Hands the bytes of `file` to `take` a piece at a time; false when it cannot be read.
bool readFileInPieces(const std::filesystem::path& file, const std::function<void(const void*, std::size_t)>& take);

// Opens `file` for reading (binary), whatever characters its name holds; nullptr when it cannot.
std::FILE* openForReading(const std::filesystem::path& file);

}  // namespace rp::builder
