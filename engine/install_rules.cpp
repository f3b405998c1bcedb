#include "engine/install_run_win32.h"

namespace rp {

uint64_t spaceNeededFor(uint64_t imageSize, const int32_t* fileSizes, size_t count, uint64_t clusterSize,
                        uint64_t extraSpace) {
  uint64_t total = imageSize;
  for (size_t i = 0; i < count; ++i) {
    uint64_t size = fileSizes[i] > 0 ? static_cast<uint64_t>(fileSizes[i]) : 0;
    if (clusterSize >= 2 && size % clusterSize) size += clusterSize - size % clusterSize;
    total += size;
  }
  return total + extraSpace;
}

std::vector<DocumentFile> documentFileNames(const std::vector<std::string>& texts, const char* base) {
  std::vector<DocumentFile> out;
  int number = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    ++number;
    bool plain = number == 1 && i + 1 == texts.size();
    out.push_back({i, base, plain ? 0 : number});
  }
  return out;
}

}  // namespace rp
