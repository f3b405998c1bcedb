/*
 * Splits the installer's command line into tokens and turns them into settings, or into the first
 * part of a usage message. Parsing takes the tokens in order and stops at the first one it can't
 * accept, returning the settings gathered so far with the error. It doesn't touch the process-wide
 * settings, which keep their defaults until a caller passes some to setCommandLine. The usage text
 * is built separately from a message and a program name.
 */
#include "config/command_line.h"

#include "core/lk_core.h"
#include "core/text.h"

namespace rp {
namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Takes the next token from position; empty at the end of the line.
std::u16string nextToken(std::u16string_view line, std::size_t& position) {
  while (position < line.size() && isBlank(line[position])) ++position;
  std::u16string token;
  while (position < line.size() && !isBlank(line[position])) {
    // Blanks inside quotes don't end the token, so /d:"C:\My App" stays in one piece. Without a
    // closing quote the part runs to the end of the line.
    if (line[position] == u'"') {
      std::size_t close = line.find(u'"', position + 1);
      std::size_t end = close == std::u16string_view::npos ? line.size() : close + 1;
      token.append(line.substr(position, end - position));
      position = end;
    } else {
      token += line[position++];
    }
  }
  return token;
}

// The value of a /b1:-style atom: narrow (ANSI, "?"), one trailing quote off, back-quotes to double
// quotes, "~~" to line breaks.
std::string batchText(const String& rest) {
  String narrow;
  rest.toNarrow(narrow, kAnsiCodePage, '?');
  // The closing quote goes before back-quotes are turned, so a back-quote at the very end survives
  // as a double quote. The text echo `hi`~~pause" becomes echo "hi", a line break and pause.
  if (narrow.length() > 0 && narrow.byteAt(narrow.length() - 1) == '"') narrow.setLength(narrow.length() - 1);
  narrow.replaceByte('`', '"');
  narrow.replaceNarrow("~~", "\r\n");
  return narrow.toNarrowString();
}

CommandLineSettings gSettings;

}  // namespace

std::vector<std::u16string> commandLineTokens(std::u16string_view line) {
  std::vector<std::u16string> tokens;
  std::size_t position = 0;
  nextToken(line, position);  // the program's own path
  while (int(tokens.size()) < kMaxCommandLineTokens) {
    std::u16string token = nextToken(line, position);
    if (token.empty()) break;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

CommandLineResult parseCommandLine(std::u16string_view line) {
  CommandLineResult result;
  CommandLineSettings& s = result.settings;
  for (const std::u16string& token : commandLineTokens(line)) {
    // Tokens are not empty here, because commandLineTokens stops at the first empty one, so
    // reading the first unit is valid.
    if (token[0] != u'/' && token[0] != u'-') {
      result.ok = false;
      result.error = u"Unexpected command line parameter:\r\n" + token;
      return result;
    }
    String atom(std::u16string_view(token).substr(1));
    std::u16string_view text = atom.wideView();
    if (equalsIgnoreCase(text, u"A")) {
      s.automatic = true;
    } else if (atom.stripPrefixIgnoreCase(u"D:")) {
      atom.stripEnclosing(u'"');
      s.destinationOverride = atom.toU16();
      s.destinationOverrideNarrow = toNarrowPath(s.destinationOverride, kAnsiCodePage);
    } else if (atom.stripPrefixIgnoreCase(u"N:")) {
      atom.stripEnclosing(u'"');
      s.productNameOverride = atom.toU16();
    } else if (atom.stripPrefixIgnoreCase(u"U")) {
      // An atom that merely begins with u lands here too, so /uninstall counts as a request
      // without a name and fails the check after the loop.
      s.uninstallRequested = true;
      if (atom.stripFirst(u':')) {
        atom.stripEnclosing(u'"');
        s.uninstallProductName = atom.toU16();
      }
    } else if (atom.stripPrefixIgnoreCase(u"R:\"")) {
      // The prefix took the opening quote with it, so just the closing one is left to remove. An
      // /r: without a quote doesn't match and ends as an illegal atom.
      atom.stripLast(u'"');
      atom.replaceUnit(u'`', u'"');
      s.runAfterInstall = atom.toU16();
    } else if (atom.stripPrefixIgnoreCase(u"B1:\"")) {
      s.preInstallBatch = batchText(atom);
    } else if (atom.stripPrefixIgnoreCase(u"B2:\"")) {
      s.postInstallBatch = batchText(atom);
    } else if (atom.stripPrefixIgnoreCase(u"B3:\"")) {
      s.exitBatch = batchText(atom);
    } else if (equalsIgnoreCase(text, u"Silent")) {
      s.automatic = true;
      s.silent = true;
    } else if (equalsIgnoreCase(text, u"MIN")) {
      s.startMinimised = true;
    } else if (!text.empty()) {
      result.ok = false;
      result.error = u"Illegal command line atom:\r\n" + token;
      return result;
    }
  }
  // Checked after the loop because a later /u:"name" can still supply the name for an earlier bare
  // /u.
  if (s.uninstallRequested && s.uninstallProductName.empty()) {
    result.ok = false;
    result.error = u"Product name required";
  }
  return result;
}

std::u16string usageText(std::u16string_view message, std::u16string_view programFileName) {
  std::u16string text(message);
  text += u"\r\n\r\nUsage:\r\n";
  text += programFileName;
  text +=
      u" [/a] [/b1:\"commands\"] [/b2:\"commands\"] [/b3:\"commands\"] [/d:\"dir\"] [/n:\"name\"] [/u:\"name\"] "
      u"[/r:\"program\"] [/silent]\r\n\r\n"
      u"/a                  \tAutomatic mode.\r\n"
      u"/d:\"dir\"        \tOverride installation path.\r\n"
      u"/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
      u"/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
      u"/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
      u"/n:\"name\"\tOverride product name.\r\n"
      u"/u:\"name\"\tUninstall product by name.\r\n"
      u"/r:\"program\"\tRun the specified program after a successful installation.\r\n"
      u"/silent\tDisplay no user interface.";
  return text;
}

const CommandLineSettings& commandLine() { return gSettings; }
void setCommandLine(const CommandLineSettings& settings) { gSettings = settings; }

}  // namespace rp
