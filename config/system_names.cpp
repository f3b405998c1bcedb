// Names, version bits and code numbers of Windows systems, computed from a version record.
#include <cstdio>

#include "config/system_facts.h"

namespace rp {
namespace {

constexpr uint16_t kSuiteEnterprise = 0x2;
constexpr uint16_t kSuiteEmbedded = 0x40;
constexpr uint16_t kSuiteDatacenter = 0x80;
constexpr uint16_t kSuitePersonal = 0x200;
constexpr uint16_t kSuiteBlade = 0x400;
constexpr uint16_t kSuiteStorageServer = 0x2000;
constexpr uint16_t kSuiteComputeServer = 0x4000;
constexpr uint16_t kSuiteHomeServer = 0x8000;
// Windows Server 2016 and 2019 both report version 10.0, so the build number separates them: 14393
// counts as 2016, 17763 as 2019.
constexpr uint32_t kBuildServer2019 = 17733;
// This is 34 in decimal, a type with no row in kProductSuffixes. appendBaseName writes the
// product's name itself, so no suffix follows it.
constexpr uint32_t kProductHomeServer2011 = 0x22;

bool isNT(const SystemFacts& f, uint32_t major, uint32_t minor) {
  return f.version.platformId == 2 && f.version.majorVersion == major && f.version.minorVersion == minor;
}
bool hasSuite(const SystemFacts& f, uint16_t bit) { return (f.version.suiteMask & bit) != 0; }

// The pattern may hold at most two %u. With only one, the second argument is ignored, as printf
// functions do with surplus arguments; such calls below pass 0 for it.
std::string format2(const char* pattern, uint32_t a, uint32_t b) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, unsigned(a), unsigned(b));
  return buffer;
}

struct Suffix {
  uint32_t type;
  const char* text;
};
// Each text starts with its own space because it is appended straight after the base name. A type
// without a row, 0 among them, gives an empty suffix.
const Suffix kProductSuffixes[] = {
    {1, " Ultimate"},
    {2, " Home Basic"},
    {3, " Home Premium"},
    {4, " Enterprise"},
    {5, " Home Basic N"},
    {6, " Business"},
    {7, " Server Standard"},
    {8, " Datacenter"},
    {9, " Small Business Server"},
    {10, " Enterprise"},
    {11, " Starter"},
    {12, " Datacenter (core)"},
    {13, " Server Standard (core)"},
    {14, " Enterprise (core)"},
    {15, " Enterprise for Itanium"},
    {16, " Business N"},
    {17, " Web Server"},
    {18, " Cluster Server"},
    {20, " Storage Server Express"},
    {21, " Storage Server Standard"},
    {22, " Storage Server Workgroup"},
    {23, " Storage Server Enterprise"},
    {24, " for Windows Essential Server Solutions"},
    {25, " Small Business Server Premium"},
    {26, " Home Premium N"},
    {27, " Enterprise N"},
    {28, " Ultimate N"},
    {29, " Web Server (core)"},
    {30, " Essential Business Server Management Server"},
    {31, " Essential Business Server Security Server"},
    {32, " Essential Business Server Messaging Server"},
    {33, " Server Foundation"},
    {35, " for Windows Essential Server Solutions (without Hyper-V)"},
    {36, " Server Standard (without Hyper-V)"},
    {37, " Server Datacenter (without Hyper-V)"},
    {38, " Server Enterprise (without Hyper-V)"},
    {39, " Server Datacenter (without Hyper-V) (core)"},
    {40, " Server Standard (without Hyper-V) (core)"},
    {41, " Server Enterprise (without Hyper-V) (core)"},
    {42, " Hyper-V Server"},
    {43, " Storage Server Express (core)"},
    {44, " Storage Server Standard (core)"},
    {45, " Storage Server Workgroup (core)"},
    {46, " Storage Server Enterprise (core)"},
    {47, " Starter N"},
    {48, " Professional"},
    {49, " Professional N"},
    {56, " MultiPoint Server"},
    {57, " MultiPoint Server (core)"},
    {63, " Small Business Server Premium (core)"},
    {64, " Cluster Server (without Hyper-V)"},
};

