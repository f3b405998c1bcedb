/*
 * Builds the text and bytes of the generated batch file. buildBatchFile puts the variable
 * assignments in front of the commands, working in UTF-16, then EncodeBatch picks a code page and
 * normaliseBatchLineEnds fixes the line ends on the encoded bytes. The assignments come from two
 * tables that pair a variable name with a resolver method, and batchSetLine escapes each value for
 * the interpreter. Nothing here touches the disk or keeps state between calls.
 */
#include "batch/batch_script.h"

#include "config/path_variables.h"
#include "core/text.h"

namespace rp {
namespace {

using Value = std::u16string (PathVariableResolver::*)() const;

// The value is a pointer to a resolver method, so one table serves whichever resolver the caller
// passes, and the lookup happens when the lines are written.
struct Variable {
  const char16_t* name;
  Value value;
};

// These become SET "Name=value", where characters such as & in a folder name are plain text. The
// table order is the order of the lines in the batch file. A new variable needs only a row here or
// in kUnquoted.
const Variable kQuoted[] = {
    {u"InstallDir", &PathVariableResolver::installDir},
    {u"Bits", &PathVariableResolver::bits},
    {u"UninstallDir", &PathVariableResolver::uninstallDir},
    {u"SharedDir", &PathVariableResolver::sharedDir},
    {u"InstallerFilepath", &PathVariableResolver::installerFilepath},
    {u"InstallerDir", &PathVariableResolver::installerDir},
    {u"InstallerFilename", &PathVariableResolver::installerFilename},
    {u"InstallerDrive", &PathVariableResolver::installerDrive},
    {u"SystemDir", &PathVariableResolver::systemDir},
    {u"DeviceDir", &PathVariableResolver::deviceDir},
    {u"MediaDir", &PathVariableResolver::mediaDir},
    {u"FavoritesDir", &PathVariableResolver::favoritesDir},
    {u"FavoritesAllDir", &PathVariableResolver::favoritesAllDir},
    {u"FontDir", &PathVariableResolver::fontDir},
    {u"DesktopDir", &PathVariableResolver::desktopDir},
    {u"DesktopAllDir", &PathVariableResolver::desktopAllDir},
    {u"DesktopShortcuts", &PathVariableResolver::desktopShortcuts},
    {u"DocumentDir", &PathVariableResolver::documentDir},
    {u"DocumentAllDir", &PathVariableResolver::documentAllDir},
    {u"ProductName", &PathVariableResolver::productName},
    {u"CompanyName", &PathVariableResolver::companyName},
    {u"ProgramsDir", &PathVariableResolver::programsDir},
    {u"ProgramsDir32", &PathVariableResolver::programsDir32},
    {u"ProgramsDir64", &PathVariableResolver::programsDir64},
    {u"StartMenuAllDir", &PathVariableResolver::startMenuAllDir},
    {u"StartMenuChosen", &PathVariableResolver::startMenuChosen},
    {u"StartMenuDir", &PathVariableResolver::startMenuDir},
    {u"SMProgramsDir", &PathVariableResolver::smProgramsDir},
    {u"SMProgramsAllDir", &PathVariableResolver::smProgramsAllDir},
    {u"StartupDir", &PathVariableResolver::startupDir},
    {u"StartupAllDir", &PathVariableResolver::startupAllDir},
    {u"CommonDir", &PathVariableResolver::commonDir},
    {u"CommonDir32", &PathVariableResolver::commonDir32},
    {u"CommonDir64", &PathVariableResolver::commonDir64},
    {u"Inetpub", &PathVariableResolver::inetpub},
    {u"AppDataDir", &PathVariableResolver::appDataDir},
    {u"AppDataAllDir", &PathVariableResolver::appDataAllDir},
};

const Variable kUnquoted[] = {
    {u"InstallDrive", &PathVariableResolver::installDrive},
    {u"BootDrive", &PathVariableResolver::bootDrive},
    {u"Version", &PathVariableResolver::versionText},
    {u"OldVersion", &PathVariableResolver::oldVersion},
    {u"Portable", &PathVariableResolver::portable},
    {u"OldVersionMajor", &PathVariableResolver::oldVersionMajor},
    {u"OldVersionMinor", &PathVariableResolver::oldVersionMinor},
    {u"OS", &PathVariableResolver::os},
    {u"OSMajor", &PathVariableResolver::osMajor},
    {u"OSMinor", &PathVariableResolver::osMinor},
    {u"OSName", &PathVariableResolver::osName},
};

// The percent sign is not in this list because a caret does not escape it; batchSetLine doubles it
// instead.
bool isCommandSpecial(char16_t c) { return c == u'&' || c == u'|' || c == u'<' || c == u'>' || c == u'^'; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Unquoted, the name X and the value A&B 100% give SET X=A^&B 100%%. Quoted, the same value gives
// SET "X=A&B 100%%", because the ampersand needs no caret between quotes.
std::u16string batchSetLine(std::u16string_view name, std::u16string_view value, bool quoted) {
  std::u16string line = quoted ? u"SET \"" : u"SET ";
  line += name;
  line += u'=';
  // The interpreter reads a batch line in two passes: "%%" gives "%" first, then the characters
  // that end or redirect a command count only outside double quotes, where a caret escapes them.
  bool insideQuotes = quoted;
  for (char16_t c : value) {
    if (c == u'\r' || c == u'\n') continue;  // a line break would end the assignment
    // Handled before the quote test because percent signs are expanded inside quotes as well as
    // outside.
    if (c == u'%') {
      line += u"%%";
      continue;
    }
    // A quote within the value flips the state for what follows it. The quoted value a"b&c becomes
    // SET "X=a"b^&c", with a caret because the ampersand now stands outside the quotes.
    if (c == u'"') insideQuotes = !insideQuotes;
    else if (!insideQuotes && isCommandSpecial(c)) line += u'^';
    line += c;
  }
  if (quoted) line += u'"';
  line += u"\r\n";
  return line;
}

std::u16string batchVariableLines(const PathVariableResolver& resolver) {
  std::u16string lines;
  for (const Variable& v : kQuoted) lines += batchSetLine(v.name, (resolver.*v.value)(), true);
  for (const Variable& v : kUnquoted) lines += batchSetLine(v.name, (resolver.*v.value)(), false);
  return lines;
}

std::string StripPause(std::string_view commands) {
  std::string out;
  size_t start = 0;
  while (start < commands.size()) {
    size_t lf = commands.find('\n', start);
    // The line keeps its LF, so a line that stays is copied with its own ending. The last line may
    // have none and then runs to the end of the text.
    size_t end = lf == std::string_view::npos ? commands.size() : lf + 1;
    std::string_view line = commands.substr(start, end - start);
    std::string_view body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    while (!body.empty() && isBlank(body.front())) body.remove_prefix(1);
    while (!body.empty() && isBlank(body.back())) body.remove_suffix(1);
    if (!body.empty() && body.front() == '@') {
      body.remove_prefix(1);
      while (!body.empty() && isBlank(body.front())) body.remove_prefix(1);
    }
    // The whole remaining body must be the word: "  @Pause " trims to "Pause" with length 5 and is
    // dropped, while "pause >nul" has length 10 and stays.
    bool pause = body.size() == 5;
    // Setting bit 0x20 turns an upper-case letter into its lower-case form, and for these five
    // letters no byte other than the two cases matches.
    for (size_t i = 0; pause && i < 5; ++i) pause = (body[i] | 0x20) == "pause"[i];
    if (!pause) out += line;
    start = end;
  }
  return out;
}

// The chcp line itself is ASCII, so it reads the same in whatever code page is active before it
// takes effect. Its message goes to nul and therefore stays out of a captured log. Pure ASCII text
// has the same bytes in both encodings, so it needs no UTF-8.
std::string EncodeBatch(std::u16string_view text, bool windows7OrLater) {
  bool ascii = true;
  for (char16_t c : text)
    if (c >= 0x80) ascii = false;
  if (windows7OrLater && !ascii) return "@chcp 65001 >nul\r\n" + utf16ToUtf8(text);
  return "@chcp 1252 >nul\r\n" + utf16ToCp1252(text, '?');
}

// Working on encoded bytes is sound for UTF-8 too, since the bytes of CR and LF do not occur
// inside a multi-byte character. For example, "a\nb" becomes "a\r\nb\r\n", and an empty text
// becomes a single CR LF.
std::string normaliseBatchLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

// The SET lines must come before the commands, which can then use names such as %InstallDir%.
// Pauses are stripped while the commands are still Windows-1252 bytes, and the conversion
// afterwards lets the encoder see one uniform text.
std::string buildBatchFile(const PathVariableResolver& resolver, std::string_view commands, bool stripPauses,
                           bool windows7OrLater) {
  std::u16string text = u"@echo off\r\n";
  text += batchVariableLines(resolver);
  text += cp1252ToUtf16(stripPauses ? StripPause(commands) : std::string(commands));
  return normaliseBatchLineEnds(EncodeBatch(text, windows7OrLater));
}

std::string batchCommandsWithAddition(std::string_view configured, std::string_view addition) {
  std::string out(configured);
  if (addition.empty()) return out;
  // Without the break the addition would run on from the last command: "copy a b" plus "del c"
  // must give two lines. An empty configured text gets no leading blank line.
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
  out += addition;
  return out;
}

}  // namespace rp
