#include <gtest/gtest.h>

#include <filesystem>

#include "builder/file_collection.h"
#include "builder/pe_image.h"
#include "tests/support/pe_test_image.h"
#include "tests/support/test_paths.h"

using namespace rp::builder;

namespace {

Bytes payloadOf(std::size_t size) {
  Bytes p(size);
  for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return p;
}

}  // namespace

TEST(PeImage, AddsSetupSectionBehindEverythingAndRestoresSizesWhenRemoved) {
  rp::test::TestImageShape shape;
  shape.trailingBytes = 0x123;  // like a COFF symbol table behind the last section
  const Bytes runtime = rp::test::makeTestPeImage(shape);
  const auto before = readPeLayout(runtime);
  ASSERT_TRUE(before);

  const Bytes payload = payloadOf(5000);
  const SetupSectionResult r = addSetupSection(runtime, payload, /*exactEnd=*/false);
  ASSERT_TRUE(r.ok) << r.error;
  const auto after = readPeLayout(r.image);
  ASSERT_TRUE(after);

  ASSERT_EQ(after->sections.size(), before->sections.size() + 1);
  const PeSection& s = after->sections.back();
  EXPECT_EQ(s.name, ".setup");
  EXPECT_EQ(after->findSection(".setup"), static_cast<int>(before->sections.size()));
  EXPECT_EQ(s.rawOffset % before->fileAlignment, 0u);
  EXPECT_GE(s.rawOffset, runtime.size());
  EXPECT_EQ(s.virtualAddress, before->sizeOfImage);
  EXPECT_EQ(s.virtualSize, payload.size());
  EXPECT_EQ(s.rawSize % before->sectionAlignment, 0u);
  EXPECT_EQ(r.image.size(), static_cast<std::size_t>(s.rawOffset) + s.rawSize);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), r.image.begin() + s.rawOffset));
  // Taking the section's raw size away again gives the runtime's sizes exactly.
  EXPECT_EQ(after->sizeOfImage - s.rawSize, before->sizeOfImage);
  EXPECT_EQ(after->sizeOfInitializedData - s.rawSize, before->sizeOfInitializedData);
  // Everything the runtime had is unchanged in front of the new section (but the header fields).
  EXPECT_TRUE(std::equal(runtime.begin() + before->sizeOfHeaders, runtime.end(), r.image.begin() + before->sizeOfHeaders));
}

TEST(PeImage, ExactEndPutsThePayloadsLastByteAtTheEndOfTheFile) {
  const Bytes runtime = rp::test::makeTestPeImage();
  const Bytes payload = payloadOf(777);
  const SetupSectionResult r = addSetupSection(runtime, payload, /*exactEnd=*/true);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.image.size(), static_cast<std::size_t>(r.sectionRawOffset) + payload.size());
  EXPECT_EQ(r.sectionRawSize, payload.size());
  EXPECT_EQ(r.image.back(), payload.back());
  const auto after = readPeLayout(r.image);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->sizeOfImage % after->sectionAlignment, 0u);
  EXPECT_GE(after->sizeOfImage, after->sections.back().virtualAddress + payload.size());
}

TEST(PeImage, GrowsTheHeadersWhenTheSectionTableIsFull) {
  rp::test::TestImageShape shape;
  shape.sections = 20;        // 0x178 + 20 * 40 = 0x498: the table fills the headers exactly
  shape.headersSize = 0x4A0;  // no room for a 21st entry
  shape.fileAlignment = 0x20;
  const Bytes runtime = rp::test::makeTestPeImage(shape);
  const auto before = readPeLayout(runtime);
  ASSERT_TRUE(before);
  const SetupSectionResult r = addSetupSection(runtime, payloadOf(100), false);
  ASSERT_TRUE(r.ok) << r.error;
  const auto after = readPeLayout(r.image);
  ASSERT_TRUE(after);
  EXPECT_GT(after->sizeOfHeaders, before->sizeOfHeaders);
  ASSERT_EQ(after->sections.size(), 21u);
  for (std::size_t i = 0; i < before->sections.size(); ++i) {
    const PeSection& a = before->sections[i];
    const PeSection& b = after->sections[i];
    EXPECT_EQ(b.rawOffset - a.rawOffset, after->sizeOfHeaders - before->sizeOfHeaders);
    EXPECT_TRUE(std::equal(runtime.begin() + a.rawOffset, runtime.begin() + a.rawOffset + a.rawSize,
                           r.image.begin() + b.rawOffset))
        << "section " << i << " moved without its data";
  }
}

