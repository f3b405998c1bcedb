/*
 * Tests, joins and splits Windows paths purely as text, without asking the file system.
 */
#include "core/path.h"

namespace rp {
namespace {

template <typename Char>
bool isSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

template <typename Text, typename View>
Text joined(View folder, View name) {
  if (folder.empty()) return Text(name);
  if (name.empty()) return Text(folder);
  Text out(folder);
  const auto last = folder.back();
  // A colon gets no backslash: "C:" and "a" give "C:a", while "C:\x" and "a" give "C:\x\a".
  if (!isSeparator(last) && last != ':') out += '\\';
  out += name;
  return out;
}

}  // namespace

bool isAbsolutePath(std::u16string_view path) {
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') return true;
  const char16_t letter = path.empty() ? 0 : path[0];
  const bool isLetter = (letter >= u'a' && letter <= u'z') || (letter >= u'A' && letter <= u'Z');
  // Only a backslash counts here, so "C:/a" and "C:a" are not absolute.
  return path.size() >= 3 && isLetter && path[1] == u':' && path[2] == u'\\';
}

std::u16string joinPath(std::u16string_view folder, std::u16string_view name) {
  return joined<std::u16string>(folder, name);
}

std::string joinPath(std::string_view folder, std::string_view name) { return joined<std::string>(folder, name); }

// Trailing separators go first: "C:\a\b\" gives "C:\a". The result has no separator from the cut,
// so "C:\a" gives "C:", and a bare name gives empty text.
std::u16string parentFolder(std::u16string_view path) {
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  const size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string_view::npos) return {};
  return std::u16string(path.substr(0, slash));
}

}  // namespace rp
