// The executable's own headers as the self-check reads them: the section table walk, the stub
// checksum and the uninstaller image built from the bytes around the payload section.
#include <cstddef>
#include <cstdint>
#include <string>

#include "payload/payload_header.h"
#include "tests/fuzz/fuzz_input.h"

using namespace rp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExactCopy file(data, size);
  ImageLayout layout;
  if (readImageLayout(file.bytes.get(), size, layout) || layout.setupIndex < 0) return 0;
  const SectionEntry& setup = layout.sections[static_cast<std::size_t>(layout.setupIndex)];
  if (setup.rawOffset > size) return 0;
  const std::string headers(reinterpret_cast<const char*>(file.bytes.get()), setup.rawOffset);
  stubChecksum(reinterpret_cast<const std::uint8_t*>(headers.data()), headers.size(), layout.lfanew);
  const std::uint64_t after = std::uint64_t(setup.rawOffset) + setup.rawSize;
  std::string trailing;
  if (after < size) trailing.assign(reinterpret_cast<const char*>(file.bytes.get() + after), size - after);
  std::string image;
  buildUninstallerImage(headers, trailing, layout, image);
  return 0;
}
