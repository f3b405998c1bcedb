#pragma once
// The builder's command line.
//   ramparton-build [build] <project.json> -o <installer.exe> [--runtime <ramparton-setup.exe>]
//   ramparton-build check <project.json>
//   ramparton-build inspect <installer.exe>
//   ramparton-build list <installer.exe>
//   ramparton-build extract <installer.exe> -o <folder> [--force]
//   ramparton-build --version
// Exit codes: 0 done, 1 the project, runtime or installer is wrong, 2 usage error.
#include <string>
#include <vector>

namespace rp::builder {

int runCommandLine(const std::vector<std::string>& args, const std::string& programPath);

}  // namespace rp::builder
