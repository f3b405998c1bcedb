#pragma once
// A built installer read a piece at a time: `inspect`, `list` and `extract` read the headers,
// the payload header and the archive's blocks from the file as they need them, never the whole
// file. The same interface serves an installer held in memory (the tests and the fuzzer).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "payload/archive_reader.h"

namespace rp::builder {

// The installer's file, from its first byte (offsets are file offsets).
class InstallerFileSource : public ArchiveSource {
 public:
  InstallerFileSource() = default;
  ~InstallerFileSource() override;
  InstallerFileSource(const InstallerFileSource&) = delete;
  InstallerFileSource& operator=(const InstallerFileSource&) = delete;

  // Opens `file` and takes its size; false when it cannot be opened or its size not be found.
  bool open(const std::filesystem::path& file);
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, void* destination, std::size_t n) override;

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;  // where the next read starts without a seek
};

// `length` bytes of `base` from `start` on, as a source of their own (the archive region).
class RegionSource : public ArchiveSource {
 public:
  RegionSource(ArchiveSource& base, std::uint64_t start, std::uint64_t length)
      : base_(base), start_(start), length_(length) {}
  std::uint64_t size() const override { return length_; }
  bool read(std::uint64_t offset, void* destination, std::size_t n) override;
  const std::uint8_t* view() const override { return base_.view() ? base_.view() + start_ : nullptr; }

 private:
  ArchiveSource& base_;
  std::uint64_t start_;
  std::uint64_t length_;
};

// Hands `length` bytes of `source` from `offset` on to `take` in pieces of at most 1 MiB; false
// when a read fails.
bool readInPieces(ArchiveSource& source, std::uint64_t offset, std::uint64_t length,
                  const std::function<void(std::uint64_t offset, const std::uint8_t* piece, std::size_t n)>& take);

}  // namespace rp::builder
