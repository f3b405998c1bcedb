// Configuration texts that come from the payload: path-variable and environment expansion (over
// a system whose answers the input chooses), language selection and the uninstall entry planned from configured values
// (numbers read by the configured-number rule), and the program's command line. The first byte
// picks the parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/path_variables.h"
#include "core/text.h"
#include "payload/language_tables.h"
#include "records/uninstall_entry.h"

using namespace rp;

namespace {

// Answers that depend on the input only: `empty` gives a system that knows no folders, registry
// values or names (the chains fall back), `wide` a 64-bit NT system.
class FixedSystem : public PathVariableSystem {
 public:
  FixedSystem(bool empty, bool wide) : empty_(empty), wide_(wide) {}
  std::u16string specialFolder(int folder) override {
    return empty_ ? std::u16string() : u"C:\\Special\\" + utf8ToUtf16(std::to_string(folder));
  }
  std::u16string knownFolder(KnownFolder) override { return empty_ ? u"" : u"C:\\Program Files"; }
  std::u16string registryText(bool, std::u16string_view, std::u16string_view) override {
    return empty_ ? u"" : u"C:\\Registry\\";
  }
  std::u16string registryAnsiText(std::u16string_view, std::u16string_view) override { return empty_ ? u"" : u"C:\\Ansi"; }
  std::u16string environmentVariable(std::u16string_view name) override {
    if (empty_) return {};
    return name.size() % 2 ? u"%" + std::u16string(name) + u"%" : std::u16string(u"value");
  }
  // The system's expansion as the host build makes it; names of even length are set.
  bool expandEnvironment(const std::u16string& text, std::u16string& out) override {
    out = expandEnvironmentReferences(text, [this](const std::u16string& name, std::u16string& value) {
      if (empty_ || name.size() % 2) return false;
      value = name.size() == 2 ? u"%" + name : u"C:\\Env";
      return true;
    });
    return out.size() <= 31999;
  }
  std::u16string windowsFolder() override { return u"C:\\Windows"; }
  std::u16string systemFolder() override { return u"C:\\Windows\\System32"; }
  std::u16string tempFolder() override { return u"C:\\Temp\\"; }
  std::u16string executablePath() override { return empty_ ? u"" : u"C:\\Downloads\\setup.exe"; }
  bool is64BitSystem() override { return wide_; }
  bool isNTFamily() override { return wide_; }
  uint32_t systemCode() override { return wide_ ? 10 : 3; }
  uint32_t majorVersion() override { return wide_ ? 10 : 4; }
  uint32_t minorVersion() override { return wide_ ? 0 : 90; }
  std::u16string shortSystemName() override { return u"Windows 10"; }
  std::u16string userName() override { return empty_ ? u"" : u"user"; }

 private:
  bool empty_, wide_;
};

std::vector<std::u16string> lines(const std::u16string& text) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  while (start <= text.size() && out.size() < 200) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::u16string wide = utf8ToUtf16(text);
  switch (data[0] % 4) {
    case 0: {  // path variables and environment references: the text, then the context's texts one a
               // line; bits 2 to 6 of the first byte give the other context values and the system
      const std::vector<std::u16string> parts = lines(wide);
      auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::u16string(); };
      FixedSystem system((data[0] & 0x20) != 0, (data[0] & 0x40) == 0);
      PathVariableContext context;
      context.productName = u"Product";
      context.installFolder = u"C:\\Program Files\\Product";
      context.uninstallFolder = u"C:\\Program Files\\Product\\Uninstall";
      context.oldVersion = part(1);
      context.version = part(2);
      context.desktopFolder = part(3).substr(0, 40);
      context.companyName = part(4);
      context.productStartMenu = part(5);
      context.installerPath = part(6);
      context.sharedFolder = part(7);
      context.bitness = (data[0] & 0x04) ? 1 : 0;
      context.shortcutMode = (data[0] & 0x08) ? 1 : 0;
      context.portable = (data[0] & 0x10) != 0;
      PathVariableResolver resolver(context, system);
      std::u16string expanded = parts[0];
      resolver.expand(expanded);
      std::u16string value;
      resolver.value(parts[0], value);
      break;
    }
    case 1: {  // language selection: names, one a line; the last line is the native name
      std::vector<std::u16string> names = lines(wide);
      const std::u16string native = names.back();
      names.pop_back();
      const std::uint32_t start = startLanguage(names), chosen = preselectLanguage(names, native);
      if (!names.empty() && (start >= names.size() || chosen >= names.size())) __builtin_trap();
      normaliseLineBreaks(wide);
      break;
    }
    case 3: {  // the command line the program was started with
      commandLineTokens(wide);
      const CommandLineResult r = parseCommandLine(wide);
      (void)r;
      usageText(wide.substr(0, 100), u"setup.exe");
      break;
    }
    default: {  // configured values of the uninstall entry: name, type and data, one a line each
      UninstallEntry entry;
      entry.keyName = u"Fuzz";
      entry.uninstallerPath = u"C:\\Program Files\\Product\\uninstall.exe";
      const std::vector<std::u16string> parts = lines(wide);
      for (std::size_t i = 0; i + 2 < parts.size(); i += 3) {
        UninstallValue v;
        v.name = utf16ToUtf8(parts[i]);
        v.type = parts[i + 1].empty() ? 0 : static_cast<std::uint8_t>(parts[i + 1][0]);
        v.data = parts[i + 2];
        entry.configuredValues.push_back(v);
      }
      planUninstallEntry(entry, [](const std::u16string& s) { return s + u"\\expanded"; });
      std::uint32_t colour = 0;
      parseColourText(text, colour);
      break;
    }
  }
  return 0;
}
