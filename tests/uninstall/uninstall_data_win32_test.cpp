/*
 * Checks the reader and the writer of the uninstall data text against each other:
 * parseUninstallData turns a text into entries and sections, formatUninstallData turns them back.
 * The first test fixes what is trimmed, skipped or kept raw, the second that written text reads
 * back alike, the third that broken text goes through both without an exception.
 */
#include "uninstall/uninstall_data_win32.h"

#include <gtest/gtest.h>

namespace rp {
namespace {

TEST(UninstallDataFile, ReadsEntriesSectionsAndStrings) {
  const std::string text =
      "C:\\Prog\\Tool\\tool.exe\r\n~C:\\Prog\\Tool\r\n  !\\HKCU\\Software\\Tool\\Path  \r\n\r\n\r\n"
      "[Strings]\r\n~10\r\nFirst line\r\nsecond line  \r\n~1001\r\nignored\r\n~58\r\nCould not delete\r\n"
      "~999\r\nTool 1.0 Setup\r\n"
      "\r\n\r\n[AutoClose]\r\nToolFrame,\"*Report, monthly\",Tool,0\r\n,Viewer,Viewer,2\r\nbad,line\r\n"
      "\r\n\r\n[Associations]\r\n.tol~!~Tool.Doc~!~open~!~\r\n.bad~!~~!~open~!~x\r\n"
      "\r\n\r\n[MSI]\r\n\"C:\\a.msi\",2\r\n"
      "\r\n\r\n[Registry2]\r\n\\HKLM\\Software\\Tool\r\n\\HKLM\\Software\\Tool,Path,1,C:\\x,3\r\n"
      "\r\n\r\n[ConditionalDelete]\r\n*.tmp,5,0,8\r\n";
  UninstallData data = parseUninstallData(text);
  // Three recorded lines and the two blank lines before [Strings]: blank lines count as entries
  // too.
  ASSERT_EQ(data.mainEntries.size(), 5u);
  EXPECT_EQ(data.mainEntries[0], "C:\\Prog\\Tool\\tool.exe");
  EXPECT_EQ(data.mainEntries[2], "!\\HKCU\\Software\\Tool\\Path");
  EXPECT_EQ(data.strings[10], L"First line\r\nsecond line");
  EXPECT_EQ(data.strings[58], L"Could not delete");
  // ~1001 is dropped together with its text, while ~999 ends up as the product heading.
  EXPECT_EQ(data.strings.count(1001), 0u);
  EXPECT_EQ(data.productHeading, L"Tool 1.0 Setup");
  // The line with only two fields is skipped. Option digit 0 becomes 0x2 and digit 2 becomes 0x4.
  ASSERT_EQ(data.autoClose.size(), 2u);
  EXPECT_EQ(data.autoClose[0].windowTitle, "*Report, monthly");
  EXPECT_EQ(data.autoClose[0].option, 0x2);
  EXPECT_EQ(data.autoClose[1].windowClass, "");
  EXPECT_EQ(data.autoClose[1].option, 0x4);
  ASSERT_EQ(data.associations.size(), 1u);
  EXPECT_EQ(data.associations[0].label, "Tool.Doc");
  EXPECT_EQ(data.associations[0].icon, "");
  ASSERT_EQ(data.msi.size(), 1u);
  EXPECT_EQ(data.registry2, "\\HKLM\\Software\\Tool\r\n\\HKLM\\Software\\Tool,Path,1,C:\\x,3\r\n");
  ASSERT_EQ(data.conditionalDelete.size(), 1u);
  EXPECT_EQ(data.conditionalDelete[0][3], "8");
}

TEST(UninstallDataFile, RewriteReadsBackTheSame) {
  UninstallData data;
  data.strings[10] = L"Two\r\nlines";
  data.strings[58] = L"Gr\u00fc\u00dfe";
  data.productHeading = L"Heading";
  data.autoClose.push_back({"Frame", " lead", "Tool \"X\"", 3, 0x2});
  data.msi = {"\"C:\\a.msi\",2", "\"C:\\b.msi\",3"};
  data.registry2 = "\\HKLM\\Software\\Tool\r\n\r\n";
  const std::string text = formatUninstallData(data, "C:\\left.txt\r\n");
  // 29 characters: 13 for the entry line, 4 for two line ends, 9 for [Strings], 2 for its line end
  // and 1 for the ~.
  EXPECT_EQ(text.substr(0, 29), "C:\\left.txt\r\n\r\n\r\n[Strings]\r\n~");
  EXPECT_NE(text.find("\r\n\r\n[AutoClose]\r\nFrame,\" lead\",\"Tool \"\"X\"\"\",3\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\n[MSI]\r\n\"C:\\a.msi\",2\r\n\"C:\\b.msi\",3\r\n"), std::string::npos);
  EXPECT_EQ(text.find("[Associations]"), std::string::npos);
  UninstallData back = parseUninstallData(text);
  EXPECT_EQ(back.mainEntries.front(), "C:\\left.txt");
  EXPECT_EQ(back.strings, data.strings);
  EXPECT_EQ(back.productHeading, L"Heading");
  ASSERT_EQ(back.autoClose.size(), 1u);
  EXPECT_EQ(back.autoClose[0].windowTitle, " lead");
  EXPECT_EQ(back.autoClose[0].programName, "Tool \"X\"");
  EXPECT_EQ(back.msi, data.msi);
  // The extra blank line at the end of the section does not come back.
  EXPECT_EQ(back.registry2, "\\HKLM\\Software\\Tool\r\n");
}

TEST(UninstallDataFile, DamagedTextNeverThrows) {
  std::string garbage;
  // 7919 is odd, so each of the 256 byte values occurs 16 times in the 4096 characters, NUL and
  // line ends included.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) % 256);
  for (const std::string& text : {garbage, std::string("[Strings]\r\n~"), std::string("[AutoClose]\r\n\"\r\n\"\"\",,,"),
                                  std::string("[Associations]\r\n~!~~!~~!~"), std::string("~999")}) {
    UninstallData data = parseUninstallData(text);
    (void)formatUninstallData(data, "");
  }
}

}  // namespace
}  // namespace rp
