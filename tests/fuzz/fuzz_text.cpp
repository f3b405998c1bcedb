// Text conversions over arbitrary bytes: UTF-8, UTF-16 (odd last byte dropped), code page 1252,
// the other code pages and the narrow path form, both ways. The first byte picks the conversion.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/text.h"

using namespace rp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string wide((size - 1) / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data + 1, wide.size() * 2);
  switch (data[0] % 8) {
    case 0: utf16ToUtf8(utf8ToUtf16(bytes)); break;
    case 1: utf8ToUtf16(utf16ToUtf8(wide)); break;
    case 2: utf16ToCp1252(cp1252ToUtf16(bytes)); break;
    case 3: { bool lossless = false; cp1252ToUtf16(utf16ToCp1252(wide, '?', &lossless)); break; }
    case 4: fromNarrowPath(toNarrowPath(fromNarrowPath(bytes))); break;
    case 5: toNarrowPath(wide); break;
    case 6: {  // both ways through the code pages, 1252 with its joining of combining marks
      std::u16string out;
      std::string narrow;
      for (int cp : {65001, 1252, 1200, 1201, 20127, 437}) {
        narrowToUtf16(bytes, cp, out);
        utf16ToNarrow(wide, cp, narrow, '?', cp == 437);
      }
      break;
    }
    default: {
      const std::u16string latin = latin1ToUtf16(bytes);
      equalsIgnoreCase(wide, latin);
      startsWithIgnoreCase(wide, u"abc");
      endsWithIgnoreCase(wide, latin.substr(latin.size() / 2));
      trimBlanks(wide);
      trimBlanks(bytes);
      break;
    }
  }
  return 0;
}
