#include "engine/failure_summary.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "payload/language_tables.h"

namespace rp {
namespace {

// Fixed words and error texts come in the ANSI code page, paths in UTF-16; the summary keeps both
// whole and gives the 8-bit form on request.
TEST(FailureSummary, KeepsPathsOutsideTheCodePageAndGivesTheAnsiForm) {
  const std::u16string path = u"C:\\caf\u00e9\\\u0436\u0443\u043a.dll";
  FailureSummary summary;
  EXPECT_TRUE(summary.empty());
  summary.append(std::string_view("D\xE9j\xE0: "));
  summary.append(path);
  summary.append(std::string_view("\r\n"));
  summary.appendf("Code %d: %s\r\n", 5, "x");
  summary.appendEntry(path, "Access is denied.");
  EXPECT_FALSE(summary.empty());
  const std::u16string entry = languageString(31) + u" " + path + u"\r\nAccess is denied.\r\n\r\n";
  EXPECT_EQ(summary.wideText(), u"D\u00e9j\u00e0: " + path + u"\r\nCode 5: x\r\n" + entry);
  // The 8-bit form has "?" for what the code page lacks, not a look-alike letter.
  const std::string ansiPath = "C:\\caf\xE9\\???.dll";
  EXPECT_EQ(summary.text(), "D\xE9j\xE0: " + ansiPath + "\r\nCode 5: x\r\n" + languageStringNarrow(31) + " " + ansiPath +
                                "\r\nAccess is denied.\r\n\r\n");
  summary.clear();
  EXPECT_TRUE(summary.empty());
}

}  // namespace
}  // namespace rp
