#include "records/uninstall_entry.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "payload/configuration_record.h"

namespace rp {
namespace {

using Op = UninstallValueOperation;

// Leading decimal digits of `text` (0 when there are none), saturating at 0xFFFFFFFF.
std::uint32_t leadingNumber(std::string_view text) {
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // The limit is tested after each digit, so v is at most 0xFFFFFFFF before the next
    // multiplication and the 64-bit value can't overflow, however long the digit run is.
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(v);
}

// The shortest decimal text that reads back as the same double ("1.5", "12.345678"), so that the
// uninstaller draws the title and copyright at the sizes the installer used.
std::string formatReal(double value) {
  char buffer[64];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

// A DWORD from configured data: decimal, "0x" hexadecimal, or negative decimal (two's complement).
// A leading zero is a decimal digit ("010" is ten), not the start of an octal number.
std::uint32_t parseConfiguredNumber(const std::u16string& data) {
  std::string text = utf16ToNarrow(data, kCodePage1252);
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return 0;
  size_t digits = start + (text[start] == '-' || text[start] == '+' ? 1 : 0);
  const bool hexadecimal = text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X');
  return static_cast<std::uint32_t>(std::strtoll(text.c_str() + start, nullptr, hexadecimal ? 16 : 10));
}

// Collects operations in call order. With an omit flag set, an empty or zero value becomes a
// Delete operation instead of being skipped, so a value left by an earlier installation is cleared
// as well.
class Planner {
 public:
  std::vector<Op> ops;

  void wide(const char16_t* name, const std::u16string& value, bool omitWhenEmpty) {
    if (omitWhenEmpty && value.empty()) return remove(name);
    Op op;
    op.kind = Op::Kind::WideText;
    op.name = name;
    op.wide = value;
    ops.push_back(std::move(op));
  }
  void narrow(const char16_t* name, const std::string& value, bool omitWhenEmpty) {
    if (omitWhenEmpty && value.empty()) return remove(name);
    Op op;
    op.kind = Op::Kind::NarrowText;
    op.name = name;
    op.narrow = value;
    ops.push_back(std::move(op));
  }
  void number(const char16_t* name, std::uint32_t value, bool omitWhenZero = false) {
    if (omitWhenZero && value == 0) return remove(name);
    Op op;
    op.kind = Op::Kind::Number;
    op.name = name;
    op.number = value;
    ops.push_back(std::move(op));
  }
  void remove(const char16_t* name) {
    Op op;
    op.kind = Op::Kind::Delete;
    op.name = name;
    ops.push_back(std::move(op));
  }
};

}  // namespace

std::u16string uninstallCommand(const UninstallEntry& e, bool quiet) {
  std::u16string command = u"\"" + e.uninstallerPath + u"\" ";
  if (quiet) command += u"/a ";
  command += u"/u:\"" + e.keyName + u"\"";
  return command;
}

// Red sits in the lowest byte of the number but comes first in the text: 0x00332211 gives
// "#112233". The top byte is ignored.
std::string colourText(std::uint32_t colour) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return buffer;
}

// Needs exactly six hex digits after the optional "#", in either case. `colour` is assigned only
// on success, so a caller's default survives bad text.
bool parseColourText(const std::string& text, std::uint32_t& colour) {
  std::string_view t(text);
  if (!t.empty() && t[0] == '#') t.remove_prefix(1);
  if (t.size() != 6) return false;
  std::uint32_t rgb = 0;
  for (char c : t) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    rgb = rgb << 4 | static_cast<std::uint32_t>(d);
  }
  // Swaps the red and blue bytes and leaves green in place: "#112233" is read as 0x112233 and
  // becomes 0x332211.
  colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return true;
}

bool parseProductFlags(const std::string& text, std::uint32_t& flags, std::uint32_t& flagsHigh) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (!*begin) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but doesn't clear it on success, so a stale value would make
  // good text look bad.
  errno = 0;
  long long v = std::strtoll(begin, &end, 10);
  // Text after the digits is accepted. Both outputs stay untouched on failure.
  if (errno != 0 || end == begin) return false;
  std::uint64_t bits = static_cast<std::uint64_t>(v);
  flags = static_cast<std::uint32_t>(bits);
  flagsHigh = static_cast<std::uint32_t>(bits >> 32);
  return true;
}

