// The builder's readers of outside bytes: the project file, the runtime's executable headers
// (readPeLayout, and addSetupSection behind them) and inspectInstaller. The first byte picks the
// reader. Relative paths of a project are taken from a folder that does not exist; projects
// naming absolute paths are passed over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "builder/installer_listing.h"
#include "builder/pe_image.h"
#include "builder/project_file.h"

using namespace rp::builder;

namespace {

// A text that names an absolute path could make the reader open any file of this machine
// ("/dev/zero"); relative ones resolve below a folder that does not exist.
bool namesAbsolutePath(const nlohmann::json& j) {
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    return !s.empty() && (s[0] == '/' || s[0] == '~');
  }
  if (j.is_structured())
    for (const auto& item : j)
      if (namesAbsolutePath(item)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 3) {
    case 0: {
      const std::string text(bytes.begin(), bytes.end());
      const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
      if (!parsed.is_discarded() && namesAbsolutePath(parsed)) return 0;
      parseProjectText(text, "fuzz.json", "/nonexistent-fuzz-folder");
      break;
    }
    case 1: {
      if (readPeLayout(bytes)) {
        const SetupSectionResult r = addSetupSection(bytes, std::vector<std::uint8_t>(100, 0x5A), size % 2 == 0);
        if (r.ok && r.image.size() > bytes.size() + (16u << 20)) __builtin_trap();  // bounded growth
      }
      break;
    }
    default: inspectInstaller(bytes); break;
  }
  return 0;
}