// Base name (long or short form) and the edition words of the row.
void appendBaseName(const SystemFacts& f, const SystemNameQueries& q, bool shortForm, bool editions,
                    std::string& name) {
  const SystemVersionRecord& v = f.version;
  const uint32_t major = v.majorVersion, minor = v.minorVersion;
  const bool workstation = isWorkstation(f);
  // The platform is decided first because version numbers overlap: 4.0 on platform 1 is 95, while
  // on platform 2 it passes every branch and becomes "NT 4.0" at the end.
  if (v.platformId == 0) {
    name += format2("%u.%u", major, minor);
    return;
  }
  if (v.platformId == 1) {
    // Minor versions are matched as ranges: 0 to 9 is 95, 10 to 89 is 98 and 90 upwards is ME.
    if (major != 4) {
      name += format2("9x %u.%u", major, minor);
    } else if (minor <= 9) {
      name += "95";
      if (editions && v.buildNumber == 1111) name += " OSR2";
    } else if (minor <= 89) {
      name += "98";
      if (editions && v.buildNumber == 2222) name += " SE";
    } else {
      name += "ME";
    }
    return;
  }
  if (v.platformId != 2) return;

  // Suite-based words of NT 6.0 and 6.1 servers apply only without a product-information type.
  auto server2008Words = [&] {
    // From version 6 on, systemName appends the suffix of the product type, so adding suite words
    // as well would name the edition twice.
    if (!editions || f.productInfoType != 0) return;
    if (hasSuite(f, kSuiteDatacenter)) name += " Datacenter";
    if (hasSuite(f, kSuiteEnterprise)) name += " Enterprise";
  };

  if (major == 5) {
    if (minor == 0) {
      name += "2000";
      if (!editions) return;
      if (workstation) name += " Professional";
      else if (hasSuite(f, kSuiteEnterprise)) name += " Advanced Server";
      else if (hasSuite(f, kSuiteDatacenter)) name += " Datacenter Server";
      else name += " Server";
    } else if (minor == 1) {
      name += "XP";
      if (!editions) return;
      name += hasSuite(f, kSuitePersonal) ? " Home" : " Professional";
      if (hasSuite(f, kSuiteEmbedded)) name += " Embedded";
      if (q.mediaCenter) name += " Media Center";
      if (q.starter) name += " Starter";
      if (q.tabletPc) name += " Tablet PC";
    } else if (minor == 2) {
      // Version 5.2 covers several products, so the order matters: the Home Server suite bit is
      // tested first, then the 64-bit workstation, which is XP x64, and whatever remains is named
      // 2003.
      if (hasSuite(f, kSuiteHomeServer)) {
        name += shortForm ? "XP" : "Home Server";
      } else if (workstation && f.is64Bit) {
        name += (shortForm || !editions) ? "XP" : "XP Professional";
      } else if (shortForm) {
        name += "2003";
      } else {
        name += hasSuite(f, kSuiteStorageServer) ? "Storage Server 2003" : "Server 2003";
        // R2 still reports version 5.2 and is recognised only by the system metric. It belongs to
        // the product name, so it is added even when editions are off.
        if (q.serverR2) name += " R2";
        if (!editions) return;
        if (hasSuite(f, kSuiteEnterprise)) name += " Enterprise";
        if (hasSuite(f, kSuiteDatacenter)) name += " Datacenter";
        if (hasSuite(f, kSuiteBlade)) name += " Web";
        if (hasSuite(f, kSuiteComputeServer)) name += " Compute Cluster";
      }
    } else {
      name += format2("NT 5.%u", minor, 0);
    }
    return;
  }
  if (major == 6) {
    switch (minor) {
      case 0:
        if (workstation) {
          name += "Vista";
          if (editions && f.productInfoType == 0 && hasSuite(f, kSuitePersonal)) name += " Home";
        } else {
          name += shortForm ? "2008" : "Server 2008";
          server2008Words();
        }
        return;
      case 1:
        // The product type is tested ahead of the workstation flag, so this system is named Home
        // Server 2011 whichever productType it reports.
        if (f.productInfoType == kProductHomeServer2011) {
          name += shortForm ? "7" : "Home Server 2011";
        } else if (workstation) {
          name += "7";
        } else {
          name += shortForm ? "2008" : "Server 2008 R2";
          server2008Words();
        }
        return;
      case 2:
        name += workstation ? "8" : (shortForm ? "2012" : "Server 2012");
        return;
      case 3:
        name += workstation ? (shortForm ? "8" : "8.1") : (shortForm ? "2012" : "Server 2012 R2");
        return;
      case 4:
        // Version 6.4 is treated as an early 10: systemVersionBit and systemCode also give it the
        // values of a 10.0 workstation.
        name += shortForm ? "10" : "10 alpha";
        return;
      default:
        name += shortForm ? std::string("NT6") : format2("NT 6.%u", minor, 0);
        return;
    }
  }
  if (major == 10) {
    if (workstation) name += "10";
    else if (v.buildNumber < kBuildServer2019) name += shortForm ? "2016" : "Server 2016";
    else name += shortForm ? "2019" : "Server 2019";
    return;
  }
  name += format2("NT %u.%u", major, minor);
}

