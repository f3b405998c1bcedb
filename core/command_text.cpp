/*
 * Works on text and a caller-supplied callback alone, so nothing here starts a program itself.
 * SplitCommand and commandFolderCandidate honour double quotes while scanning and strip them only
 * at the end, because the quotes decide whether a space or semicolon separates. The elevation rule
 * runs the callback at most twice and keeps no state.
 */
#include "core/command_text.h"

#include "core/text.h"

namespace rp {
namespace {
bool isWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
}  // namespace

bool isBlankText(std::u16string_view text) {
  for (char16_t c : text)
    if (!isWhite(c)) return false;
  return true;
}

bool shellExecuteWithElevationRetry(std::u16string_view verb,
                                    const std::function<std::intptr_t(std::u16string_view verb)>& execute) {
  constexpr std::intptr_t kAccessDenied = 5;  // SE_ERR_ACCESSDENIED
  std::intptr_t result = execute(verb);
  if (result == kAccessDenied) {
    // Switching to "runas" would lose the meaning of another verb, such as "print", so that call
    // fails at once.
    if (!verb.empty() && !equalsIgnoreCase(verb, u"open")) return false;
    result = execute(u"runas");
  }
  return result > 32;
}

void SplitCommand(std::u16string_view command, std::u16string& program, std::u16string& arguments) {
  size_t pos = 0;
  while (pos < command.size() && isWhite(command[pos])) ++pos;
  std::u16string taken;
  while (pos < command.size()) {
    char16_t c = command[pos];
    if (c == u'"') {
      size_t close = command.find(u'"', pos + 1);
      // An unclosed quote takes the rest of the command. A quote may also open inside a word: a"b
      // c"d e gives the program ab cd and the arguments e.
      size_t end = close == std::u16string_view::npos ? command.size() : close + 1;
      taken.append(command.substr(pos, end - pos));
      pos = end;
    } else if (isWhite(c)) {
      ++pos;  // the white space ending the program is dropped
      break;
    } else {
      taken += c;
      ++pos;
    }
  }
  program.clear();
  for (char16_t c : taken)
    if (c != u'"') program += c;
  arguments.assign(command.substr(pos));
}

std::u16string commandFolderCandidate(std::u16string_view commandLine) {
  bool quoted = false;
  size_t end = commandLine.size();
  for (size_t i = 0; i < commandLine.size(); ++i) {
    if (commandLine[i] == u'"') quoted = !quoted;
    else if (commandLine[i] == u';' && !quoted) {
      end = i;
      break;
    }
  }
  std::u16string_view part = commandLine.substr(0, end);
  size_t cut = part.rfind(u'\\');
  if (cut == std::u16string_view::npos) cut = part.find(u':');
  if (cut == std::u16string_view::npos) return {};
  size_t length = cut;
  // C:\bin\x.exe is cut at index 6 and gives C:\bin. A backslash right after a colon is kept,
  // since C: alone would mean the drive's current folder.
  if (part[cut] == u':' || (cut > 0 && part[cut - 1] == u':')) length = cut + 1;
  std::u16string folder;
  for (char16_t c : part.substr(0, length))
    if (c != u'"') folder += c;
  return folder;
}

}  // namespace rp
