/*
 * Judges names by their form alone, without asking the file system. The public functions choose
 * the character type and whether lengths count, then hand over to one template for relative names
 * or one for full paths. These settle how the name begins and its total length, and pass the rest
 * to checkComponents, which splits it at separators and has checkComponent judge each part. The
 * first fault found ends the check and is returned, so a name with several faults reports one. No
 * state is kept between calls.
 */
#include "core/file_name_rules.h"

#include <cstddef>

namespace rp {

namespace {

constexpr std::size_t kMaxPath = 260;       // MAX_PATH, the terminating zero included
constexpr std::size_t kMaxComponent = 255;  // longest name of one folder or file

template <class Char>
bool isSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

// Folds ASCII letters and leaves other values alone, so the bytes of a multi-byte UTF-8 character
// pass through unchanged.
template <class Char>
Char upperAscii(Char c) {
  return c >= Char('a') && c <= Char('z') ? Char(c - 'a' + 'A') : c;
}

template <class Char>
bool isLetter(Char c) {
  return upperAscii(c) >= Char('A') && upperAscii(c) <= Char('Z');
}

// Only `text` is folded, so `word` must be given in upper case: "con" matches "CON", but a
// lower-case `word` with letters would match nothing.
template <class Char>
bool equalsAscii(std::basic_string_view<Char> text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (upperAscii(text[i]) != Char(word[i])) return false;
  return true;
}

// The part before the first dot, trailing blanks dropped, is what Windows matches against its
// device names ("nul.txt", "COM1 .log" and "con" all open devices).
template <class Char>
bool isDeviceName(std::basic_string_view<Char> component) {
  // Without a dot, find gives npos and substr takes the whole component. "nul.tar.gz" is cut to
  // "nul".
  std::basic_string_view<Char> base = component.substr(0, component.find(Char('.')));
  while (!base.empty() && base.back() == Char(' ')) base.remove_suffix(1);
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (std::string_view device : kDevices)
    if (equalsAscii(base, device)) return true;
  // Exactly one digit counts: "COM1" and "lpt0" are devices, while "COM10" has five characters and
  // passes.
  if (base.size() == 4 && base[3] >= Char('0') && base[3] <= Char('9'))
    return equalsAscii(base.substr(0, 3), "COM") || equalsAscii(base.substr(0, 3), "LPT");
  return false;
}

template <class Char>
NameFault checkComponent(std::basic_string_view<Char> component, bool checkLength) {
  if (component.empty()) return NameFault::Empty;
  // Tested ahead of the trailing dot, which would otherwise claim both "." and "..". A component
  // "..." is not caught here and is reported as TrailingDotOrBlank.
  if (equalsAscii(component, ".") || equalsAscii(component, "..")) return NameFault::ParentStep;
  for (Char c : component) {
    if (c == Char(':')) return NameFault::Stream;
    // Where char is signed, bytes from 0x80 up are negative. Without the test against 0, the byte
    // 0xE9 (-23) would count as a control character and accented names would be refused.
    if ((c >= Char(0) && c < Char(0x20)) || c == Char('<') || c == Char('>') || c == Char('"') ||
        c == Char('|') || c == Char('?') || c == Char('*'))
      return NameFault::ReservedCharacter;
  }
  if (component.back() == Char('.') || component.back() == Char(' ')) return NameFault::TrailingDotOrBlank;
  if (isDeviceName(component)) return NameFault::DeviceName;
  if (checkLength && component.size() > kMaxComponent) return NameFault::TooLong;
  return NameFault::None;
}

// Every component of `rest`, which must not begin or end with a separator.
template <class Char>
NameFault checkComponents(std::basic_string_view<Char> rest, bool checkLength) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    if (NameFault fault = checkComponent(rest.substr(start, end - start), checkLength); fault != NameFault::None)
      return fault;
    if (end == rest.size()) return NameFault::None;
    // Skips one separator, so "a//b" yields an empty second component, and "a/" sets start to the
    // size and yields an empty last one. Both return Empty.
    start = end + 1;
  }
}

template <class Char>
NameFault relativeName(std::basic_string_view<Char> name, bool checkLength) {
  if (name.empty()) return NameFault::Empty;
  // "C:x" is refused as well, because it refers to the current folder of drive C. "1:x" gets past
  // this line, and its colon is then reported as Stream.
  if (isSeparator(name[0]) || (name.size() >= 2 && name[1] == Char(':') && isLetter(name[0])))
    return NameFault::NotRelative;
  // kMaxPath counts the terminating zero, so 259 units is the longest name accepted.
  if (checkLength && name.size() >= kMaxPath) return NameFault::TooLong;
  return checkComponents(name, checkLength);
}

template <class Char>
NameFault absolutePath(std::basic_string_view<Char> path, bool checkLength) {
  std::size_t rootLength = 0;
  // The separator after the colon is required: "C:a" depends on the drive's current folder and is
  // therefore NotAbsolute.
  if (path.size() >= 3 && isLetter(path[0]) && path[1] == Char(':') && isSeparator(path[2]))
    rootLength = 3;
  else if (path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]))
    rootLength = 2;  // "\\server\share\...": server and share are checked as components
  else
    return NameFault::NotAbsolute;
  if (checkLength && path.size() >= kMaxPath) return NameFault::TooLong;
  // Only a bare drive root such as "C:\" can end here, since the branch for two separators already
  // asks for more than 2 characters.
  if (path.size() == rootLength) return NameFault::Empty;
  return checkComponents(path.substr(rootLength), checkLength);
}

}  // namespace

NameFault checkRelativeName(std::u16string_view name) { return relativeName(name, true); }
NameFault checkRelativeName(std::string_view name) { return relativeName(name, false); }
NameFault checkAbsolutePath(std::u16string_view path) { return absolutePath(path, true); }
NameFault checkAbsolutePath(std::string_view path) { return absolutePath(path, false); }

const char* nameFaultText(NameFault fault) {
  switch (fault) {
    case NameFault::None: return "The name is an ordinary file name.";
    case NameFault::Empty: return "The name is empty or has an empty component.";
    case NameFault::NotRelative: return "The name is not relative to its folder.";
    case NameFault::NotAbsolute: return "The path is not a full path.";
    case NameFault::ParentStep: return "The name holds a \".\" or \"..\" component.";
    case NameFault::DeviceName: return "The name is a device name.";
    case NameFault::Stream: return "The name names a stream of another file.";
    case NameFault::TrailingDotOrBlank: return "A component of the name ends in a dot or a blank.";
    case NameFault::ReservedCharacter: return "The name holds a character that file names cannot hold.";
    case NameFault::TooLong: return "The path is too long.";
  }
  // Reached only by a value outside the enumerators, for instance one made by a cast.
  return "The name is not allowed.";
}

}  // namespace rp
