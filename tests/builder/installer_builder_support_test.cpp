// The test helpers that build and damage installers point at the fields they name.
#include <gtest/gtest.h>

#include "builder/installer_listing.h"
#include "builder/pe_image.h"
#include "tests/support/installer_builder.h"

using namespace rp::test;

namespace {
// Matches by substring, so a test can look for one problem in the list without fixing its full
// wording, its position or what else was reported.
bool mentions(const rp::builder::Inspection& in, const std::string& text) {
  for (const std::string& p : in.problems)
    if (p.find(text) != std::string::npos) return true;
  return false;
}
}  // namespace

TEST(InstallerBuilderSupport, HeaderFieldsAndPatchesHitTheirTargets) {
  if (!std::filesystem::exists(runtimeExecutable())) GTEST_SKIP() << "no Windows build of the runtime";
  InstallerProject p("Support Helper Test");
  p.file("one.txt", "1").file("two.txt", "22");
  const BuiltInstaller setup = p.build();
  ASSERT_TRUE(setup.ok) << setup.error;
  const auto bytes = readFileBytes(setup.path);
  EXPECT_EQ(rp::builder::readU32(bytes, headerFieldOffset(setup, 1)), rp::kPayloadMagic);
  EXPECT_EQ(rp::builder::readU32(bytes, headerFieldOffset(setup, 8)), 2u);  // file count
  // "one.txt" holds the single byte "1" and "two.txt" holds two, so a 1 here shows that field 11
  // belongs to the first file and not the second.
  EXPECT_EQ(rp::builder::readU32(bytes, headerFieldOffset(setup, 11)), 1u);  // first file's size
  EXPECT_EQ(rp::builder::readU32(bytes, headerFieldOffset(setup, 4)),
            static_cast<std::uint32_t>(setup.header.configurationBlockSize));
  EXPECT_TRUE(rp::builder::inspectInstaller(bytes).ok);

  // The helpers patch the file on disk, so it has to be read again before each inspection; the
  // bytes read earlier still hold the undamaged installer.
  ASSERT_TRUE(flipFileByte(setup.path, setup.archiveFileOffset() + 3));
  rp::builder::Inspection damaged = rp::builder::inspectInstaller(readFileBytes(setup.path));
  EXPECT_TRUE(mentions(damaged, "code 55"));

  // The archive byte stays flipped from the step above. Changing just the case is enough to hide
  // the section, because its name is matched exactly.
  ASSERT_TRUE(renameSetupSection(setup.path, ".SETUP"));
  damaged = rp::builder::inspectInstaller(readFileBytes(setup.path));
  EXPECT_TRUE(mentions(damaged, "no .setup section"));

  // A version text other than the runtime's is written when a test asks for it.
  p.payloadVersion = "38.1";
  // Goes to a second file name, since the first installer is damaged by now.
  const BuiltInstaller other = p.build(p.folder() / "other.exe");
  ASSERT_TRUE(other.ok) << other.error;
  EXPECT_EQ(other.header.version, "38.1");
  EXPECT_TRUE(mentions(rp::builder::inspectInstaller(readFileBytes(other.path)), "\"38.1\""));
}