UninstallEntry uninstallEntryFromConfiguration(const ConfigurationRecord& c) {
  UninstallEntry e;
  e.keyName = c.uninstallKeyName;
  e.displayName = c.DisplayName;
  e.publisher = c.Publisher;
  e.installed64 = c.Bitness == 1;
  e.displayVersion = c.DisplayVersion;
  e.noDowngradeBelow = c.NoDowngradeBelow;
  e.productRegistry = c.ProductRegistry;
  e.productStartMenu = c.ProductStartMenu;
  e.flags = c.productFlags.flags;
  e.flagsHigh = c.productFlags.flagsHigh;
  e.uninstallBatch1 = c.UninstallBatch1;
  e.uninstallBatch2 = c.UninstallBatch2;
  e.uninstallSubdir = c.UninstallSubdir;
  e.addToPathSubfolder = c.AddToPathSubfolder;
  // Any mode other than 1 becomes 0, which planUninstallEntry turns into a deletion of
  // "ShortcutMode".
  e.shortcutMode = c.ShortcutMode == 1 ? 1 : 0;
  e.notifyUrl = c.NotifyURL;
  e.supportOffer = c.SupportOffer;
  e.desktopFolder = c.DesktopFolder;
  e.displayTitle = c.DisplayTitle;
  e.titleColor = c.TitleColor;
  e.titleSize = c.TitleSize;
  e.topColor = c.TopColor;
  e.bottomColor = c.BottomColor;
  e.monoColor = c.MonoColor;
  e.titleShadow = c.TitleShadow;
  e.titlePosition = c.TitlePosition;
  e.titleFont = c.TitleFont;
  e.taskbarText = c.TaskbarText;
  e.copyrightText = c.CopyrightText;
  e.copyrightFont = utf16ToNarrow(c.CopyrightFont, kAnsiCodePage);
  e.copyrightSize = c.CopyrightSize;
  e.copyrightColor = c.CopyrightColor;
  e.copyrightPos = c.CopyrightPos;
  // Only the presence of the bitmap is carried over, not its bytes.
  e.bitmapPresent = !c.backgroundBitmap.empty();
  e.bitmapSize = c.BitmapSize;
  e.bitmapTpi = c.BitmapTPI;
  e.stretchMode = c.StretchMode;
  e.configuredValues = c.extraUninstallValues;
  e.installFolderRegistryValue = c.installFolderRegistryValue;
  return e;
}

