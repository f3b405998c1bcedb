/*
 * Compares generated batch text with literal expected lines: single SET lines, the full variable
 * list, pause removal, encoding and the assembled file. BareSystem gives fixed machine values and
 * sampleContext fixed product values, and a PathVariableResolver built from both feeds
 * batchVariableLines and buildBatchFile. The context and system are declared before the resolver
 * in each test, so they outlive it.
 */
#include "batch/batch_script.h"

#include <gtest/gtest.h>

#include "config/path_variables.h"
#include "core/text.h"

namespace rp {
namespace {

// A system with no folders: only the values a batch test sets through the context matter.
class BareSystem : public PathVariableSystem {
 public:
  // These lookups yield empty texts, so nothing from the machine running the tests can reach an
  // expected line.
  std::u16string specialFolder(int) override { return {}; }
  std::u16string knownFolder(KnownFolder) override { return {}; }
  std::u16string registryText(bool, std::u16string_view, std::u16string_view) override { return {}; }
  std::u16string registryAnsiText(std::u16string_view, std::u16string_view) override { return {}; }
  std::u16string environmentVariable(std::u16string_view) override { return {}; }
  // Hands the text back unexpanded and reports success.
  bool expandEnvironment(const std::u16string& text, std::u16string& out) override {
    out = text;
    return true;
  }
  std::u16string windowsFolder() override { return u"C:\\Windows"; }
  std::u16string systemFolder() override { return u"C:\\Windows\\system32"; }
  std::u16string tempFolder() override { return u"C:\\Temp\\"; }
  // A drive other than the context's C: keeps InstallerDrive=D: and InstallDrive=C: apart in the
  // list test.
  std::u16string executablePath() override { return u"D:\\Setup Files\\setup.exe"; }
  bool is64BitSystem() override { return true; }
  bool isNTFamily() override { return true; }
  uint32_t systemCode() override { return 36; }
  uint32_t majorVersion() override { return 6; }
  uint32_t minorVersion() override { return 1; }
  std::u16string shortSystemName() override { return u"7"; }
  std::u16string userName() override { return u"user"; }
};

// The names hold & and %, which cmd treats specially, and the old version has three parts so that
// taking its major and minor numbers is tested.
PathVariableContext sampleContext() {
  PathVariableContext c;
  c.productName = u"Tom & Jerry";
  c.companyName = u"100% Fun";
  c.version = u"2.5";
  c.oldVersion = u"2.4.1";
  c.installFolder = u"C:\\Program Files\\Tom & Jerry";
  c.uninstallFolder = u"C:\\Program Files\\Tom & Jerry\\uninstall";
  return c;
}

// Splits at CR LF only, so a lone LF would stay inside its entry. A final CR LF adds no empty
// entry, because start then equals the size.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    // Without a line end, end is the size, so start passes it and the loop stops.
    start = end + 2;
  }
  return out;
}

TEST(BatchScript, SetLinesInOrder) {
  PathVariableContext context = sampleContext();
  BareSystem system;
  PathVariableResolver resolver(context, system);
  std::vector<std::string> set = lines(utf16ToUtf8(batchVariableLines(resolver)));
  // An assertion, because the indexes below would run past a shorter list.
  ASSERT_EQ(set.size(), 48u);
  EXPECT_EQ(set[0], "SET \"InstallDir=C:\\Program Files\\Tom & Jerry\"");
  EXPECT_EQ(set[1], "SET \"Bits=64\"");
  EXPECT_EQ(set[2], "SET \"UninstallDir=C:\\Program Files\\Tom & Jerry\\uninstall\"");
  EXPECT_EQ(set[4], "SET \"InstallerFilepath=D:\\Setup Files\\setup.exe\"");
  EXPECT_EQ(set[7], "SET \"InstallerDrive=D:\"");
  EXPECT_EQ(set[19], "SET \"ProductName=Tom & Jerry\"");
  // A single % could start a variable reference in a batch file, even between quotes, so it is
  // doubled.
  EXPECT_EQ(set[20], "SET \"CompanyName=100%% Fun\"");
  // rfind with position 0 matches only at the start; the value after the prefix is left unchecked.
  EXPECT_EQ(set[36].rfind("SET \"AppDataAllDir=", 0), 0u);
  // From here to the last entry the assignments stand without quotes.
  EXPECT_EQ(set[37], "SET InstallDrive=C:");
  EXPECT_EQ(set[38].rfind("SET BootDrive=", 0), 0u);
  EXPECT_EQ(set[39], "SET Version=2.5");
  EXPECT_EQ(set[40], "SET OldVersion=2.4.1");
  EXPECT_EQ(set[41], "SET Portable=0");
  // Major and minor come from 2.4.1; the third part is dropped.
  EXPECT_EQ(set[42], "SET OldVersionMajor=2");
  EXPECT_EQ(set[43], "SET OldVersionMinor=4");
  EXPECT_EQ(set[44], "SET OS=36");
  EXPECT_EQ(set[45], "SET OSMajor=6");
  EXPECT_EQ(set[46], "SET OSMinor=1");
  EXPECT_EQ(set[47], "SET OSName=7");
}

