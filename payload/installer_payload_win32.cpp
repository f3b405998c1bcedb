// The installer's payload: the process-wide record of it and the archive opening.
#include "payload/installer_payload_win32.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/file.h"
#include "core/text.h"
#include "payload/corrupt_codes.h"

namespace rp {

namespace {

bool readAt(File& file, std::uint64_t offset, void* destination, std::size_t n) {
  if (!file.seekAbsolute(static_cast<std::int64_t>(offset))) return false;
  return n == 0 || file.readExact(destination, static_cast<std::int32_t>(n));
}

// The archive read from the program's file, on demand.
class FileArchiveSource : public ArchiveSource {
 public:
  FileArchiveSource(std::u16string path, std::uint64_t position, std::uint64_t length)
      : path_(std::move(path)), position_(position), length_(length) {}
  bool openFile() { return file_.open(std::u16string_view(path_), kOpenForReading) == FileError::Success; }
  std::uint64_t size() const override { return length_; }
  // Pieces are read as they are needed; a failure names the whole region (its size and file
  // position), as if it had been read in one go.
  bool read(std::uint64_t offset, void* destination, std::size_t n) override {
    if (offset > length_ || length_ - offset < n || !readAt(file_, position_ + offset, destination, n)) {
      fatalErrorf("Error code 2: failed to read archive data\r\nsize=%d pos=%d", static_cast<int>(length_),
                  static_cast<int>(position_));
    }
    return true;
  }
  bool readAhead(std::uint64_t offset, void* destination, std::size_t n) override {
    return offset <= length_ && length_ - offset >= n && readAt(file_, position_ + offset, destination, n);
  }

 private:
  std::u16string path_;
  File file_;
  std::uint64_t position_;
  std::uint64_t length_;
};

std::unique_ptr<ArchiveSource> gArchiveSource;

constexpr int kInstallerBlocksAhead = 8;

// Workers beside the main thread: up to three, leaving one processor to the main thread.
unsigned decodeThreads() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const unsigned processors = info.dwNumberOfProcessors;
  return processors <= 2 ? 1 : processors - 1 < 3 ? processors - 1 : 3;
}

}  // namespace

InstallerPayload& installerPayload() {
  static InstallerPayload payload;
  return payload;
}

void corruptInstaller(int code) { fatalError(std::u16string_view(corruptInstallerMessage(code))); }

std::unique_ptr<ArchiveReader> openInstallerArchive(bool silent) {
  InstallerPayload& p = installerPayload();
  const ConfigurationRecord& record = configurationRecord();
  const SectionEntry& setup = p.layout.sections[static_cast<std::size_t>(p.layout.setupIndex)];
  if (record.archiveInFile != 0) {
    const std::uint64_t position = std::uint64_t(setup.rawOffset) + p.header.archiveOffset;
    // A signing tool's certificate table behind the archive is not part of it.
    const std::uint64_t fileEnd = lengthBeforeSignature(p.layout, p.fileSize);
    const std::uint64_t length = fileEnd > position ? fileEnd - position : 0;
    if (int code = checkArchiveRegionLength(length, p.header.archiveSize)) corruptInstaller(code);
    auto source = std::make_unique<FileArchiveSource>(std::u16string(p.programPath.begin(), p.programPath.end()),
                                                      position, length);
    if (!source->openFile())
      fatalErrorf("Error code 2: failed to read archive data\r\nsize=%d pos=%d", p.header.archiveSize,
                  static_cast<int>(position));
    gArchiveSource = std::move(source);
  } else {
    const std::int64_t length = std::int64_t(p.header.payloadSize) - std::int64_t(p.header.archiveOffset);
    // The region must lie inside the section; a header claiming more is corrupt.
    if (length < 0 || static_cast<std::uint64_t>(p.header.payloadSize) > p.sectionSize)
      corruptInstaller(corrupt::kArchiveRegionSize);
    if (int code = checkArchiveRegionLength(static_cast<std::uint64_t>(length), p.header.archiveSize))
      corruptInstaller(code);
    gArchiveSource = std::make_unique<MemoryArchiveSource>(p.section + p.header.archiveOffset,
                                                           static_cast<std::size_t>(length));
  }
  const bool enciphered = p.header.productFlags2.has(flags2::kEnciphered);
  ArchiveSettings settings =
      ArchiveSettings::from(p.header, record.productFlags, enciphered ? &payloadCipher() : nullptr, silent);
  // The next blocks are decoded on a worker while the file loop writes (measured in bench/).
  settings.blocksAhead = kInstallerBlocksAhead;
  settings.decodeThreads = decodeThreads();
  return std::make_unique<ArchiveReader>(*gArchiveSource, std::move(settings));
}

}  // namespace rp