TEST(PeImage, RefusesImagesThatCannotTakeAPayload) {
  Bytes notPe(200, 0);
  EXPECT_FALSE(addSetupSection(notPe, payloadOf(10), false).ok);
  const SetupSectionResult once = addSetupSection(rp::test::makeTestPeImage(), payloadOf(10), false);
  ASSERT_TRUE(once.ok);
  const SetupSectionResult twice = addSetupSection(once.image, payloadOf(10), false);
  EXPECT_FALSE(twice.ok);
  EXPECT_NE(twice.error.find(".setup"), std::string::npos);
}

TEST(PeImage, ChecksumMatchesTheLinkersChecksumOfTheRuntime) {
  // The mingw-w64 linker writes the image checksum; ours must agree on the unchanged runtime.
  const std::filesystem::path runtime =
      std::filesystem::path(rp::test::sourceDir()) / "build" / "windows" / "ramparton-setup.exe";
  Bytes image;
  if (!readWholeFile(runtime, image)) GTEST_SKIP() << "no Windows build of the runtime";
  const auto pe = readPeLayout(image);
  ASSERT_TRUE(pe);
  const std::uint32_t stored = readU32(image, pe->checksumOffset);
  if (stored == 0) GTEST_SKIP() << "the runtime carries no checksum";
  EXPECT_EQ(imageChecksum(image, pe->checksumOffset), stored);
  // The field's own value never changes the result.
  writeU32(image, pe->checksumOffset, 0x12345678);
  EXPECT_EQ(imageChecksum(image, pe->checksumOffset), stored);
}

// The smallest form of a damaged runtime: alignments that pass simple checks but are no powers of
// two, or lie beyond what a loader accepts; padding to them would grow the image towards 2 GB.
TEST(PeImage, RefusesAlignmentsOutsideTheFormatsLimits) {
  struct Case {
    std::uint32_t fileAlignment, sectionAlignment;
    bool accepted;
  };
  const Case cases[] = {
      {0x200, 0x1000, true},       {0x1000, 0x1000, true},    {0x10000, 0x10000, true},
      {0x20, 0x20, true},          {0x200, 0x200000, true},   {491782181, 1650592269, false},
      {0x300, 0x1000, false},      {0x200, 0x1800, false},    {0x20, 0x1000, true},
      {0x20000, 0x20000, false},   {0x20, 0x40, false},       {0x200, 0x400000, false},
      {0x200, 0x80000000, false},  {0x1000, 0x200, false},    {0, 0x1000, false},
  };
  for (const Case& c : cases) {
    rp::test::TestImageShape shape;
    shape.fileAlignment = c.fileAlignment;
    shape.sectionAlignment = c.sectionAlignment;
    const Bytes image = rp::test::makeTestPeImage(shape);
    SCOPED_TRACE(testing::Message() << std::hex << c.fileAlignment << " / " << c.sectionAlignment);
    EXPECT_EQ(readPeLayout(image).has_value(), c.accepted);
    const SetupSectionResult r = addSetupSection(image, payloadOf(10), false);
    EXPECT_EQ(r.ok, c.accepted) << r.error;
    if (!c.accepted) {
      EXPECT_NE(r.error.find("alignment"), std::string::npos) << r.error;
    }
    EXPECT_LT(r.image.size(), 0x300000u);
  }
}

