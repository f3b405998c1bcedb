#pragma once
// The installer's command line: tokens, atoms and the values they set.
//
//   /a  /silent  /min  /d:"dir"  /n:"name"  /u[:"name"]  /r:"program"  /b1: /b2: /b3:"commands"
// "-" may replace "/"; atoms ignore case. At most 19 tokens after the program path are examined.
#include <string>
#include <string_view>
#include <vector>

namespace rp {

struct CommandLineSettings {
  bool automatic = false;            // /a or /silent
  bool silent = false;               // /silent
  bool startMinimised = false;       // /min
  bool uninstallRequested = false;   // any atom beginning with "u"
  std::u16string uninstallProductName;
  std::u16string destinationOverride;      // /d:, without enclosing quotes
  std::string destinationOverrideNarrow;   // its narrow path form ("|" + UTF-8 unless ASCII)
  std::u16string productNameOverride;      // /n:
  std::u16string runAfterInstall;          // /r:", back-quotes turned into double quotes
  // Extra batch texts (ANSI code page): Pre-Installation (/b1:), Post-Installation (/b2:),
  // Installation-Exit (/b3:); "~~" became "\r\n", back-quotes double quotes.
  std::string preInstallBatch;
  std::string postInstallBatch;
  std::string exitBatch;
};

struct CommandLineResult {
  CommandLineSettings settings;  // as far as the parse got
  bool ok = true;
  // On a usage error: the first part of the usage message, for example
  // "Unexpected command line parameter:\r\n/x" or "Product name required".
  std::u16string error;
};

inline constexpr int kMaxCommandLineTokens = 19;

// Splits a whole command line (program path first) into the tokens after the program path:
// white space separates, a double quote starts a quoted part (kept with its quotes) that runs to
// the next double quote or the end; stops at the end, at an empty token or after 19 tokens.
std::vector<std::u16string> commandLineTokens(std::u16string_view commandLine);

// Parses a whole command line. A request to uninstall without a product name is an error here.
CommandLineResult parseCommandLine(std::u16string_view commandLine);

// The usage text: message first, then the executable's file name (without folder).
std::u16string usageText(std::u16string_view message, std::u16string_view programFileName);

// The process-wide settings of the running process (set once by the entry).
const CommandLineSettings& commandLine();
void setCommandLine(const CommandLineSettings& settings);

}  // namespace rp