std::vector<UninstallValueOperation> planUninstallEntry(
    const UninstallEntry& e, const std::function<std::u16string(const std::u16string&)>& expand) {
  Planner p;
  p.wide(u"UninstallString", uninstallCommand(e, false), false);
  p.wide(u"QuietUninstallString", uninstallCommand(e, true), false);
  p.wide(u"DisplayName", e.displayName, false);
  p.wide(u"InstallSource", e.installSource, false);
  p.wide(u"Publisher", e.publisher, true);
  p.number(u"Bitness", e.installed64 ? 1 : 0);
  p.narrow(u"DisplayVersion", e.displayVersion, true);
  p.narrow(u"NoDowngradeBelow", e.noDowngradeBelow, true);
  // Values the system shows are removed when this installation has none, so a reinstallation
  // leaves nothing of the earlier one behind.
  p.wide(u"DisplayIcon", e.displayIcon, true);
  // "5.12.3" gives major 5 and minor 12, as each number ends at the first non-digit. A version
  // without a dot, such as "7", has both values removed.
  size_t dot = e.displayVersion.find('.');
  if (dot != std::string::npos) {
    p.number(u"VersionMajor", leadingNumber(std::string_view(e.displayVersion).substr(0, dot)));
    p.number(u"VersionMinor", leadingNumber(std::string_view(e.displayVersion).substr(dot + 1)));
  } else {
    p.remove(u"VersionMajor");
    p.remove(u"VersionMinor");
  }
  p.wide(u"ProductRegistry", e.productRegistry, true);
  p.wide(u"ProductStartMenu", e.productStartMenu, true);
  p.wide(u"SharedPath", e.sharedPath, true);
  p.narrow(u"ProductFonts", e.productFonts, true);
  // The two words are joined and written as one signed decimal, the form parseProductFlags splits
  // again: high 1 and low 2 give "4294967298". With the top bit of flagsHigh set, the text is
  // negative.
  std::int64_t flags64 = static_cast<std::int64_t>((std::uint64_t(e.flagsHigh) << 32) | e.flags);
  p.narrow(u"ProductFlags", std::to_string(flags64), false);
  p.narrow(u"ProductFlags2", std::to_string(static_cast<std::int32_t>(e.flags2)), false);
  p.narrow(u"UninstallBatch1", e.uninstallBatch1, true);
  p.narrow(u"UninstallBatch2", e.uninstallBatch2, true);
  p.narrow(u"SharedFiles", e.sharedFiles, true);
  p.wide(u"UninstallSubdir", e.uninstallSubdir, true);
  p.wide(u"AddToPathSubfolder", e.addToPathSubfolder, true);
  p.number(u"ShortcutMode", e.shortcutMode, true);
  p.narrow(u"NotifyURL", e.notifyUrl, true);
  p.narrow(u"SupportOffer", e.supportOffer, true);
  p.wide(u"DesktopFolder", e.desktopFolder, true);
  // Whole KiB, rounded down: 1536 bytes give 1. Sizes under 1 KiB, or of 4 TiB and more, which
  // would not fit the 32-bit number, delete the value instead.
  std::uint64_t kib = e.installedBytes / 1024;
  if (kib >= 1 && kib < (std::uint64_t(1) << 32)) p.number(u"EstimatedSize", static_cast<std::uint32_t>(kib));
  else p.remove(u"EstimatedSize");

  p.wide(u"DisplayTitle", e.displayTitle, false);
  p.number(u"TitleColor", e.titleColor);
  p.narrow(u"TitleSize", formatReal(e.titleSize), false);
  p.number(u"TopColor", e.topColor);
  if (!e.monoColor) p.number(u"BottomColor", e.bottomColor);
  else p.remove(u"BottomColor");
  p.number(u"MonoColor", e.monoColor ? 1 : 0);
  p.number(u"TitleShadow", e.titleShadow);
  p.number(u"TitlePosition", e.titlePosition);
  p.narrow(u"TitleFont", e.titleFont, false);
  p.wide(u"TaskbarText", e.taskbarText, false);
  p.wide(u"CopyrightText", e.copyrightText, false);
  p.narrow(u"CopyrightFont", e.copyrightFont, false);
  p.narrow(u"CopyrightSize", formatReal(e.copyrightSize), false);
  p.narrow(u"CopyrightColor", colourText(e.copyrightColor), false);
  p.number(u"CopyrightPos", e.copyrightPos);
  // The three bitmap values are written only when the flag is set and a bitmap exists; otherwise
  // all three are removed together. A bitmapTpi of -1 means no value, which matches the default in
  // UninstalledProduct.
  if ((e.flags & flags::kWriteBackgroundBitmap) && e.bitmapPresent) {
    p.number(u"BitmapSize", static_cast<std::uint32_t>(e.bitmapSize));
    if (e.bitmapTpi == -1) p.remove(u"BitmapTPI");
    else p.number(u"BitmapTPI", static_cast<std::uint32_t>(e.bitmapTpi));
    p.number(u"StretchMode", static_cast<std::uint32_t>(e.stretchMode));
  } else {
    p.remove(u"BitmapSize");
    p.remove(u"BitmapTPI");
    p.remove(u"StretchMode");
  }

  for (const UninstallValue& v : e.configuredValues) {
    Op op;
    op.name = narrowToUtf16(v.name, kAnsiCodePage);
    op.configured = true;
    // An empty std::function throws when called, so without an expander the data is used as it
    // stands.
    std::u16string data = expand ? expand(v.data) : v.data;
    switch (v.type) {
      case 1:
      case 2:
        // Emptiness is tested after expansion, so data that expands to nothing deletes the value.
        op.kind = data.empty() ? Op::Kind::Delete : v.type == 1 ? Op::Kind::WideText : Op::Kind::ExpandableText;
        op.wide = std::move(data);
        break;
      case 4:
        op.kind = Op::Kind::Number;
        op.number = parseConfiguredNumber(data);
        break;
      default:
        op.kind = Op::Kind::Corrupt;
        // Carries the unknown type number along with the Corrupt operation.
        op.number = v.type;
        break;
    }
    bool corrupt = op.kind == Op::Kind::Corrupt;
    p.ops.push_back(std::move(op));
    // Corrupt is then the last operation: later configured values, "InstallLocation" and
    // "InstallDate" are not planned. The std::move is needed because `ops` is a member, which a
    // plain return would copy.
    if (corrupt) return std::move(p.ops);  // the installer stops here
  }

  p.wide(u"InstallLocation", e.installLocation, false);
  p.narrow(u"InstallDate", e.installDate, false);
  return std::move(p.ops);
}

}  // namespace rp
