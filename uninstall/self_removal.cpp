#include "uninstall/self_removal.h"

#include "core/path.h"

namespace rp {

std::u16string selfRemovalBatchText(std::u16string_view programPath, std::u16string_view installFolder,
                                    std::u16string_view uninstallSubdir, std::u16string_view batchPath) {
  // A path in double quotes; "%" is doubled, since the interpreter would otherwise read a path
  // holding percent signs as variable references and act on another file or none.
  auto quoted = [](std::u16string_view s) {
    std::u16string out = u"\"";
    for (char16_t c : s) out += c == u'%' ? std::u16string(u"%%") : std::u16string(1, c);
    return out + u"\"";
  };
  std::u16string text;
  text += u":Repeat\r\ndel " + quoted(programPath) + u"\r\nif exist " + quoted(programPath) +
          u" goto Repeat\r\n";
  text += u"CHOICE /T 3 /D Y\r\n";
  std::u16string part(uninstallSubdir);
  while (!part.empty() && (part.back() == u'\\' || part.back() == u'/')) part.pop_back();
  for (int lines = 0; !part.empty() && lines < 50; ++lines) {
    text += u"rd " + quoted(joinPath(installFolder, part)) + u"\r\n";
    size_t slash = part.find_last_of(u"\\/");
    if (slash == std::u16string::npos) break;
    part.resize(slash);
    while (!part.empty() && (part.back() == u'\\' || part.back() == u'/')) part.pop_back();
  }
  text += u"rd " + quoted(installFolder) + u"\r\n";
  text += u"del " + quoted(batchPath) + u"\r\n";
  return text;
}

}  // namespace rp
