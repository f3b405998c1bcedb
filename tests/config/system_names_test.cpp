/*
 * Checks how version records become system names, version bits, code numbers and yes or no
 * answers, with records built by hand instead of read from the running system. A row starts from a
 * bare NT or 9x record, may be extended with suite, product type, 64-bit flag and service pack,
 * and is passed on together with the answers to extra system queries. Table loops then compare the
 * results with the expected columns, and smaller tests cover the name options, Wine and the
 * product type suffixes. The helpers return new values and share no state, so rows and tests can
 * be reordered freely.
 */
#include <gtest/gtest.h>

#include "config/system_facts.h"

namespace rp {
namespace {

// Builds a record of platform 2, the NT line. 284 is the size in bytes of OSVERSIONINFOEXW. Suite,
// product type information and service pack keep their defaults until with() sets them.
SystemFacts nt(uint32_t major, uint32_t minor, uint8_t productType, uint32_t build = 0) {
  SystemFacts f;
  f.version.size = 284;
  f.version.platformId = 2;
  f.version.majorVersion = major;
  f.version.minorVersion = minor;
  f.version.productType = productType;
  f.version.buildNumber = build;
  return f;
}
// Builds a record of platform 1. The minor version comes first here, unlike in nt(), because
// Windows 95, 98 and ME share major version 4 and differ in the minor: 0, 10 and 90. So nine(1, 0,
// 5) is version 5.1 with build 0.
SystemFacts nine(uint32_t minor, uint32_t build = 0, uint32_t major = 4) {
  SystemFacts f;
  f.version.platformId = 1;
  f.version.majorVersion = major;
  f.version.minorVersion = minor;
  f.version.buildNumber = build;
  return f;
}
// Type 2 is a domain controller. It is named like a server: version 6.1 with kDc gives Windows
// Server 2008 R2.
constexpr uint8_t kWs = 1, kDc = 2, kSrv = 3;

struct NameCase {
  const char* label;
  SystemFacts facts;
  SystemNameQueries queries;
  const char* name0;  // systemName(0)
  const char* name3;  // systemName(3)
  const char* name4;  // systemName(4)
  uint32_t bit;
  // Zero for versions before XP and for those not recognised, such as 5.3 or 10.1. XP starts at
  // 20.
  uint32_t code;
};

// Works on its own copy, so the record passed in stays as it was. All four fields are written on
// each call, including those left to their defaults, so a second with() around the first would
// reset the suite to 0 unless it is given again.
SystemFacts with(SystemFacts f, uint16_t suite = 0, uint32_t productInfo = 0, bool is64 = false, const char* sp = "") {
  f.version.suiteMask = suite;
  f.productInfoType = productInfo;
  f.is64Bit = is64;
  f.servicePackText = sp;
  return f;
}
// The default empty release identifier adds nothing to the name, not even a space.
SystemNameQueries queries(bool r2 = false, std::string releaseId = {}) {
  SystemNameQueries q;
  q.serverR2 = r2;
  q.releaseId = std::move(releaseId);
  return q;
}

// Suite bits name the edition only while the product type information is 0. A 2008 server with
// suite 0x82 reads Datacenter Enterprise, but with product type 8 just Datacenter. Type 101 has no
// text of its own, so that Windows 7 row shows no edition.
TEST(SystemNames, NamesBitsAndCodesOfVersionRecords) {
  SystemNameQueries xpMedia;
  // The flags are set in a different order from the one the name uses, which is Media Center,
  // Starter, Tablet PC.
  xpMedia.mediaCenter = xpMedia.tabletPc = xpMedia.starter = true;
  // Suite 0x4482 is 0x4000, 0x400, 0x80 and 0x2 together, and on 2003 it reads Enterprise
  // Datacenter Web Compute Cluster. On 2008 the same two bits come out the other way round,
  // Datacenter first. The service pack text " A " of the 98 SE row loses its outer blanks. Home
  // Server depends on suite 0x8000 in version 5.2, and Home Server 2011 on product type 0x22 in
  // 6.1.
  const NameCase cases[] = {
      {"10 Pro x64 1909", with(nt(10, 0, kWs, 18363), 0x100, 48, true), queries(false, "1909"),
       "Windows 10 Professional x64 1909", "Windows 10 1909", "10", 0x8000, 48},
      {"8.1", with(nt(6, 3, kWs, 9600), 0, 48), {}, "Windows 8.1 Professional", "Windows 8.1", "8", 0x2000, 44},
      {"2012 R2", with(nt(6, 3, kSrv, 9600), 0, 7, true), {}, "Windows Server 2012 R2 Server Standard x64",
       "Windows Server 2012 R2", "2012", 0x4000, 46},
      {"XP Pro x64", with(nt(5, 2, kWs, 3790), 0, 0, true, "Service Pack 2"), {},
       "Windows XP Professional x64 Service Pack 2", "Windows XP", "XP", 0x100, 24},
      {"7 SP1 Home Premium", with(nt(6, 1, kWs, 7601), 0x300, 3, false, "Service Pack 1"), {},
       "Windows 7 Home Premium Service Pack 1", "Windows 7", "7", 0x1000, 36},
      {"7 type 101", with(nt(6, 1, kWs, 7601), 0, 101, true), {}, "Windows 7 x64", "Windows 7", "7", 0x1000, 36},
      {"2008 DC Ent", with(nt(6, 0, kSrv, 6001), 0x82), {}, "Windows Server 2008 Datacenter Enterprise",
       "Windows Server 2008", "2008", 0x800, 32},
      {"2008 typed", with(nt(6, 0, kSrv, 6001), 0x82, 8), {}, "Windows Server 2008 Datacenter",
       "Windows Server 2008", "2008", 0x800, 32},
      {"2008 R2 DC", with(nt(6, 1, kDc, 7600), 0x80), {}, "Windows Server 2008 R2 Datacenter",
       "Windows Server 2008 R2", "2008", 0x800, 34},
      {"Home Server 2011", with(nt(6, 1, kSrv, 7601), 0x8000, 0x22), {}, "Windows Home Server 2011",
       "Windows Home Server 2011", "7", 0x800, 38},
      {"Vista Home", with(nt(6, 0, kWs), 0x200), {}, "Windows Vista Home", "Windows Vista", "Vista", 0x400, 30},
      {"Vista typed", with(nt(6, 0, kWs), 0x200, 1), {}, "Windows Vista Ultimate", "Windows Vista", "Vista", 0x400, 30},
      {"8", with(nt(6, 2, kWs)), {}, "Windows 8", "Windows 8", "8", 0x2000, 40},
      {"2012", with(nt(6, 2, kSrv)), {}, "Windows Server 2012", "Windows Server 2012", "2012", 0x4000, 42},
      {"6.4", with(nt(6, 4, kSrv)), {}, "Windows 10 alpha", "Windows 10 alpha", "10", 0x8000, 48},
      {"6.5", with(nt(6, 5, kWs)), {}, "Windows NT 6.5", "Windows NT 6.5", "NT6", 0x1, 0},
      {"2016", with(nt(10, 0, kSrv, 14393)), {}, "Windows Server 2016", "Windows Server 2016", "2016", 0x10000, 50},
      {"2019", with(nt(10, 0, kSrv, 17733)), {}, "Windows Server 2019", "Windows Server 2019", "2019", 0x20000, 52},
      {"10.1", with(nt(10, 1, kWs)), {}, "Windows 10", "Windows 10", "10", 0x1, 0},
      {"11.0", with(nt(11, 0, kWs)), {}, "Windows NT 11.0", "Windows NT 11.0", "NT 11.0", 0x1, 0},
      {"2000 Pro", with(nt(5, 0, kWs, 2195)), {}, "Windows 2000 Professional", "Windows 2000", "2000", 0x80, 0},
      {"2000 AS", with(nt(5, 0, kSrv), 0x2), {}, "Windows 2000 Advanced Server", "Windows 2000", "2000", 0x80, 0},
      {"2000 DS", with(nt(5, 0, kSrv), 0x80), {}, "Windows 2000 Datacenter Server", "Windows 2000", "2000", 0x80, 0},
      {"2000 S", with(nt(5, 0, kSrv)), {}, "Windows 2000 Server", "Windows 2000", "2000", 0x80, 0},
      {"XP Home", with(nt(5, 1, kWs), 0x200), {}, "Windows XP Home", "Windows XP", "XP", 0x100, 20},
      {"XP all", with(nt(5, 1, kWs), 0x40), xpMedia, "Windows XP Professional Embedded Media Center Starter Tablet PC",
       "Windows XP", "XP", 0x100, 20},
      {"Home Server", with(nt(5, 2, kSrv), 0x8000), {}, "Windows Home Server", "Windows Home Server", "XP", 0x200, 28},
      {"XP 5.2 32-bit", with(nt(5, 2, kWs)), {}, "Windows Server 2003", "Windows Server 2003", "2003", 0x100, 20},
      {"2003", with(nt(5, 2, kSrv), 0x4482), {}, "Windows Server 2003 Enterprise Datacenter Web Compute Cluster",
       "Windows Server 2003", "2003", 0x200, 22},
      {"2003 R2 storage", with(nt(5, 2, kSrv), 0x2000), queries(true), "Windows Storage Server 2003 R2",
       "Windows Storage Server 2003 R2", "2003", 0x200, 26},
      {"5.3", with(nt(5, 3, kWs)), {}, "Windows NT 5.3", "Windows NT 5.3", "NT 5.3", 0x1, 0},
      {"NT 4", with(nt(4, 0, kWs), 0, 0, false, "Service Pack 6"), {}, "Windows NT 4.0 Service Pack 6",
       "Windows NT 4.0", "NT 4.0", 0x40, 0},
      {"NT 3.51", with(nt(3, 51, kWs)), {}, "Windows NT 3.51", "Windows NT 3.51", "NT 3.51", 0x20, 0},
      {"95", nine(0, 950), {}, "Windows 95", "Windows 95", "95", 0x4, 0},
      {"95 OSR2", nine(3, 1111), {}, "Windows 95 OSR2", "Windows 95", "95", 0x4, 0},
      {"98", nine(10, 1998), {}, "Windows 98", "Windows 98", "98", 0x8, 0},
      {"98 SE", with(nine(10, 2222), 0, 0, false, " A "), {}, "Windows 98 SE A", "Windows 98", "98", 0x8, 0},
      {"ME", nine(90, 3000), {}, "Windows ME", "Windows ME", "ME", 0x10, 0},
      {"9x 5", nine(1, 0, 5), {}, "Windows 9x 5.1", "Windows 9x 5.1", "9x 5.1", 0x1, 0},
      {"zero record", SystemFacts{}, {}, "Windows 0.0", "Windows 0.0", "0.0", 0x2, 0},
  };
  for (const NameCase& c : cases) {
    // Several rows share a full name, so the label is what tells them apart in a failure message.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(systemName(c.facts, c.queries, 0), c.name0);
    EXPECT_EQ(systemName(c.facts, c.queries, 3), c.name3);
    EXPECT_EQ(systemName(c.facts, c.queries, 4), c.name4);
    EXPECT_EQ(systemVersionBit(c.facts), c.bit);
    EXPECT_EQ(systemCode(c.facts, c.queries), c.code);
  }
}

// Option 1 drops the service pack and keeps edition and x64. Option 2 does the reverse. The
// release identifier is not part of the service pack, so it stays under option 1.
TEST(SystemNames, ServicePackAndEditionOptions) {
  SystemFacts f = with(nt(6, 1, kWs, 7601), 0, 1, true, "Service Pack 1");
  EXPECT_EQ(systemName(f, {}, 1), "Windows 7 Ultimate x64");
  EXPECT_EQ(systemName(f, {}, 2), "Windows 7 Service Pack 1");
  SystemFacts ten = with(nt(10, 0, kWs, 19041), 0, 48, true, "");
  EXPECT_EQ(systemName(ten, queries(false, "2004"), 1), "Windows 10 Professional x64 2004");
  EXPECT_EQ(systemName(ten, {}, 0), "Windows 10 Professional x64");
  // The release identifier belongs to workstations only.
  SystemFacts server = nt(10, 0, kSrv, 14393);
  EXPECT_EQ(systemName(server, queries(false, "1607"), 0), "Windows Server 2016");
}

// The prefix appears in options 0 and 3 but not in the short name of option 4. The bit is the
// Windows 7 bit 0x1000 plus 0x40000, so 0x41000, and the code stays that of Windows 7.
TEST(SystemNames, UnderWine) {
  SystemFacts f = with(nt(6, 1, kWs, 7601), 0x100, 0, true, "Service Pack 1");
  f.wineVersion = "8.0";
  EXPECT_EQ(systemName(f, {}, 0), "WINE 8.0 reporting as Windows 7 x64 Service Pack 1");
  EXPECT_EQ(systemName(f, {}, 3), "WINE 8.0 reporting as Windows 7");
  EXPECT_EQ(systemName(f, {}, 4), "7");
  EXPECT_EQ(systemVersionBit(f), 0x1000u + 0x40000u);
  EXPECT_EQ(systemCode(f, {}), 36u);
}

// Each suffix brings its own leading space so that it can be appended directly.
TEST(SystemNames, ProductSuffixes) {
  EXPECT_STREQ(productTypeSuffix(1), " Ultimate");
  EXPECT_STREQ(productTypeSuffix(35), " for Windows Essential Server Solutions (without Hyper-V)");
  EXPECT_STREQ(productTypeSuffix(64), " Cluster Server (without Hyper-V)");
  // Numbers without a text give an empty string, not null. Among them is 34, or 0x22, which turns
  // a 6.1 server into Windows Home Server 2011 as a whole name and so needs no suffix.
  for (uint32_t missing : {0u, 19u, 34u, 50u, 55u, 58u, 62u, 65u, 101u}) EXPECT_STREQ(productTypeSuffix(missing), "");
  // Before version 6 the product type adds nothing.
  EXPECT_EQ(systemName(with(nt(5, 1, kWs), 0, 1), {}, 0), "Windows XP Professional");
}

// The two families are not opposites: platform 1 with major version 5 belongs to neither, and the
// zero record answers no to everything. ME is in the 9x family but does not count as 95 or 98.
TEST(SystemFacts, Predicates) {
  struct Case {
    const char* label;
    SystemFacts f;
    // The columns follow the order of the checks in the loop. The last one depends on the product
    // type only at version 5.2, where a workstation fails and a server passes. From 5.3 on a
    // workstation passes too.
    bool nt, nineX, w95or98, w7up, w10up, w7ws, nt52srv;
  } cases[] = {
      {"95", nine(0), false, true, true, false, false, false, false},
      {"98", nine(10), false, true, true, false, false, false, false},
      {"ME", nine(90), false, true, false, false, false, false, false},
      {"9x major 5", nine(0, 0, 5), false, false, false, false, false, false, false},
      {"XP", nt(5, 1, kWs), true, false, false, false, false, false, false},
      {"XP x64", nt(5, 2, kWs), true, false, false, false, false, false, false},
      {"2003", nt(5, 2, kSrv), true, false, false, false, false, false, true},
      {"5.3", nt(5, 3, kWs), true, false, false, false, false, false, true},
      {"Vista", nt(6, 0, kWs), true, false, false, false, false, false, true},
      {"7", nt(6, 1, kWs), true, false, false, true, false, true, true},
      {"2008 R2", nt(6, 1, kSrv), true, false, false, true, false, false, true},
      {"10", nt(10, 0, kWs), true, false, false, true, true, false, true},
      {"Win32s", SystemFacts{}, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(isNTFamily(c.f), c.nt);
    EXPECT_EQ(is9xFamily(c.f), c.nineX);
    EXPECT_EQ(isWindows95Or98(c.f), c.w95or98);
    EXPECT_EQ(isWindows7OrLater(c.f), c.w7up);
    EXPECT_EQ(isWindows10OrLater(c.f), c.w10up);
    EXPECT_EQ(isWindows7Workstation(c.f), c.w7ws);
    EXPECT_EQ(isNT52ServerOrNewer(c.f), c.nt52srv);
  }
}

}  // namespace
}  // namespace rp
