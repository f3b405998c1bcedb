/*
 * Recognises and builds registry paths purely as text, without touching the registry. One table of
 * root keys feeds the searches, and templates over the character type let narrow and wide callers
 * share the same logic through thin overloads. Splitting functions return a root number, or 0 for
 * no match, and change their output only on a match. The display path goes the other way, from a
 * root number back to its long name.
 */
#include "core/registry_path.h"

#include "core/text.h"

namespace rp {
namespace {

// Each row holds the same three names twice, narrow and wide. A prefix must be the short name
// between two backslashes, because splitPrefix cuts off the last one to recognise a bare root.
const RegistryRoot kRoots[kRegistryRootCount] = {
    {kRootLocalMachine, "HKEY_LOCAL_MACHINE", "HKLM", "\\HKLM\\", u"HKEY_LOCAL_MACHINE", u"HKLM", u"\\HKLM\\"},
    {kRootCurrentUser, "HKEY_CURRENT_USER", "HKCU", "\\HKCU\\", u"HKEY_CURRENT_USER", u"HKCU", u"\\HKCU\\"},
    {kRootClassesRoot, "HKEY_CLASSES_ROOT", "HKCR", "\\HKCR\\", u"HKEY_CLASSES_ROOT", u"HKCR", u"\\HKCR\\"},
    {kRootUsers, "HKEY_USERS", "HKU", "\\HKU\\", u"HKEY_USERS", u"HKU", u"\\HKU\\"},
    {kRootCurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC", "\\HKCC\\", u"HKEY_CURRENT_CONFIG", u"HKCC", u"\\HKCC\\"},
    {kRootDynData, "HKEY_DYN_DATA", "HKDD", "\\HKDD\\", u"HKEY_DYN_DATA", u"HKDD", u"\\HKDD\\"},
};

// Folds A to Z alone, so the result doesn't depend on the locale and other characters compare
// exactly.
template <typename C>
C lowerAscii(C c) {
  return (c >= 'A' && c <= 'Z') ? C(c - 'A' + 'a') : c;
}

// Root names are ASCII, so an ASCII case fold is the whole comparison.
template <typename C>
bool startsWithNoCase(std::basic_string_view<C> text, std::basic_string_view<C> probe) {
  // The length test must come first, since the loop indexes `text` by the positions of `probe`.
  if (text.size() < probe.size()) return false;
  for (size_t i = 0; i < probe.size(); ++i)
    if (lowerAscii(text[i]) != lowerAscii(probe[i])) return false;
  return true;
}

// Picks the table column for the character type. Only the two specialisations have a body, and the
// same holds for the two name helpers below.
template <typename C>
std::basic_string_view<C> prefixOf(const RegistryRoot& r);
template <>
std::string_view prefixOf<char>(const RegistryRoot& r) { return r.prefix; }
template <>
std::u16string_view prefixOf<char16_t>(const RegistryRoot& r) { return r.prefixW; }

template <typename C>
std::basic_string_view<C> longNameOf(const RegistryRoot& r);
template <>
std::string_view longNameOf<char>(const RegistryRoot& r) { return r.longName; }
template <>
std::u16string_view longNameOf<char16_t>(const RegistryRoot& r) { return r.longNameW; }

template <typename C>
std::basic_string_view<C> shortNameOf(const RegistryRoot& r);
template <>
std::string_view shortNameOf<char>(const RegistryRoot& r) { return r.shortName; }
template <>
std::u16string_view shortNameOf<char16_t>(const RegistryRoot& r) { return r.shortNameW; }

// "\hklm\Software" gives the local machine root and "Software"; "\HKLM\" gives the same root and
// an empty subkey. Without a match `subkey` keeps its old content.
template <typename C>
uint32_t splitPrefix(std::basic_string_view<C> path, std::basic_string<C>& subkey) {
  for (const RegistryRoot& r : kRoots) {
    auto prefix = prefixOf<C>(r);
    if (startsWithNoCase(path, prefix)) {
      subkey.assign(path.substr(prefix.size()));
      return r.id;
    }
  }
  // "\HKLM" alone names the root itself; "\HKLMX" names nothing.
  for (const RegistryRoot& r : kRoots) {
    auto prefix = prefixOf<C>(r);
    // Shortens only the local view, not the table's text.
    prefix.remove_suffix(1);
    if (path.size() == prefix.size() && startsWithNoCase(path, prefix)) {
      subkey.clear();
      return r.id;
    }
  }
  return 0;
}

// The character after the name must be a backslash or the end, or else "HKCUX" would pass for
// "HKCU". The prefix test guarantees that the index is within the text whenever the sizes differ.
template <typename C>
bool nameMatches(std::basic_string_view<C> text, std::basic_string_view<C> name) {
  return startsWithNoCase(text, name) && (text.size() == name.size() || text[name.size()] == C('\\'));
}

template <typename C>
uint32_t parseName(std::basic_string<C>& path) {
  std::basic_string_view<C> text(path);
  size_t skip = 0;
  if (!text.empty() && text[0] == C('\\')) skip = 1;
  // Only the view is shortened here; `path` stays whole until a name matches, so a failed parse
  // leaves it unchanged.
  text.remove_prefix(skip);
  for (const RegistryRoot& r : kRoots) {
    for (auto name : {longNameOf<C>(r), shortNameOf<C>(r)}) {
      if (nameMatches(text, name)) {
        // For "\HKCU\Software" the cut is 1 + 4 = 5, and the backslash after the name makes it 6,
        // leaving "Software". For a bare "HKCU" the cut equals the size and the path becomes
        // empty.
        size_t cut = skip + name.size();
        if (cut < path.size()) ++cut;  // the backslash after the name
        path.erase(0, cut);
        return r.id;
      }
    }
  }
  return 0;
}

// The last backslash of the prefix is required here: "\HKAU" alone doesn't match, unlike a bare
// root in splitPrefix.
template <typename C>
bool splitAllUsers(std::basic_string_view<C> path, std::basic_string_view<C> prefix,
                   std::basic_string<C>& rest) {
  if (!startsWithNoCase(path, prefix)) return false;
  rest.assign(path.substr(prefix.size()));
  return true;
}

}  // namespace

const RegistryRoot* registryRoots() { return kRoots; }

// Null for an unknown number; registryDisplayPath relies on this and then leaves the root name
// out.
const RegistryRoot* findRegistryRoot(uint32_t id) {
  for (const RegistryRoot& r : kRoots)
    if (r.id == id) return &r;
  return nullptr;
}

uint32_t splitPrefixPath(std::string_view path, std::string& subkey) { return splitPrefix(path, subkey); }
uint32_t splitPrefixPath(std::u16string_view path, std::u16string& subkey) { return splitPrefix(path, subkey); }
uint32_t parseRootName(std::string& path) { return parseName(path); }
uint32_t parseRootName(std::u16string& path) { return parseName(path); }

bool splitAllUsersPath(std::string_view path, std::string& rest) {
  return splitAllUsers(path, kAllUsersPrefix, rest);
}
bool splitAllUsersPath(std::u16string_view path, std::u16string& rest) {
  return splitAllUsers(path, kAllUsersPrefixW, rest);
}

// Windows loads a user's class registrations as a second hive with the suffix "_Classes", so
// without this test one user would be counted twice.
bool isUserHiveName(std::u16string_view name) {
  return !name.empty() && !equalsIgnoreCase(name, u".DEFAULT") && !endsWithIgnoreCase(name, u"_Classes");
}

// The current user root with "Software" gives "HKEY_CURRENT_USER\Software\". An empty subkey gives
// "HKEY_CURRENT_USER\", as the backslash is added only when missing.
std::u16string registryDisplayPath(uint32_t root, std::u16string_view subkey) {
  std::u16string path;
  const RegistryRoot* r = findRegistryRoot(root);
  if (r && root != kRootDynData) {
    path = r->longNameW;
    path += u'\\';
  }
  path += subkey;
  if (path.empty() || path.back() != u'\\') path += u'\\';
  return path;
}

// The path and the value name are joined with nothing between them, so displayPath must bring its
// trailing backslash, as registryDisplayPath provides.
std::string requiredRegistryValueMessage(std::string_view programName, std::string_view displayPath,
                                         std::string_view valueName) {
  std::string text = "The following registry key is required by ";
  text += programName;
  text += ", but is invalid or does not exist:\n\n";
  text += displayPath;
  text += valueName;
  text +=
      "\n\nIf you have tried moving this program to a different computer by copying files, this will "
      "not work.  This program must be reinstalled.";
  return text;
}

}  // namespace rp