bool isBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

}  // namespace

// Windows reports 1 for a workstation, 2 for a domain controller and 3 for another server, so a
// domain controller counts as a server here.
bool isWorkstation(const SystemFacts& f) { return f.version.productType == 1; }
bool isNTFamily(const SystemFacts& f) { return f.version.platformId == 2; }
bool is9xFamily(const SystemFacts& f) { return f.version.platformId == 1 && f.version.majorVersion == 4; }
bool isWindows95Or98(const SystemFacts& f) {
  return is9xFamily(f) && (f.version.minorVersion == 0 || f.version.minorVersion == 10);
}
bool isWindows7OrLater(const SystemFacts& f) {
  if (!isNTFamily(f)) return false;
  return f.version.majorVersion > 6 || (f.version.majorVersion == 6 && f.version.minorVersion >= 1);
}
bool isWindows10OrLater(const SystemFacts& f) { return isNTFamily(f) && f.version.majorVersion >= 10; }
bool isWindows7Workstation(const SystemFacts& f) { return isNT(f, 6, 1) && isWorkstation(f); }
bool isNT52ServerOrNewer(const SystemFacts& f) {
  if (!isNTFamily(f)) return false;
  const uint32_t major = f.version.majorVersion, minor = f.version.minorVersion;
  // 5.2 is shared by Server 2003 and 64-bit XP, so a workstation at 5.2 is refused, while 6.0
  // passes as either server or workstation.
  return major > 5 || (major == 5 && minor > 2) || (major == 5 && minor == 2 && !isWorkstation(f));
}

uint32_t systemVersionBit(const SystemFacts& f) {
  const SystemVersionRecord& v = f.version;
  const uint32_t major = v.majorVersion, minor = v.minorVersion;
  const bool workstation = isWorkstation(f);
  // 0x1 stays for an unknown platform or a version without a branch, such as NT 5.3.
  uint32_t bit = 0x1;
  if (v.platformId == 0) {
    bit = 0x2;
  } else if (v.platformId == 1) {
    if (major == 4) bit = minor <= 9 ? 0x4 : minor <= 89 ? 0x8 : 0x10;
  } else if (v.platformId == 2) {
    if (major <= 3) bit = 0x20;
    else if (major == 4) bit = 0x40;
    else if (major == 5) {
      if (minor == 0) bit = 0x80;
      else if (minor == 1) bit = 0x100;
      else if (minor == 2) bit = workstation ? 0x100 : 0x200;
    } else if (major == 6) {
      if (minor == 0) bit = workstation ? 0x400 : 0x800;
      else if (minor == 1) bit = workstation ? 0x1000 : 0x800;
      else if (minor == 2 || minor == 3) bit = workstation ? 0x2000 : 0x4000;
      else if (minor == 4) bit = 0x8000;
    } else if (major == 10 && minor == 0) {
      if (workstation) bit = 0x8000;
      else bit = v.buildNumber < kBuildServer2019 ? 0x10000 : 0x20000;
    }
  }
  // The bits above end at 0x20000, so this addition cannot carry: a Windows 10 workstation under
  // Wine gives 0x8000 + 0x40000 = 0x48000.
  if (f.wineVersion) bit += 0x40000;
  return bit;
}

