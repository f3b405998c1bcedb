/*
 * Checks how a fatal error reaches the process's callbacks: which of the narrow and wide callbacks
 * is chosen, how the message is converted and shortened for it, and how an internal error is
 * worded. The callbacks installed here throw, so control leaves the reporting code and the test
 * reads the message from the caught exception.
 */
#include "core/fatal.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace rp {
namespace {

struct NarrowThrown : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct WideThrown {
  std::u16string message;
};

// Restores the process's callbacks after each test.
class FatalHook : public ::testing::Test {
 protected:
  void SetUp() override {
    narrow_ = fatalNarrowCallback();
    wide_ = fatalWideCallback();
  }
  void TearDown() override { setFatalCallbacks(narrow_, wide_); }
  FatalNarrowCallback narrow_;
  FatalWideCallback wide_;
};

TEST_F(FatalHook, NarrowCallbackGetsWideMessagesInTheAnsiCodePage) {
  setFatalCallbacks([](const std::string& m) { throw NarrowThrown(m); }, nullptr);
  try {
    fatalError(std::u16string_view(u"caf\u00E9 \u0416"));
  } catch (const NarrowThrown& e) {
    // U+00E9 exists in a Western ANSI code page as byte E9, while U+0416 has no place there and
    // becomes a question mark.
    EXPECT_STREQ(e.what(), "caf\xE9 ?");
  }
}

TEST_F(FatalHook, WideCallbackIsPreferredAndGetsNarrowMessagesConverted) {
  setFatalCallbacks([](const std::string& m) { throw NarrowThrown(m); },
                    [](const std::u16string& m) { throw WideThrown{m}; });
  try {
    fatalErrorf("Vector<%s>[%d]", "x", 5);
  } catch (const WideThrown& e) {
    EXPECT_EQ(e.message, u"Vector<x>[5]");
  }
}

TEST_F(FatalHook, MessagesAreLimitedAndTheGuardIsReleased) {
  setFatalCallbacks([](const std::string& m) { throw NarrowThrown(m); }, nullptr);
  std::string longText(5000, 'x');
  try {
    fatalError(std::string_view(longText));
  } catch (const NarrowThrown& e) {
    // The 5000 characters are cut to exactly the limit, not refused.
    EXPECT_EQ(std::string(e.what()).size(), kFatalMessageLimit);
  }
  // a later fatal error is reported again (not taken for one raised while reporting)
  EXPECT_THROW(internalFatal("lk_core", 12), NarrowThrown);
  try {
    internalFatal("lk_thread", 34);
  } catch (const NarrowThrown& e) {
    EXPECT_STREQ(e.what(), "Internal Fatal Error\r\nModule: lk_thread\r\nLine: 34");
  }
}

}  // namespace
}  // namespace rp
