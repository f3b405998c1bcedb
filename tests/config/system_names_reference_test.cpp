// System names, version bits and code numbers of version records, checked against the documented
// tables row by row.
#include <gtest/gtest.h>

#include "config/system_facts.h"

namespace rp {
namespace {

// Product type values as Windows reports them in OSVERSIONINFOEX: workstation and server.
constexpr uint8_t kWs = 1, kSrv = 3;

// Rows fill this by position, so a new field belongs at the end or every longer row shifts. Fields
// left out keep their defaults: {2, 5, 3} is a workstation of platform 2, version 5.3, with build
// 0 and no suite bits.
struct Record {
  uint32_t platform, major, minor;
  uint8_t type = kWs;
  uint32_t build = 0;
  uint16_t suite = 0;
  uint32_t productInfo = 0;
  bool is64 = false;
  const char* servicePack = "";
  // Null stands for a system without Wine. A version text puts the WINE prefix before the name.
  const char* wine = nullptr;
};

// Copies the row into a fresh SystemFacts. Fields that have no column, such as the size of the
// version record, keep the defaults of that type.
SystemFacts facts(const Record& r) {
  SystemFacts f;
  f.version.platformId = r.platform;
  f.version.majorVersion = r.major;
  f.version.minorVersion = r.minor;
  f.version.productType = r.type;
  f.version.buildNumber = r.build;
  f.version.suiteMask = r.suite;
  f.productInfoType = r.productInfo;
  f.is64Bit = r.is64;
  f.servicePackText = r.servicePack;
  f.wineVersion = r.wine;
  return f;
}

// Supplies answers that the version record does not contain. A row with {} in this place has no R2
// mark and no release identifier.
SystemNameQueries metrics(bool r2 = false, const char* releaseId = "") {
  SystemNameQueries q;
  q.serverR2 = r2;
  q.releaseId = releaseId;
  return q;
}

// The name columns belong to options 0, 3 and 4. For the 64-bit Windows 10 row these are the full
// name with edition, x64 and release, then the name without edition and x64 but still with release
// 1909, then just 10.
struct Case {
  Record record;
  SystemNameQueries queries;
  const char* name0;
  const char* name3;
  const char* name4;
  uint32_t bit;
  uint32_t code;
};

TEST(SystemNamesReference, VersionRecords) {
  // Versions outside the known ones get bit 0x1 and code 0, as 5.3, 6.5 and 11.0 do. 10.1 does
  // too, although it is still named Windows 10. Wine adds 0x40000 to the bit and leaves the code
  // as it is.
  const Case cases[] = {
      // everything zero: platform 0
      {{0, 0, 0, 0}, {}, "Windows 0.0", "Windows 0.0", "0.0", 0x2, 0},
      {{1, 4, 0, 0, 950}, {}, "Windows 95", "Windows 95", "95", 0x4, 0},
      {{1, 4, 0, 0, 1111}, {}, "Windows 95 OSR2", "Windows 95", "95", 0x4, 0},
      {{1, 4, 10, 0, 2222}, {}, "Windows 98 SE", "Windows 98", "98", 0x8, 0},
      {{1, 4, 90, 0, 3000}, {}, "Windows ME", "Windows ME", "ME", 0x10, 0},
      {{1, 5, 1}, {}, "Windows 9x 5.1", "Windows 9x 5.1", "9x 5.1", 0x1, 0},
      {{2, 3, 51}, {}, "Windows NT 3.51", "Windows NT 3.51", "NT 3.51", 0x20, 0},
      {{2, 4, 0}, {}, "Windows NT 4.0", "Windows NT 4.0", "NT 4.0", 0x40, 0},
      {{2, 5, 0, kWs}, {}, "Windows 2000 Professional", "Windows 2000", "2000", 0x80, 0},
      {{2, 5, 0, kSrv, 0, 0x2}, {}, "Windows 2000 Advanced Server", "Windows 2000", "2000", 0x80, 0},
      {{2, 5, 0, kSrv, 0, 0x80}, {}, "Windows 2000 Datacenter Server", "Windows 2000", "2000", 0x80, 0},
      {{2, 5, 0, kSrv}, {}, "Windows 2000 Server", "Windows 2000", "2000", 0x80, 0},
      {{2, 5, 1, kWs, 2600, 0x200, 0, false, "Service Pack 3"}, {}, "Windows XP Home Service Pack 3",
       "Windows XP", "XP", 0x100, 20},
      {{2, 5, 1, kWs, 2600, 0x40}, {}, "Windows XP Professional Embedded", "Windows XP", "XP", 0x100, 20},
      {{2, 5, 2, kWs, 3790, 0, 0, true}, {}, "Windows XP Professional x64", "Windows XP", "XP", 0x100, 24},
      {{2, 5, 2, kWs, 3790, 0, 0, false}, {}, "Windows Server 2003", "Windows Server 2003", "2003", 0x100, 20},
      {{2, 5, 2, kSrv, 3790, 0x8000}, {}, "Windows Home Server", "Windows Home Server", "XP", 0x200, 28},
      {{2, 5, 2, kSrv, 3790, 0x2 | 0x400}, metrics(true), "Windows Server 2003 R2 Enterprise Web",
       "Windows Server 2003 R2", "2003", 0x200, 26},
      {{2, 5, 2, kSrv, 3790, 0x2000 | 0x4000}, {}, "Windows Storage Server 2003 Compute Cluster",
       "Windows Storage Server 2003", "2003", 0x200, 22},
      {{2, 5, 3}, {}, "Windows NT 5.3", "Windows NT 5.3", "NT 5.3", 0x1, 0},
      {{2, 6, 0, kWs, 6000, 0x200}, {}, "Windows Vista Home", "Windows Vista", "Vista", 0x400, 30},
      {{2, 6, 0, kWs, 6000, 0x200, 3}, {}, "Windows Vista Home Premium", "Windows Vista", "Vista", 0x400, 30},
      {{2, 6, 0, kSrv, 6001, 0x80 | 0x2}, {}, "Windows Server 2008 Datacenter Enterprise",
       "Windows Server 2008", "2008", 0x800, 32},
      {{2, 6, 1, kWs, 7601, 0, 3, false, "Service Pack 1"}, {}, "Windows 7 Home Premium Service Pack 1",
       "Windows 7", "7", 0x1000, 36},
      {{2, 6, 1, kSrv, 7601, 0, 0x22}, {}, "Windows Home Server 2011", "Windows Home Server 2011", "7", 0x800, 38},
      {{2, 6, 1, kSrv, 7601, 0x80, 8, true}, {}, "Windows Server 2008 R2 Datacenter x64",
       "Windows Server 2008 R2", "2008", 0x800, 34},
      {{2, 6, 2, kWs, 9200, 0, 48}, {}, "Windows 8 Professional", "Windows 8", "8", 0x2000, 40},
      {{2, 6, 2, kSrv, 9200, 0, 7}, {}, "Windows Server 2012 Server Standard", "Windows Server 2012", "2012",
       0x4000, 42},
      {{2, 6, 3, kWs, 9600, 0, 101, true}, {}, "Windows 8.1 x64", "Windows 8.1", "8", 0x2000, 44},
      {{2, 6, 3, kSrv, 9600}, {}, "Windows Server 2012 R2", "Windows Server 2012 R2", "2012", 0x4000, 46},
      {{2, 6, 4, kSrv, 9841}, {}, "Windows 10 alpha", "Windows 10 alpha", "10", 0x8000, 48},
      {{2, 6, 5}, {}, "Windows NT 6.5", "Windows NT 6.5", "NT6", 0x1, 0},
      {{2, 10, 0, kWs, 18363, 0, 48, true}, metrics(false, "1909"), "Windows 10 Professional x64 1909",
       "Windows 10 1909", "10", 0x8000, 48},
      {{2, 10, 0, kSrv, 14393}, metrics(false, "1607"), "Windows Server 2016", "Windows Server 2016", "2016",
       0x10000, 50},
      {{2, 10, 0, kSrv, 17733}, {}, "Windows Server 2019", "Windows Server 2019", "2019", 0x20000, 52},
      {{2, 10, 1, kWs}, {}, "Windows 10", "Windows 10", "10", 0x1, 0},
      {{2, 11, 0}, {}, "Windows NT 11.0", "Windows NT 11.0", "NT 11.0", 0x1, 0},
      {{3, 1, 0}, {}, "Windows", "Windows", "", 0x1, 0},
      {{2, 6, 1, kWs, 7601, 0, 0, false, "", "8.0"}, {}, "WINE 8.0 reporting as Windows 7",
       "WINE 8.0 reporting as Windows 7", "7", 0x1000 + 0x40000, 36},
  };
  for (const Case& c : cases) {
    SystemFacts f = facts(c.record);
    // The full name marks the row in a failure message. The checks are EXPECTs, so one bad row
    // does not hide the rows after it.
    SCOPED_TRACE(c.name0);
    EXPECT_EQ(systemName(f, c.queries, 0), c.name0);
    EXPECT_EQ(systemName(f, c.queries, 3), c.name3);
    EXPECT_EQ(systemName(f, c.queries, 4), c.name4);
    // The bit takes no queries, so R2 cannot change it. The code does take them: a 5.2 server has
    // 22 without R2 and 26 with it.
    EXPECT_EQ(systemVersionBit(f), c.bit);
    EXPECT_EQ(systemCode(f, c.queries), c.code);
  }
}

TEST(SystemNamesReference, XpMetricsAndServicePackBlank) {
  SystemNameQueries q;
  q.mediaCenter = q.starter = q.tabletPc = true;
  // The service pack text starts with a blank on purpose: the name must still have a single space
  // before it.
  SystemFacts xp = facts({2, 5, 1, kWs, 2600, 0x200 | 0x40, 0, false, " Service Pack 2"});
  // The additions keep a fixed order: the suite bits 0x200 and 0x40 give Home and Embedded, then
  // come the three query flags. Option 1 leaves out only the service pack, while option 2 leaves
  // out everything between the base name and the service pack.
  EXPECT_EQ(systemName(xp, q, 0), "Windows XP Home Embedded Media Center Starter Tablet PC Service Pack 2");
  EXPECT_EQ(systemName(xp, q, 1), "Windows XP Home Embedded Media Center Starter Tablet PC");
  EXPECT_EQ(systemName(xp, q, 2), "Windows XP Service Pack 2");
}

}  // namespace
}  // namespace rp
