#include "builder/cli.h"

#include <cstdio>
#include <iostream>

#include "builder/file_collection.h"
#include "builder/project_file.h"

namespace rp::builder {

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: ramparton-build [build] <project.json> -o <installer.exe> [--runtime <ramparton-setup.exe>]\n"
    "       ramparton-build check <project.json>\n"
    "       ramparton-build inspect <installer.exe>\n";

int usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "ramparton-build: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

int check(const std::string& projectPath) {
  const ProjectResult r = loadProjectFile(fs::u8path(projectPath));
  if (!r.ok()) {
    std::cerr << r.error.text() << "\n";
    return 1;
  }
  std::cout << projectPath << ": " << r.project->files.size() << " files, " << r.project->languages.size()
            << " languages\n";
  return 0;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args, const std::string& programPath) {
  if (args.empty()) return usage("");
  if (args[0] == "-h" || args[0] == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (args[0] == "check") {
    if (args.size() != 2) return usage("check takes one project file");
    return check(args[1]);
  }
  return usage("building and inspecting installers is not available in this build");
}

}  // namespace rp::builder