// Answers 0 for systems without a code, among them the 9x family and NT 5.0. Wine has no influence
// on the result. Unlike the version bit, the code tells 8 from 8.1 and Server 2008 from 2008 R2.
uint32_t systemCode(const SystemFacts& f, const SystemNameQueries& q) {
  const SystemVersionRecord& v = f.version;
  if (v.platformId != 2) return 0;
  const bool workstation = isWorkstation(f);
  // Major and minor are folded into one number for the switch: 6.1 becomes 601 and 10.0 becomes
  // 1000.
  switch (v.majorVersion * 100 + v.minorVersion) {
    case 501: return 20;
    case 502:
      if (hasSuite(f, kSuiteHomeServer)) return 28;
      if (workstation) return f.is64Bit ? 24 : 20;
      return q.serverR2 ? 26 : 22;
    case 600: return workstation ? 30 : 32;
    case 601:
      if (f.productInfoType == kProductHomeServer2011) return 38;
      return workstation ? 36 : 34;
    case 602: return workstation ? 40 : 42;
    case 603: return workstation ? 44 : 46;
    case 604: return 48;
    case 1000:
      if (workstation) return 48;
      return v.buildNumber < kBuildServer2019 ? 50 : 52;
    default: return 0;
  }
}

const char* productTypeSuffix(uint32_t productInfoType) {
  for (const Suffix& s : kProductSuffixes)
    if (s.type == productInfoType) return s.text;
  return "";
}

// Both currentSystemNameQueries and systemName ask this function, so the release id is fetched
// under the same condition under which it is used.
bool needsReleaseId(const SystemFacts& f) { return isNT(f, 10, 0) && isWorkstation(f); }

// The parts follow a fixed order: Wine note, "Windows", base name, edition, x64, service pack,
// release id. A 64-bit 6.1 workstation with product type 1 and the text "Service Pack 1" gives
// "Windows 7 Ultimate x64 Service Pack 1".
std::string systemName(const SystemFacts& f, const SystemNameQueries& q, uint32_t options) {
  const bool shortForm = (options & kSystemNameShort) != 0;
  // The short form switches editions off by itself, so kSystemNameNoEditions matters only for long
  // names.
  const bool editions = !shortForm && (options & kSystemNameNoEditions) == 0;
  std::string name;
  if (!shortForm) {
    if (f.wineVersion) {
      name += "WINE ";
      name += f.wineVersion;
      name += " reporting as ";
    }
    name += "Windows ";
  }
  appendBaseName(f, q, shortForm, editions, name);
  if (editions) {
    if (f.version.majorVersion >= 6) name += productTypeSuffix(f.productInfoType);
    if (f.is64Bit) name += " x64";
  }
  if (!shortForm) {
    if ((options & kSystemNameNoServicePack) == 0 && !f.servicePackText.empty()) {
      // The service pack text may bring its own leading space; another one would double it.
      if (f.servicePackText[0] != ' ') name += ' ';
      name += f.servicePackText;
    }
    if (needsReleaseId(f) && !q.releaseId.empty()) {
      name += ' ';
      name += q.releaseId;
    }
  }
  // A base name that adds nothing would leave the space after "Windows", and the service pack text
  // may end in blanks, so both ends are trimmed.
  size_t begin = 0, end = name.size();
  while (begin < end && isBlank(name[begin])) ++begin;
  while (end > begin && isBlank(name[end - 1])) --end;
  return name.substr(begin, end - begin);
}

}  // namespace rp
