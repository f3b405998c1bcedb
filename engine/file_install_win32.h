#pragma once
// The file step of the install run: one archive record from its destination to the written file,
// with the overwrite rules, uninstall entries, follow-up lists, retries, verification, attributes,
// time stamps and replacement at the next restart.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/failure_summary.h"
#include "payload/archive.h"

namespace rp {

// The whole step for one record (destinations and lists from installState(); the product flags
// and the portable shared subfolder from configurationRecord()).
void InstallFile(const FileRecord& record, int index);

// Writes one file: up to three attempts, optional read-back verification, then time stamps and
// attributes. Returns true when the file was written in place. When it returns false, `deferred`
// tells whether the file was registered to replace the destination at the next restart (the
// restart-required bit is then set and the paragraph goes to the run log instead of `summary`).
// `existed` (the destination existed when checked) allows the replacement at restart.
bool WriteInstalledFile(const std::string& destination, const uint8_t* data, int64_t size,
                        const PayloadTimestamp& timestamp, FailureSummary& summary, int32_t attributes,
                        bool existed, bool& deferred);

}  // namespace rp
