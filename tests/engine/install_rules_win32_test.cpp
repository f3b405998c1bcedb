#include <gtest/gtest.h>

#include "engine/install_run_win32.h"

namespace rp {
namespace {

TEST(SpaceNeeded, RoundsEachFileToWholeClusters) {
  int32_t sizes[] = {1, 4097, 0, 4096};
  EXPECT_EQ(spaceNeededFor(1000, sizes, 4, 4096, 7), 1000u + 4096 + 8192 + 0 + 4096 + 7);
  EXPECT_EQ(spaceNeededFor(0, sizes, 4, 1, 0), 1u + 4097 + 0 + 4096);  // cluster below 2: unrounded
}

TEST(DocumentFiles, NamesFollowTheWrittenTexts) {
  auto names = [](std::vector<std::string> texts) {
    std::string out;
    for (const DocumentFile& f : documentFileNames(texts, "readme"))
      out += std::to_string(f.index) + ":" + (f.number ? "readme" + std::to_string(f.number) : std::string("readme")) + " ";
    return out;
  };
  EXPECT_EQ(names({"a"}), "0:readme ");
  EXPECT_EQ(names({"", "b"}), "1:readme ");
  EXPECT_EQ(names({"a", "b"}), "0:readme1 1:readme2 ");
  EXPECT_EQ(names({"a", "", "c"}), "0:readme1 2:readme2 ");
  EXPECT_EQ(names({"a", ""}), "0:readme1 ");
  EXPECT_EQ(names({"", ""}), "");
}

}  // namespace
}  // namespace rp
