#pragma once
// Every coding a project can ask of the builder: each cipher, compressed or stored, the archive
// in the setup section or in the file after it.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace rp::test {

struct ArchiveCoding {
  const char* cipher;
  bool compress;
  bool inFile;

  std::string name() const {
    return std::string(cipher) + (compress ? " compressed" : " stored") + (inFile ? " in file" : " in section");
  }
  // The project with this coding set.
  nlohmann::json appliedTo(nlohmann::json project) const {
    project["coding"]["cipher"] = cipher;
    project["coding"]["compress"] = compress;
    project["coding"]["archiveInFile"] = inFile;
    return project;
  }
};

inline std::vector<ArchiveCoding> everyArchiveCoding() {
  std::vector<ArchiveCoding> codings;
  for (const char* cipher : {"mask", "blowfish"})
    for (bool compress : {true, false})
      for (bool inFile : {false, true}) codings.push_back({cipher, compress, inFile});
  return codings;
}

}  // namespace rp::test
