#include "builder/installer_image.h"

#include <cstring>

#include "payload/payload_header.h"

namespace rp::builder {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLargestInstaller = 0x7FFFFFFF;

InstallerImageResult failed(std::string error) {
  InstallerImageResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

InstallerSink memorySink(Bytes& image) {
  InstallerSink s;
  s.append = [&image](const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    image.insert(image.end(), p, p + size);
    return true;
  };
  s.rewrite = [&image](std::uint64_t offset, const void* data, std::size_t size) {
    if (offset + size > image.size()) return false;
    std::memcpy(image.data() + offset, data, size);
    return true;
  };
  return s;
}

FileSink::FileSink(const fs::path& path) : file_(path, std::ios::binary | std::ios::trunc) {}

InstallerSink FileSink::sink() {
  InstallerSink s;
  s.append = [this](const void* data, std::size_t size) {
    file_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(file_);
  };
  s.rewrite = [this](std::uint64_t offset, const void* data, std::size_t size) {
    file_.seekp(static_cast<std::streamoff>(offset));
    file_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    file_.seekp(0, std::ios::end);
    return static_cast<bool>(file_);
  };
  return s;
}

bool FileSink::finish() {
  if (!file_.is_open()) return false;
  file_.close();
  return !file_.fail();
}

InstallerImageResult writeInstallerImage(const Bytes& runtime, InstallerParts parts, const ArchiveDataSource& source,
                                         const ArchiveRegionSink& progress, const InstallerSink& sink) {
  PayloadImage& head = parts.payloadHead;
  std::string error;
  const auto layout = readPeLayout(runtime, &error);
  if (!layout) return failed("the runtime is not a usable executable: " + error);

  // The headers and code in front of the section do not depend on the payload's size: written
  // now with a provisional size, again with the real one at the end.
  const SetupSectionPlan provisional = planSetupSection(runtime, head.bytes.size(), parts.archiveInFile);
  if (!provisional.ok) return failed(provisional.error);
  const std::uint64_t archiveStart = provisional.head.size() + head.bytes.size();
  if (!sink.append(provisional.head.data(), provisional.head.size()) || !sink.append(head.bytes.data(), head.bytes.size()))
    return failed("cannot write the installer");

  ImageChecksumSum imageSum(layout->checksumOffset);
  std::uint64_t end = archiveStart;
  bool tooLarge = false;
  ArchiveRegionSink region;
  region.write = [&](const void* data, std::size_t size) {
    if (end + size > kLargestInstaller) {
      tooLarge = true;  // stop before the file grows past what the format can address
      return false;
    }
    imageSum.add(end, static_cast<const std::uint8_t*>(data), size);
    end += size;
    return sink.append(data, size);
  };
  region.blockWritten = progress.blockWritten;
  const ArchiveStreamResult archive = writeArchiveStream(parts.records, parts.archive, parts.threads, source, region);
  InstallerImageResult result;
  result.streamSize = archive.streamSize;
  result.archiveSize = archive.regionSize;
  result.blocks = archive.blocks;
  if (!archive.ok) {
    result.sourceFailed = archive.sourceFailed;
    result.failedFile = archive.failedFile;
    result.error = tooLarge ? "the installer would be larger than 2 GB" : "cannot write the installer";
    return result;
  }

  setArchiveFields(head, archive.regionSize, archive.checksum);
  const std::uint64_t payloadSize = head.bytes.size() + archive.regionSize;
  SetupSectionPlan plan = planSetupSection(runtime, payloadSize, parts.archiveInFile);
  if (!plan.ok) return failed(plan.error);
  if (plan.head.size() != provisional.head.size()) return failed("the runtime's headers moved with the payload size");
  const Bytes padding(plan.sectionRawSize - payloadSize, 0);
  if (!padding.empty() && !sink.append(padding.data(), padding.size())) return failed("cannot write the installer");

  // The stub checksum covers everything in front of the section, final now; the image checksum
  // everything but itself.
  patchStubChecksum(head, stubChecksum(plan.head.data(), plan.sectionRawOffset, layout->peOffset));
  imageSum.add(0, plan.head.data(), plan.head.size());
  imageSum.add(plan.head.size(), reinterpret_cast<const std::uint8_t*>(head.bytes.data()), head.bytes.size());
  const std::uint64_t imageSize = static_cast<std::uint64_t>(plan.sectionRawOffset) + plan.sectionRawSize;
  writeU32(plan.head, layout->checksumOffset, imageSum.value(imageSize));
  if (!sink.rewrite(0, plan.head.data(), plan.head.size()) ||
      !sink.rewrite(plan.head.size(), head.bytes.data(), head.bytes.size()))
    return failed("cannot write the installer");

  result.ok = true;
  result.sectionOffset = plan.sectionRawOffset;
  result.payloadSize = payloadSize;
  result.archiveOffset = head.archiveOffset;
  result.imageSize = imageSize;
  return result;
}

}  // namespace rp::builder
