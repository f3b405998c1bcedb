// Text parsers of the core and the batch module that read outside text: dates and times, the
// registry path forms, versions compared from two outside sides, command splitting, the form
// checks of file names and the batch text functions. The first byte picks the parser; inputs
// with two parts are split at the first zero byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/batch_script.h"
#include "core/command_text.h"
#include "core/datetime.h"
#include "core/file_name_rules.h"
#include "core/registry_path.h"
#include "core/text.h"
#include "payload/compare_versions.h"

using namespace rp;

namespace {

void twoParts(const std::string& text, std::string& a, std::string& b) {
  const std::size_t zero = text.find('\0');
  a = text.substr(0, zero);
  b = zero == std::string::npos ? std::string() : text.substr(zero + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::u16string wide = utf8ToUtf16(text);
  std::string a, b;
  switch (data[0] % 6) {
    case 0: {  // date and time: the text, then a format pattern
      twoParts(text, a, b);
      DateTime value;
      value.parse(a);
      value.format(b.substr(0, 64));
      value.format("yy-mm-dd HH:ii:ss MM WW b");
      DateTime other;
      other.parse(b);
      compare(value, other, true);
      break;
    }
    case 1: {  // registry path forms
      std::string subkey;
      splitPrefixPath(std::string_view(text), subkey);
      std::u16string wideSubkey;
      const uint32_t root = splitPrefixPath(std::u16string_view(wide), wideSubkey);
      registryDisplayPath(root, wideSubkey);
      std::string named = text;
      parseRootName(named);
      std::u16string wideNamed = wide;
      parseRootName(wideNamed);
      splitAllUsersPath(std::string_view(text), subkey);
      splitAllUsersPath(std::u16string_view(wide), wideSubkey);
      isUserHiveName(wide);
      break;
    }
    case 2: {  // versions, both sides from outside
      twoParts(text, a, b);
      const int ab = compareVersions(a, b), ba = compareVersions(b, a);
      if (a == b && ab != 0) __builtin_trap();
      (void)ba;
      break;
    }
    case 3: {  // command splitting
      std::u16string program, arguments;
      SplitCommand(wide, program, arguments);
      commandFolderCandidate(wide);
      isBlankText(wide);
      break;
    }
    case 4: {  // file name forms
      checkRelativeName(std::u16string_view(wide));
      checkAbsolutePath(std::u16string_view(wide));
      checkRelativeName(std::string_view(text));
      checkAbsolutePath(std::string_view(text));
      break;
    }
    default: {  // batch text
      twoParts(text, a, b);
      StripPause(a);
      EncodeBatch(wide, true);
      EncodeBatch(wide, false);
      normaliseBatchLineEnds(a);
      batchCommandsWithAddition(a, b);
      batchSetLine(utf8ToUtf16(a), utf8ToUtf16(b), true);
      batchSetLine(utf8ToUtf16(a), utf8ToUtf16(b), false);
      break;
    }
  }
  return 0;
}