// Headers that claim more bytes than the file has: growing them for the new section entry would
// move bytes from beyond the end (found by fuzzing).
TEST(PeImage, RefusesHeadersLongerThanTheFile) {
  rp::test::TestImageShape shape;
  shape.sections = 1;
  shape.headersSize = 0x1A0;  // the file ends with the section table
  shape.sectionRawSize = 0;
  Bytes image = rp::test::makeTestPeImage(shape);
  ASSERT_EQ(image.size(), 0x1A0u);
  ASSERT_TRUE(readPeLayout(image).has_value());
  const std::size_t sizeOfHeaders = 0x80 + 24 + 60;
  image[sizeOfHeaders] = 0xB0;  // SizeOfHeaders 0x1B0
  image[sizeOfHeaders + 1] = 0x01;
  std::string error;
  EXPECT_FALSE(readPeLayout(image, &error).has_value());
  EXPECT_NE(error.find("headers"), std::string::npos) << error;
  EXPECT_FALSE(addSetupSection(image, payloadOf(10), false).ok);
}

// The checksum as the system defines it: the file's 16-bit words added with the carry folded back
// after each, the CheckSum field's two words left out, a last odd byte as a word of its own.
std::uint32_t foldedWordSum(const Bytes& image, std::uint32_t checksumOffset) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < image.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    sum += readU16(image, i);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  if (image.size() % 2 != 0) {
    sum += image.back();
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<std::uint32_t>(image.size());
}

TEST(PeImage, ChecksumSummedInPiecesAtAnyOffsetsIsTheChecksumOfTheWholeFile) {
  struct Case {
    const char* what;
    Bytes image;
    std::uint32_t checksumOffset;
  };
  Bytes mixed(70001);
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
  const Case cases[] = {
      {"mixed bytes, odd length", mixed, 216},
      {"all zero", Bytes(4096, 0), 216},
      {"all 0xFF (the sum folds to 0xFFFF)", Bytes(4096, 0xFF), 216},
      {"one byte", Bytes{0x7F}, 216},
      {"field at an odd offset", mixed, 217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t expected = foldedWordSum(c.image, c.checksumOffset);
    EXPECT_EQ(imageChecksum(c.image, c.checksumOffset), expected);
    // Pieces of uneven lengths, added back to front, one of them across the field.
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t at = 0, n = 1; at < c.image.size(); at += n, n = n * 3 + 2)
      pieces.emplace_back(at, std::min(n, c.image.size() - at));
    ImageChecksumSum sum(c.checksumOffset);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) sum.add(it->first, c.image.data() + it->first, it->second);
    EXPECT_EQ(sum.value(c.image.size()), expected);
  }
}

TEST(PeImage, PlannedSectionIsTheImageInFrontOfThePayload) {
  const Bytes runtime = rp::test::makeTestPeImage();
  for (bool exactEnd : {false, true}) {
    const Bytes payload = payloadOf(5000);
    const SetupSectionResult whole = addSetupSection(runtime, payload, exactEnd);
    const SetupSectionPlan plan = planSetupSection(runtime, payload.size(), exactEnd);
    ASSERT_TRUE(whole.ok && plan.ok);
    EXPECT_EQ(plan.sectionRawOffset, whole.sectionRawOffset);
    EXPECT_EQ(plan.sectionRawSize, whole.sectionRawSize);
    EXPECT_TRUE(plan.head == Bytes(whole.image.begin(), whole.image.begin() + whole.sectionRawOffset));
    // Only the headers depend on the size: the head keeps its length for any payload.
    EXPECT_EQ(planSetupSection(runtime, 1, exactEnd).head.size(), plan.head.size());
  }
  EXPECT_FALSE(planSetupSection(runtime, 0x80000000ull, true).ok);  // beyond 2 GB
}
