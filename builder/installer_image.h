#pragma once
// Writing an installer front to back: the runtime's headers and code, the payload header and the
// configuration block, then the archive as its blocks are coded. The few fields that depend on
// the archive (sizes, checksums) are written again at the end, so the builder holds the runtime
// and the configuration but never the archive.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "builder/pe_image.h"
#include "payload/archive_stream_writer.h"
#include "payload/payload_writer.h"

namespace rp::builder {

// Where an installer goes: bytes appended in order, and a few of them written again.
struct InstallerSink {
  std::function<bool(const void* data, std::size_t size)> append;
  std::function<bool(std::uint64_t offset, const void* data, std::size_t size)> rewrite;
};

// An installer in memory (for tests and for callers that want the bytes).
InstallerSink memorySink(Bytes& image);

// An installer written to a file (created or emptied); finish() says whether every write succeeded.
class FileSink {
 public:
  explicit FileSink(const std::filesystem::path& path);
  bool opened() const { return file_.is_open(); }
  InstallerSink sink();
  bool finish();  // flushes and closes; false when anything failed

 private:
  std::ofstream file_;
};

// What goes into the installer besides the runtime.
struct InstallerParts {
  PayloadImage payloadHead;                 // header and configuration block (writePayloadHead)
  bool archiveInFile = false;               // the payload's last byte ends the file
  std::vector<FileRecord> records;          // the archive's records; dataSize from the files
  ArchiveWriterOptions archive;
  unsigned threads = 1;
};

struct InstallerImageResult {
  bool ok = false;
  std::string error;                        // when not ok and the source did not fail
  bool sourceFailed = false;                // a file could not be read: `failedFile`
  std::size_t failedFile = 0;
  std::uint32_t sectionOffset = 0;
  std::uint64_t payloadSize = 0;
  std::uint64_t archiveOffset = 0;          // from the section's start
  std::uint64_t imageSize = 0;
  std::uint64_t streamSize = 0;             // decoded archive bytes
  std::uint64_t archiveSize = 0;
  std::size_t blocks = 0;
};

// Writes the installer of `parts` on top of `runtime` into `sink`, reading the files' data from
// `source`. The bytes are those of addSetupSection over the whole payload, with the stub
// checksum and the image checksum filled in.
InstallerImageResult writeInstallerImage(const Bytes& runtime, InstallerParts parts, const ArchiveDataSource& source,
                                         const ArchiveRegionSink& progress, const InstallerSink& sink);

}  // namespace rp::builder
