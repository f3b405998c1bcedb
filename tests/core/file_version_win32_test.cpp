/*
 * Builds version resources as bytes in memory, stamps them into copies of a sample program and
 * compares the text ReadFileVersion returns with an expected one. The helpers form a tree of
 * nodes, which serialise flattens into the nested layout Windows uses. The fixture supplies a
 * folder per process; withResource puts a stamped copy there and notes it for removal in TearDown.
 * The remaining tests read files as they are: without a version resource, missing, named by an
 * empty path, or built with a version of their own.
 */
#include "core/file_version_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

namespace rp {
namespace {

// One node of a version resource: header, key, value, children, each 32-bit aligned.
struct VersionNode {
  std::u16string key;
  std::vector<uint8_t> value;
  uint16_t valueLength = 0;  // characters for text values, bytes for binary ones
  uint16_t type = 0;         // 1 text, 0 binary
  std::vector<VersionNode> children;
};

void pad(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

// Writes each unit low byte first and ends with a two-byte zero, so u"3.0" takes 8 bytes.
void appendUnits(std::vector<uint8_t>& out, const std::u16string& text) {
  for (char16_t c : text) {
    out.push_back(uint8_t(c & 0xFF));
    out.push_back(uint8_t(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// Flattens a node depth first. The six header bytes are reserved as zeros and filled last, because
// the length is known only once the children are in. For text(u"FileVersion", u"3.0") the header
// and key take 6 + 24 = 30 bytes, padded to 32, and the 8 value bytes make a length of 40.
std::vector<uint8_t> serialise(const VersionNode& node) {
  std::vector<uint8_t> out(6, 0);
  appendUnits(out, node.key);
  pad(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) {
    // Padding before a child counts in this node's length, not in that of the child before it. As
    // each node starts on a multiple of 4 within its parent, padding relative to its own start
    // stays right in the whole resource.
    pad(out);
    std::vector<uint8_t> bytes = serialise(child);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // The length field has 16 bits, so a tree has to stay below 65,536 bytes.
  uint16_t length = uint16_t(out.size());
  std::memcpy(&out[0], &length, 2);
  std::memcpy(&out[2], &node.valueLength, 2);
  std::memcpy(&out[4], &node.type, 2);
  return out;
}

VersionNode text(const std::u16string& key, const std::u16string& value) {
  VersionNode node;
  node.key = key;
  appendUnits(node.value, value);
  // Counted in characters with the terminator: u"3.0" gives 4, although the value holds 8 bytes.
  node.valueLength = uint16_t(value.size() + 1);
  node.type = 1;
  return node;
}

VersionNode table(const std::u16string& translation, std::vector<VersionNode> strings) {
  VersionNode node;
  node.key = translation;
  node.type = 1;
  node.children = std::move(strings);
  return node;
}

// A whole version resource; `translations` empty leaves out "VarFileInfo".
std::vector<uint8_t> versionResource(std::vector<VersionNode> tables,
                                     const std::vector<uint8_t>& translations,
                                     bool withVarFileInfo) {
  VersionNode root;
  root.key = u"VS_VERSION_INFO";
  // The other eleven fields stay zero, so an expected text such as "3.0" can come only from the
  // string tables, not from the numeric version.
  uint32_t fixed[13] = {0xFEEF04BD, 0x00010000};
  root.value.resize(sizeof fixed);
  std::memcpy(root.value.data(), fixed, sizeof fixed);
  root.valueLength = sizeof fixed;
  VersionNode strings;
  strings.key = u"StringFileInfo";
  strings.type = 1;
  strings.children = std::move(tables);
  root.children.push_back(strings);
  if (withVarFileInfo) {
    VersionNode var;
    var.key = u"Translation";
    var.value = translations;
    // A binary value is counted in bytes: one language and code page pair gives 4, the cut-off
    // list in the test below 2.
    var.valueLength = uint16_t(translations.size());
    VersionNode varInfo;
    varInfo.key = u"VarFileInfo";
    varInfo.type = 1;
    varInfo.children.push_back(var);
    root.children.push_back(varInfo);
  }
  return serialise(root);
}

// Language first, then code page, each low byte first: {0x0409, 1252} becomes 09 04 E4 04, as 1252
// is 0x04E4. A table key spells the same pair in hexadecimal as "040904E4".
std::vector<uint8_t> pairs(std::initializer_list<std::pair<uint16_t, uint16_t>> list) {
  std::vector<uint8_t> out;
  for (auto [language, codePage] : list) {
    out.push_back(uint8_t(language));
    out.push_back(uint8_t(language >> 8));
    out.push_back(uint8_t(codePage));
    out.push_back(uint8_t(codePage >> 8));
  }
  return out;
}

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class FileVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs that run at the same time out of each other's folder.
    folder_ = std::wstring(temp) + L"rp_file_version_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    sample_ = widen(test::binaryDir()) + L"\\rp_version_sample.exe";
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_NE(GetFileAttributesW(sample_.c_str()), INVALID_FILE_ATTRIBUTES)
        << "rp_version_sample.exe is not built";
  }
  void TearDown() override {
    // The files have to go first, since RemoveDirectoryW removes only an empty folder.
    for (const std::wstring& file : created_) DeleteFileW(file.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  // A copy of the sample program carrying `resource` as its version resource.
  std::wstring withResource(const std::wstring& name, const std::vector<uint8_t>& resource) {
    std::wstring path = folder_ + L"\\" + name;
    EXPECT_TRUE(CopyFileW(sample_.c_str(), path.c_str(), FALSE));
    // Noted before the stamping, so the copy is deleted even when an update call fails.
    created_.push_back(path);
    HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    EXPECT_NE(update, nullptr);
    EXPECT_TRUE(UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(1),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                const_cast<uint8_t*>(resource.data()), DWORD(resource.size())));
    // The new resource reaches the file only here; FALSE means the changes are written, not
    // discarded.
    EXPECT_TRUE(EndUpdateResourceW(update, FALSE));
    return path;
  }

  static std::string narrow(const std::wstring& path) {
    return std::string(path.begin(), path.end());  // the test folders are ASCII
  }

  std::wstring folder_;
  std::wstring sample_;
  std::vector<std::wstring> created_;
};

// Expected texts have commas turned into dots and white space dropped, so "\r\n 6 ,\t7\r\n" reads
// "6.7". The first translation pair picks the table, not the order of the tables: "several.exe"
// gives 4.1 though the 4.2 table comes first. If that table has no FileVersion the result is
// empty, and the second pair's 5.0 is not used. With no pair, or with only two bytes of one, the
// 040904E4 table is read.
TEST_F(FileVersionTest, ResourcesOfEveryShape) {
  struct Case {
    const char* name;
    std::vector<uint8_t> resource;
    const char* expected;
  } cases[] = {
      {"commas.exe",
       versionResource({table(u"040904E4", {text(u"FileVersion", u"1, 0, 0, 1")})},
                       pairs({{0x0409, 1252}}), true),
       "1.0.0.1"},
      {"build.exe",
       versionResource({table(u"040904B0", {text(u"CompanyName", u"Ramparton"),
                                            text(u"FileVersion", u"2.5.0.1 (build 7)")})},
                       pairs({{0x0409, 1200}}), true),
       "2.5.0.1(build7)"},
      {"no_translation.exe",
       versionResource({table(u"040904E4", {text(u"FileVersion", u"3.0")})}, {}, false),
       "3.0"},
      {"short_translation.exe",
       versionResource({table(u"040904E4", {text(u"FileVersion", u"3.1")}),
                        table(u"04070000", {text(u"FileVersion", u"9.9")})},
                       {0x07, 0x04}, true),
       "3.1"},
      {"several.exe",
       versionResource({table(u"04090000", {text(u"FileVersion", u"4.2")}),
                        table(u"040704E4", {text(u"FileVersion", u"4.1")})},
                       pairs({{0x0407, 1252}, {0x0409, 0}}), true),
       "4.1"},
      {"later_only.exe",
       versionResource({table(u"04090000", {text(u"FileVersion", u"5.0")}),
                        table(u"040704E4", {text(u"ProductVersion", u"5.0")})},
                       pairs({{0x0407, 1252}, {0x0409, 0}}), true),
       ""},
      {"blank.exe",
       versionResource({table(u"040904E4", {text(u"FileVersion", u"  \t \t ")})},
                       pairs({{0x0409, 1252}}), true),
       ""},
      {"line_breaks.exe",
       versionResource({table(u"040904E4", {text(u"FileVersion", u"\r\n 6 ,\t7\r\n")})},
                       pairs({{0x0409, 1252}}), true),
       "6.7"},
      {"lower_case_table.exe",
       versionResource({table(u"040904e4", {text(u"FileVersion", u"7.0")})},
                       pairs({{0x0409, 1252}}), true),
       "7.0"},
      {"damaged.exe", {0x10, 0x00, 0x34, 0x12, 0xFF, 0xFF, 0x01, 0x02}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring path = withResource(widen(c.name), c.resource);
    EXPECT_EQ(ReadFileVersion(narrow(path)), c.expected);
  }
}

TEST_F(FileVersionTest, FilesWithoutVersionResource) {
  // The sample has no version of its own, so what the stamped copies report comes from the stamped
  // bytes.
  EXPECT_EQ(ReadFileVersion(narrow(sample_)), "");
  std::wstring textFile = folder_ + L"\\notes.txt";
  HANDLE file = CreateFileW(textFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // The text contains the word FileVersion, yet the result must be empty: the words alone, outside
  // a resource, do not count.
  WriteFile(file, "FileVersion 1.0\r\n", 17, &written, nullptr);
  CloseHandle(file);
  created_.push_back(textFile);
  EXPECT_EQ(ReadFileVersion(narrow(textFile)), "");
  EXPECT_EQ(ReadFileVersion(narrow(folder_ + L"\\missing.dll")), "");
  EXPECT_EQ(ReadFileVersion(""), "");
}

TEST_F(FileVersionTest, NarrowPathFormWithUtf8) {
  // "|" + UTF-8 names a file whose name has characters outside the code page.
  std::wstring name = L"\u0416\u4E2D.exe";
  std::wstring path = withResource(
      name, versionResource({table(u"040904E4", {text(u"FileVersion", u"8.0.1")})},
                            pairs({{0x0409, 1252}}), true));
  // With a length of -1 the count includes the terminating zero, hence the string one byte
  // shorter. The second call writes that zero onto the string's own terminator.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(bytes - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
  EXPECT_EQ(ReadFileVersion("|" + utf8), "8.0.1");
}

// Reads a built program without stamping it, so the expected text has to change together with that
// program's version.
TEST(FileVersion, RuntimeCarriesItsVersion) {
  EXPECT_EQ(ReadFileVersion(test::binaryDir() + "/ramparton-setup.exe"), "38.0");
}

}  // namespace
}  // namespace rp
