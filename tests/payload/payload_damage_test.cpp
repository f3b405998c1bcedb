// Damaged and truncated payloads: every reader ends with a corrupt code (or the version message),
// never a crash or a read outside the section. Run under the sanitizers in build/host-asan.
#include <gtest/gtest.h>

#include <random>

#include "payload/archive_reader.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_reader.h"
#include "tests/payload/payload_samples.h"

namespace rp {
namespace {

struct Outcome {
  int code = 0;
  bool versionMismatch = false;
};

// The installer's order: header, configuration, archive region, records, final checks.
Outcome readWhole(const std::string& section) {
  // An exact-size heap copy, so that any read past the end is an overflow the sanitizers catch.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[section.size() ? section.size() : 1]);
  std::copy(section.begin(), section.end(), copy.get());
  PayloadHeader header;
  ConfigurationRecord record;
  LanguageTables languages;
  PayloadCipher cipher;
  ConfigurationContext context;
  context.programsFolder32 = u"C:\\PF";
  const PayloadReadResult r = readPayload(copy.get(), section.size(), context, header, record, languages, cipher);
  if (!r.ok()) return {r.corruptCode, r.versionMismatch};
  if (static_cast<std::size_t>(header.payloadSize) > section.size() || static_cast<std::size_t>(header.payloadSize) < header.archiveOffset)
    return {corrupt::kArchiveRegionSize, false};
  MemoryArchiveSource source(copy.get() + header.archiveOffset, static_cast<std::size_t>(header.payloadSize) - header.archiveOffset);
  ArchiveReader reader(source, ArchiveSettings::from(header, record.productFlags, &cipher, false));
  if (int code = reader.open()) return {code, false};
  for (std::int32_t i = 0; i < header.fileCount; ++i) {
    FileRecord f;
    if (int code = reader.next(f)) return {code, false};
  }
  return {reader.finish(), false};
}

std::string samplePayload(bool enciphered, bool compressed) {
  const std::array<std::uint8_t, 8> key = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
  static PayloadCipher cipher;
  cipher.setKey(key.data(), key.size());
  ConfigurationRecord record = test::fullRecord();
  if (compressed) record.productFlags.flags |= flags::kCompressedArchive;
  ArchiveWriterOptions archiveOptions;
  archiveOptions.compressed = compressed;
  archiveOptions.cipher = enciphered ? &cipher : nullptr;
  archiveOptions.blockSize = 3000;
  auto files = test::sampleFiles();
  files[2].data.resize(9000);
  PayloadWriterOptions options;
  if (enciphered) options.cipherKey = key;
  return writePayload(record, test::sampleLanguages(40), test::sampleArchive(files, archiveOptions), options).bytes;
}

TEST(PayloadDamage, IntactPayloadsReadWhole) {
  for (bool enciphered : {false, true}) {
    for (bool compressed : {false, true}) {
      const Outcome o = readWhole(samplePayload(enciphered, compressed));
      EXPECT_EQ(o.code, 0) << enciphered << compressed;
    }
  }
}

TEST(PayloadDamage, TruncationsEndWithACode) {
  for (bool enciphered : {false, true}) {
    const std::string payload = samplePayload(enciphered, true);
    for (std::size_t n = 0; n < payload.size(); n += 1 + n / 50) {
      const Outcome o = readWhole(payload.substr(0, n));
      EXPECT_TRUE(o.code != 0 || o.versionMismatch) << n;
    }
  }
}

TEST(PayloadDamage, RandomByteDamageIsCaught) {
  std::mt19937 rng(20261218);
  for (bool enciphered : {false, true}) {
    for (bool compressed : {false, true}) {
      const std::string payload = samplePayload(enciphered, compressed);
      // Bytes no check covers: the version text (other separators read the same), the flag word
      // and the stub checksum (tested only by the self-check).
      const std::size_t flagsAt = 4 + 5, stubAt = flagsAt + 12;
      auto uncovered = [&](std::size_t at) {
        return (at >= 4 && at < flagsAt + 4) || (at >= stubAt && at < stubAt + 4);
      };
      for (int round = 0; round < 150; ++round) {
        std::string damaged = payload;
        const int hits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < hits; ++k) {
          // Bias towards the header, where one byte changes the most.
          std::size_t at;
          do {
            at = (rng() % 3 == 0) ? rng() % 200 : rng() % damaged.size();
          } while (uncovered(at));
          damaged[at] = static_cast<char>(rng());
        }
        if (damaged == payload) continue;
        const Outcome o = readWhole(damaged);
        EXPECT_TRUE(o.code != 0 || o.versionMismatch) << round;
      }
    }
  }
}

TEST(PayloadDamage, HeaderFieldsSetToExtremes) {
  const std::string payload = samplePayload(false, true);
  PayloadHeader header;
  ASSERT_TRUE(readPayloadHeader(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(), header).ok());
  const std::size_t fieldsAt = 4 + header.version.size() + 1;
  for (std::size_t field = 0; field < 8 + static_cast<std::size_t>(header.fileCount); ++field) {
    for (std::uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x40000001u}) {
      std::string damaged = payload;
      for (int i = 0; i < 4; ++i) damaged[fieldsAt + 4 * field + i] = static_cast<char>(value >> (8 * i));
      const Outcome o = readWhole(damaged);
      (void)o;  // the sanitizers and a clean return are the test
    }
  }
}

}  // namespace
}  // namespace rp
