#pragma once
// Reading a built installer back without running it: the ".setup" section, the payload header,
// the configuration record and language tables, and the file list, with every checksum verified.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "builder/pe_image.h"
#include "payload/language_tables.h"
#include "payload/archive.h"
#include "payload/configuration_record.h"
#include "payload/payload_header.h"

namespace rp::builder {

struct InspectedFile {
  FileRecord record;            // data pointers cleared
  std::vector<std::uint8_t> data;
};

struct Inspection {
  bool ok = false;                     // every check passed
  std::vector<std::string> problems;   // what failed, in order ("corrupt code 55: ...")
  std::vector<std::string> notes;      // facts (section place, sizes)
  PayloadHeader header;
  ConfigurationRecord record;
  LanguageTables languages;
  std::vector<InspectedFile> files;
  std::uint32_t sectionOffset = 0;
  bool stubChecksumMatches = false;
  bool imageChecksumMatches = false;
};

// Checks and decodes everything in `image` (the installer's bytes).
Inspection inspectInstaller(const Bytes& image);

// The report `inspect` prints.
void printInspection(const Inspection& inspection, std::ostream& out);

}  // namespace rp::builder
