#pragma once
// UTF-8 for the records: an unpaired surrogate has no UTF-8 form and is written as "?".
#include <string>
#include <string_view>

#include "core/text.h"

namespace rp {

inline std::string recordsUtf8(std::u16string_view text) {
  std::u16string clean(text);
  for (size_t i = 0; i < clean.size(); ++i) {
    char16_t c = clean[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF)
      ++i;  // a pair: one character
    else if (c >= 0xD800 && c <= 0xDFFF)
      clean[i] = u'?';
  }
  return utf16ToUtf8(clean);
}

}  // namespace rp
