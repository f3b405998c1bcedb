#pragma once
// Registry paths as text: the six root keys with their names, the prefix form ("\HKLM\..."),
// the name form ("HKEY_LOCAL_MACHINE\..." or "HKLM\..."), the all-users form ("\HKAU\...") and
// the display path of an open key. Portable: roots are the system's numbers (0x80000000 ...).
#include <cstdint>
#include <string>
#include <string_view>

namespace rp {

enum RegistryRootId : uint32_t {
  kRootClassesRoot = 0x80000000u,
  kRootCurrentUser = 0x80000001u,
  kRootLocalMachine = 0x80000002u,
  kRootUsers = 0x80000003u,
  kRootCurrentConfig = 0x80000005u,
  kRootDynData = 0x80000006u,
};

struct RegistryRoot {
  uint32_t id;
  const char* longName;      // "HKEY_LOCAL_MACHINE"
  const char* shortName;     // "HKLM"
  const char* prefix;        // "\HKLM\"
  const char16_t* longNameW;
  const char16_t* shortNameW;
  const char16_t* prefixW;
};

inline constexpr int kRegistryRootCount = 6;
// The table in search order: local machine, current user, classes root, users, current config,
// dynamic data.
const RegistryRoot* registryRoots();
const RegistryRoot* findRegistryRoot(uint32_t id);

// The pseudo-root naming a subkey in every user's hive.
inline constexpr std::string_view kAllUsersPrefix = "\\HKAU\\";
inline constexpr std::u16string_view kAllUsersPrefixW = u"\\HKAU\\";

// Prefix form: finds the root whose prefix form starts the path (letter case ignored) and gives
// the rest as subkey. A path that is exactly a prefix without its last backslash ("\HKLM")
// names the root itself. Returns 0 when no root matches.
uint32_t splitPrefixPath(std::string_view path, std::string& subkey);
uint32_t splitPrefixPath(std::u16string_view path, std::u16string& subkey);

// Name form: one optional leading backslash, then a long or short root name followed by a
// backslash or the end. On success the name and one backslash are removed from `path` and the
// root is returned; otherwise `path` is left as it was and 0 is returned.
uint32_t parseRootName(std::string& path);
uint32_t parseRootName(std::u16string& path);

// True when the path starts with "\HKAU\" (letter case ignored); strips it into `rest`.
bool splitAllUsersPath(std::string_view path, std::string& rest);
bool splitAllUsersPath(std::u16string_view path, std::u16string& rest);

// True for the name of a user's hive under HKEY_USERS: not ".DEFAULT" and not ending in "_Classes"
// (letter case ignored).
bool isUserHiveName(std::u16string_view name);

// Display path of a key: the long root name and a backslash (not for dynamic data), the subkey,
// and a trailing backslash when missing.
std::u16string registryDisplayPath(uint32_t root, std::u16string_view subkey);

// The fatal text for a required value that is missing.
std::string requiredRegistryValueMessage(std::string_view programName, std::string_view displayPath,
                                         std::string_view valueName);

}  // namespace rp
