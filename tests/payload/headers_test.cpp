// The payload interfaces compile together and their defaults are what the stream expects.
#include <gtest/gtest.h>

#include "payload/language_tables.h"
#include "payload/archive.h"
#include "payload/archive_reader.h"
#include "payload/archive_writer.h"
#include "payload/compare_versions.h"
#include "payload/configuration_reader.h"
#include "payload/configuration_record.h"
#include "payload/configuration_writer.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_checksum.h"
#include "payload/payload_decoding.h"
#include "payload/payload_header.h"
#include "payload/payload_writer.h"

namespace rp {
namespace {

// Pins the bits silentAdjusted changes in both flag words: all ones as input exposes the bits it
// clears, all zeros the bits it sets.
TEST(SilentAdjustment, ClearsAndSetsTheListedBits) {
  ProductFlags all{0xFFFFFFFFu, 0xFFFFFFFFu};
  ProductFlags none{0, 0};
  EXPECT_EQ(silentAdjusted(all).flags, 0x7FFFFF7Fu);
  EXPECT_EQ(silentAdjusted(none).flags, 0x30600000u);
  // The cleared mask 0x8121C and the set bit 0x800 don't overlap, so the order of clearing and
  // setting can't change this word.
  EXPECT_EQ(silentAdjusted(all).flagsHigh, ~0x8121Cu);
  EXPECT_EQ(silentAdjusted(none).flagsHigh, 0x800u);
}

}  // namespace
}  // namespace rp
