#include "builder/cli.h"

#include <cstdio>
#include <iostream>
#include <optional>

#include "builder/build_progress.h"
#include "builder/file_collection.h"
#include "builder/installer_extract.h"
#include "builder/installer_listing.h"
#include "builder/installer_build.h"
#include "builder/installer_source.h"
#include "builder/project_file.h"
#include "core/build_info.h"

namespace rp::builder {

namespace fs = std::filesystem;

namespace {

// The builder is released together with the runtime it joins payloads to.
constexpr const char* kBuilderVersion = kRuntimeVersion;

const char kUsage[] =
    "usage: ramparton-build [build] <project.json> -o <installer.exe> [--runtime <ramparton-setup.exe>] [--quiet]\n"
    "       ramparton-build check <project.json>\n"
    "       ramparton-build inspect <installer.exe>\n"
    "       ramparton-build list <installer.exe>\n"
    "       ramparton-build extract <installer.exe> -o <folder> [--force]\n"
    "       ramparton-build --version\n";

// An empty problem prints the usage text alone, as happens when the program is started without
// arguments.
int usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "ramparton-build: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

int check(const std::string& projectPath) {
  const ProjectResult r = loadProjectFile(fs::u8path(projectPath));
  ProjectError error = r.error;
  if (!r.ok() || !checkProjectForBuild(*r.project, error)) {
    std::cerr << error.text() << "\n";
    return 1;
  }
  std::cout << projectPath << ": " << r.project->files.size() << " files, " << r.project->languages.size()
            << " languages\n";
  return 0;
}

int build(const std::string& projectPath, const std::string& outputPath, const std::string& runtimeOption,
          const std::string& programPath, bool quiet) {
  const ProjectResult r = loadProjectFile(fs::u8path(projectPath));
  if (!r.ok()) {
    std::cerr << r.error.text() << "\n";
    return 1;
  }
  const auto runtimePath = findRuntime(runtimeOption, programPath);
  if (!runtimePath) {
    std::cerr << "ramparton-build: cannot find ramparton-setup.exe beside the builder or in build/windows; "
                 "name it with --runtime\n";
    return 1;
  }
  Bytes runtime;
  if (!readWholeFile(*runtimePath, runtime)) {
    std::cerr << "ramparton-build: cannot read the runtime " << pathText(*runtimePath) << "\n";
    return 1;
  }
  // The progress line goes to a terminal only, never into a log or a pipe.
  std::optional<TerminalProgress> line;
  if (!quiet && standardErrorIsTerminal()) line.emplace(std::cerr);
  const BuildOutput out = buildInstallerFile(*r.project, runtime, fs::u8path(outputPath),
                                            line ? line->listener() : BuildProgress{});
  if (line) line->finish();
  for (const std::string& warning : out.warnings) std::cerr << "ramparton-build: warning: " << warning << "\n";
  if (!out.ok) {
    std::cerr << out.error.text() << "\n";
    return 1;
  }
  if (!quiet)
    std::cout << outputPath << ": " << r.project->files.size() << " files, " << out.imageSize << " bytes (runtime "
              << pathText(*runtimePath) << ")\n";
  return 0;
}

// The installer is read a piece at a time; `installer` stays open for a second read (extract).
std::optional<Inspection> readInstaller(const std::string& installerPath, InstallerFileSource& installer) {
  if (!installer.open(fs::u8path(installerPath))) {
    std::cerr << "ramparton-build: cannot read " << installerPath << "\n";
    return std::nullopt;
  }
  return inspectInstaller(installer);
}

// A damaged installer: what failed first, with the corrupt code the runtime would report.
int damaged(const std::string& installerPath, const std::string& damage) {
  std::cerr << "ramparton-build: " << installerPath << " is damaged: " << damage << "\n";
  return 1;
}

int inspect(const std::string& installerPath) {
  InstallerFileSource installer;
  const auto in = readInstaller(installerPath, installer);
  if (!in) return 1;
  std::cout << installerPath << "\n";
  printInspection(*in, std::cout);
  return in->ok ? 0 : 1;
}

int list(const std::string& installerPath) {
  InstallerFileSource installer;
  const auto in = readInstaller(installerPath, installer);
  if (!in) return 1;
  if (!in->ok) return damaged(installerPath, damageText(*in));
  printFileList(*in, std::cout);
  return 0;
}

int extract(const std::string& installerPath, const std::string& folder, bool overwrite) {
  InstallerFileSource installer;
  const auto in = readInstaller(installerPath, installer);
  if (!in) return 1;
  if (!in->ok) return damaged(installerPath, damageText(*in));
  const ExtractResult r = extractFiles(installer, *in, fs::u8path(folder), overwrite);
  if (r.damaged) return damaged(installerPath, r.error);
  if (!r.ok) {
    std::cerr << "ramparton-build: " << r.error << "\n";
    return 1;
  }
  std::cout << folder << ": " << r.written << " files\n";
  return 0;
}

int run(const std::vector<std::string>& args, const std::string& programPath) {
  if (args.empty()) return usage("");
  if (args[0] == "-h" || args[0] == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (args[0] == "check") {
    if (args.size() != 2) return usage("check takes one project file");
    return check(args[1]);
  }
  if (args[0] == "--version") {
    std::cout << "ramparton-build " << kBuilderVersion << " (runtime " << kRuntimeVersion << ")\n";
    return 0;
  }
  if (args[0] == "inspect") {
    if (args.size() != 2) return usage("inspect takes one installer");
    return inspect(args[1]);
  }
  if (args[0] == "list") {
    if (args.size() != 2) return usage("list takes one installer");
    return list(args[1]);
  }
  if (args[0] == "extract") {
    std::string installer, folder;
    bool force = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      if ((a == "-o" || a == "--output") && i + 1 == args.size()) return usage(a + " needs a folder");
      if (a == "-o" || a == "--output") folder = args[++i];
      else if (a == "--force") force = true;
      else if (!a.empty() && a[0] == '-') return usage("unknown option " + a);
      else if (installer.empty()) installer = a;
      else return usage("extract takes one installer");
    }
    if (installer.empty()) return usage("no installer given");
    if (folder.empty()) return usage("no output folder given (-o)");
    return extract(installer, folder, force);
  }
  std::size_t i = args[0] == "build" ? 1 : 0;
  std::string project, output, runtime;
  bool quiet = false;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "-o" || a == "--output" || a == "--runtime") && i + 1 == args.size()) return usage(a + " needs a value");
    if (a == "-o" || a == "--output") output = args[++i];
    else if (a == "--runtime") runtime = args[++i];
    else if (a == "--quiet" || a == "-q") quiet = true;
    else if (!a.empty() && a[0] == '-') return usage("unknown option " + a);
    else if (project.empty()) project = a;
    else return usage("more than one project file given");
  }
  if (project.empty()) return usage("no project file given");
  if (output.empty()) return usage("no output file given (-o)");
  return build(project, output, runtime, programPath, quiet);
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args, const std::string& programPath) {
  // The readers report by results; what the standard library throws (a name it cannot convert,
  // memory) still ends with a message and the failure code, never with an abort.
  try {
    return run(args, programPath);
  } catch (const std::exception& e) {
    std::cerr << "ramparton-build: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace rp::builder
