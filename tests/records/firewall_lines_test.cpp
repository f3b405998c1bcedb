/*
 * Cuts firewall exception text into lines, then has firewallException turn a line's
 * semicolon-separated fields into a port or program, protocol bits, a keep flag and a name.
 */
#include "records/firewall_lines.h"

#include <gtest/gtest.h>

namespace rp {
namespace {

TEST(FirewallLines, LinesKeepTheirOwnLineEnds) {
  // The empty line between the second and third entries gives no element, hence three lines and
  // not four.
  std::vector<FirewallLine> lines = firewallLines("80;Web;1;\r\n53;Dns;2;\n\r\nbin\\a.exe;;0;1");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "80;Web;1;\r\n");
  EXPECT_EQ(lines[1].text, "53;Dns;2;\n");
  EXPECT_EQ(lines[2].text, "bin\\a.exe;;0;1");
  for (const FirewallLine& l : lines) EXPECT_TRUE(l.wellFormed());
  // A line needs three separators: this one has two and the next has four, while "80;Web;1;"
  // passes with an empty last field.
  EXPECT_FALSE(firewallLines("1;2;3\r\n")[0].wellFormed());
  EXPECT_FALSE(firewallLines("1;2;3;4;5")[0].wellFormed());
  EXPECT_TRUE(firewallLines("").empty());
}

struct ExceptionCase {
  const char* line;
  bool isPort;
  long port;
  bool inRange;
  const char* program;
  uint32_t protocols;
  bool keep;
};

TEST(FirewallLines, FieldsNameAPortOrAProgram) {
  const ExceptionCase cases[] = {
      {"8080;Demo;3;", true, 8080, true, "", 3, false},
      {"8080;Demo;1;1", true, 8080, true, "", 1, true},
      {"8080;Demo;2;0", true, 8080, true, "", 2, false},
      {"8080;Demo;6;", true, 8080, true, "", 2, false},   // only the two protocol bits count
      {"0;Demo;1;", true, 0, false, "", 1, false},
      {"70000;Demo;1;", true, 70000, false, "", 1, false},
      {"99999999999999999999;Demo;1;", true, 99999, false, "", 1, false},
      {"80a;Demo;1;", false, 0, false, "80a", 1, false},  // not all digits: a program path
      {"%InstallDir%\\x.exe;;0;01", false, 0, false, "%InstallDir%\\x.exe", 0, true},
  };
  for (const ExceptionCase& c : cases) {
    FirewallException e = firewallException(firewallLines(c.line)[0]);
    EXPECT_EQ(e.isPort, c.isPort) << c.line;
    // The port is compared only when it is in range, so the 99999 listed for the twenty-digit text
    // is not a promised value.
    if (c.isPort && c.inRange) { EXPECT_EQ(e.port, c.port) << c.line; }
    EXPECT_EQ(e.portInRange, c.inRange) << c.line;
    EXPECT_EQ(e.program, c.program) << c.line;
    EXPECT_EQ(e.protocols, c.protocols) << c.line;
    EXPECT_EQ(e.keep, c.keep) << c.line;
  }
  EXPECT_EQ(firewallException(firewallLines("1;Name \xC3\xA9;1;")[0]).name, "Name \xC3\xA9");
}

}  // namespace
}  // namespace rp