// An unquoted & would start a second command, so it needs a caret; between quotes it is literal.
// Line breaks are removed, since they would end the SET line.
TEST(BatchScript, ValuesCannotEndTheCommand) {
  struct Case { const char16_t* value; bool quoted; const char* line; } cases[] = {
      {u"A & B", true, "SET \"X=A & B\"\r\n"},
      {u"A & B", false, "SET X=A ^& B\r\n"},
      {u"1.0|x>y<z^", false, "SET X=1.0^|x^>y^<z^^\r\n"},
      {u"say \"hi & bye", true, "SET \"X=say \"hi ^& bye\"\r\n"},  // quote inside: the rest is escaped
      {u"50%", false, "SET X=50%%\r\n"},
      {u"two\r\nlines", true, "SET \"X=twolines\"\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16ToUtf8(batchSetLine(u"X", c.value, c.quoted)), c.line);
}

// A line goes when blanks, at most one @ and the word pause in any letter case are all it holds.
// With other words or a second @ it stays.
TEST(BatchScript, StripPauseRemovesOnlyPauseLines) {
  EXPECT_EQ(StripPause("pause\r\n  @ PAUSE \r\n\tPaUsE\t\n@pause\r\necho pause\r\npause now\r\n@@pause\r\nPAUSE"),
            "echo pause\r\npause now\r\n@@pause\r\n");
  EXPECT_EQ(StripPause("copy a b\nrem x\n"), "copy a b\nrem x\n");
  EXPECT_EQ(StripPause(""), "");
}

TEST(BatchScript, EncodingAndLineEnds) {
  // With true, UTF-8 is chosen only when the text is not plain ASCII. With false, code page 1252
  // is kept: é becomes E9, and Ω, which it lacks, becomes a question mark.
  EXPECT_EQ(EncodeBatch(u"echo hi\r\n", true), "@chcp 1252 >nul\r\necho hi\r\n");
  EXPECT_EQ(EncodeBatch(u"echo café €\r\n", true), "@chcp 65001 >nul\r\necho caf\xC3\xA9 \xE2\x82\xAC\r\n");
  EXPECT_EQ(EncodeBatch(u"echo café Ω\r\n", false), "@chcp 1252 >nul\r\necho caf\xE9 ?\r\n");
  // A lone LF becomes CR LF, a lone CR is left alone, and a missing final line end is added.
  EXPECT_EQ(normaliseBatchLineEnds("a\nb\r\nc\rd"), "a\r\nb\r\nc\rd\r\n");
  EXPECT_EQ(normaliseBatchLineEnds("a\r\n"), "a\r\n");
  // A separator is added only when the first text has no line end and neither text is empty.
  EXPECT_EQ(batchCommandsWithAddition("echo one", "echo two"), "echo one\r\necho two");
  EXPECT_EQ(batchCommandsWithAddition("echo one\n", "echo two"), "echo one\necho two");
  EXPECT_EQ(batchCommandsWithAddition("", "echo two"), "echo two");
  EXPECT_EQ(batchCommandsWithAddition("echo one", ""), "echo one");
}

TEST(BatchScript, WholeFile) {
  PathVariableContext context = sampleContext();
  BareSystem system;
  PathVariableResolver resolver(context, system);
  // The narrow commands are read as code page 1252: their E9 byte reappears as C3 A9 in the UTF-8
  // file.
  std::string file = buildBatchFile(resolver, "echo one\npause\necho caf\xE9", true, true);
  EXPECT_EQ(file.rfind("@chcp 65001 >nul\r\n@echo off\r\nSET \"InstallDir=", 0), 0u);
  EXPECT_NE(file.find("SET OSName=7\r\necho one\r\necho caf\xC3\xA9\r\n"), std::string::npos);
  EXPECT_EQ(file.find("pause"), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  std::string kept = buildBatchFile(resolver, "pause", false, true);
  EXPECT_EQ(kept.rfind("@chcp 1252 >nul\r\n", 0), 0u);  // ASCII only
  EXPECT_NE(kept.find("\r\npause\r\n"), std::string::npos);
}

}  // namespace
}  // namespace rp
