#pragma once
// Reading a built installer back without running it: the ".setup" section, the payload header,
// the configuration record and language tables, and the file list, with every checksum verified.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "builder/pe_image.h"
#include "payload/language_tables.h"
#include "payload/archive.h"
#include "payload/archive_reader.h"
#include "payload/configuration_record.h"
#include "payload/payload_header.h"

namespace rp::builder {

struct InspectedFile {
  FileRecord record;            // data pointers cleared
  std::uint64_t dataSize = 0;   // the record's data length
  std::uint32_t dataChecksum = 0;  // the payload checksum of the data as it was read
  std::vector<std::uint8_t> data;  // the data, when the inspection keeps it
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

// Checks and decodes everything in `image` (the installer's bytes), keeping every file's data.
Inspection inspectInstaller(const Bytes& image);

// Takes the data of each record as the archive is read: `record` still carries it (data, or
// dataStream for a record streamed a decoded block at a time), `file` is the entry being added.
// Returns 0, the corrupt code the data failed with, or kRecordVisitStopped when the visitor ends
// the read for a reason of its own (the inspection then reports nothing more).
inline constexpr int kRecordVisitStopped = -1;
using RecordVisitor = std::function<int(std::int32_t index, FileRecord& record, InspectedFile& file)>;

// The same over `installer` (the whole file, from its first byte), read a piece at a time: the
// headers, the payload header and configuration, then the archive block by block. Without a
// visitor every record's data is checked and dropped (the files keep their sizes, not their data).
Inspection inspectInstaller(ArchiveSource& installer, const RecordVisitor& visit = {});

// The report `inspect` prints.
void printInspection(const Inspection& inspection, std::ostream& out);

}  // namespace rp::builder
