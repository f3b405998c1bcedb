// ramparton-build: makes installers from project files and inspects built installers.
#include <cstdio>
#include <string>
#include <vector>

#include "builder/cli.h"
#include "core/text.h"

#if defined(_WIN32)
// Windows hands a narrow main() its arguments in the ANSI code page, which cannot hold every
// file name; the builder reads its arguments as UTF-8, so it takes them as UTF-16 (linked with
// -municode) and converts them.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(rp::utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
  if (args.empty()) args.push_back("ramparton-build");
  return rp::builder::runCommandLine(std::vector<std::string>(args.begin() + 1, args.end()), args[0]);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return rp::builder::runCommandLine(args, argc > 0 ? argv[0] : "ramparton-build");
}
#endif
