// ramparton-build: makes installers from project files and inspects built installers.
#include <cstdio>
#include <string>
#include <vector>

#include "builder/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return rp::builder::runCommandLine(args, argc > 0 ? argv[0] : "ramparton-build");
}
