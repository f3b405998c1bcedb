#pragma once
// Facts about the running Windows system: the version record, edition, 64-bit flag and Wine
// version, gathered once per process (systemFacts(), Windows only), and the names, version bit
// and code number computed from them. The computations take a record so that they are portable
// and can be checked against any system's record.
#include <cstdint>
#include <string>

namespace rp {

// The version record as the system reports it (OSVERSIONINFOEXW).
struct SystemVersionRecord {
  uint32_t size = 0;
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  uint32_t platformId = 0;  // 0 Win32s, 1 the 9x family, 2 the NT family
  std::u16string servicePack;
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  uint16_t suiteMask = 0;
  uint8_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
};

struct SystemFacts {
  SystemVersionRecord version;
  std::string servicePackText;       // the service-pack text in the ANSI code page ("?" unconvertible)
  uint32_t productInfoType = 0;      // GetProductInfo; 0 before version 6 or without the call
  bool is64Bit = false;              // native architecture AMD64 (9) or IA-64 (6)
  const char* wineVersion = nullptr; // wine_get_version(), or none
};

// Values read from the system each time a name or code is computed.
struct SystemNameQueries {
  bool tabletPc = false;     // SM_TABLETPC
  bool mediaCenter = false;  // SM_MEDIACENTER
  bool starter = false;      // SM_STARTER
  bool serverR2 = false;     // SM_SERVERR2
  std::string releaseId;     // "ReleaseId" under HKLM\Software\Microsoft\Windows NT\CurrentVersion
};

// systemName option bits.
inline constexpr uint32_t kSystemNameNoServicePack = 1;
inline constexpr uint32_t kSystemNameNoEditions = 2;
inline constexpr uint32_t kSystemNameShort = 4;

// Predicates and tables over a record.
bool isWorkstation(const SystemFacts& f);
bool isNTFamily(const SystemFacts& f);
bool is9xFamily(const SystemFacts& f);
bool isWindows95Or98(const SystemFacts& f);
bool isWindows7OrLater(const SystemFacts& f);
bool isWindows10OrLater(const SystemFacts& f);
bool isWindows7Workstation(const SystemFacts& f);
bool isNT52ServerOrNewer(const SystemFacts& f);
uint32_t systemVersionBit(const SystemFacts& f);  // with 0x40000 under Wine
uint32_t systemCode(const SystemFacts& f, const SystemNameQueries& q);
std::string systemName(const SystemFacts& f, const SystemNameQueries& q, uint32_t options);
// Edition suffix of a product-information type (" Ultimate", ...); empty for types without one.
const char* productTypeSuffix(uint32_t productInfoType);
// True when a name or code of this record reads the system metrics or the release identifier.
bool needsReleaseId(const SystemFacts& f);

#ifdef _WIN32
// The process-wide record, filled on the first call.
const SystemFacts& systemFacts();
const char* wineVersion();
bool is64BitSystem();
std::u16string bitsText();  // "64" or "32"
bool isWorkstation();
bool isNTFamily();
bool is9xFamily();
bool isWindows95Or98();
bool isWindows7OrLater();
bool isWindows10OrLater();
bool isWindows7Workstation();
bool isNT52ServerOrNewer();
uint32_t systemVersionBit();
uint32_t systemCode();
std::string systemName(uint32_t options);
std::u16string systemNameWide(uint32_t options);  // widened byte by byte
// The system metrics and release identifier as the running system gives them now.
SystemNameQueries currentSystemNameQueries(const SystemFacts& f);

// Switches the 32-bit file-system redirection off for this thread / back from the slot.
bool disableFsRedirection(void** slot);
bool revertFsRedirection(void* slot);

// Logon name of the current user (at most 255 characters); empty when the query fails.
std::u16string userName();
#endif

}  // namespace rp
