// End to end: every text the progress page's status line gets and every position its bar gets,
// in order, from the page's first line to its close, for a product whose files fill several
// archive blocks, without and with the optional steps (restore point, batches, shortcuts,
// registry entries), automatic and interactive. A window hook in the installer's main thread
// (tests/tools/components/rp_progress_recorder.cpp) writes down what the page is sent; the
// expected run is built step by step below from the install run's milestones, with status text
// 29 before each archive block that a record needs, worked out from the archive's own bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/product_install_win32.h"
#include "tests/support/progress_record_win32.h"
#include "tests/support/test_paths.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::wide;

constexpr int kFiles = 6;
constexpr int kFileSize = 2500;  // with 4096-byte blocks: some records start a block, some share one

// The status texts of the run, each made to name its number.
const int kNumberedTexts[] = {8, 26, 29, 32, 33, 36, 54, 62, 78, 97, 113};
std::wstring numbered(int n) { return test::numberedStatus(n); }

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// How many archive blocks the reader has to read before each record is whole: the blocks (length,
// checksum, bytes; neither compressed nor enciphered here) are laid end to end as the record
// stream, and record i needs every block up to the one holding its last byte.
std::vector<int> blockReadsPerRecord(const test::BuiltInstaller& setup, int records) {
  const std::vector<uint8_t> file = test::readFileBytes(setup.path);
  size_t at = setup.archiveFileOffset();
  const size_t end = at + static_cast<size_t>(setup.header.archiveSize);
  if (end > file.size()) return {};
  std::vector<uint8_t> stream;
  std::vector<size_t> blockEnds;
  while (at + 8 <= end) {
    const uint32_t length = u32(file, at);
    if (length == 0 || at + 8 + length > end) break;
    stream.insert(stream.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
    blockEnds.push_back(stream.size());
    at += 8 + length;
  }
  std::vector<int> reads;
  size_t position = 0, loadedEnd = 0, loaded = 0;
  auto readUpTo = [&](size_t needed, int& n) {
    while (loadedEnd < needed && loaded < blockEnds.size()) {
      loadedEnd = blockEnds[loaded++];
      ++n;
    }
  };
  for (int i = 0; i < records; ++i) {
    int n = 0;
    readUpTo(position + 4, n);  // the length prefix lies whole in one block
    if (position + 4 > stream.size()) break;
    const size_t recordEnd = position + 4 + u32(stream, position);
    readUpTo(recordEnd, n);
    reads.push_back(n);
    position = recordEnd;
  }
  return reads;
}

struct Case {
  const char* product;
  bool optionalSteps;  // restore point, the three batches, shortcuts, registry entries
  const wchar_t* mode;  // "/a", or "" for an interactive run (with its pauses)
};

class InstallProgress : public test::ProductInstallTest {
 protected:
  void TearDown() override {
    if (!product.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + wide(product)).c_str());
    ProductInstallTest::TearDown();
  }

  void prepareCase(const Case& c) {
    prepare(c.product);
    test::useOwnTempFolder(c.product);
    json& j = project->json();
    j["options"]["progressWindow"] = true;
    j["options"]["skipGreeting"] = true;
    j["options"]["noBackgroundWindow"] = true;
    j["options"]["statusPause"] = 150;
    j["coding"]["compress"] = false;
    j["coding"]["blockSize"] = 4096;
    json strings = json::object();
    for (int n : kNumberedTexts) strings[std::to_string(n)] = "[" + std::to_string(n) + "]";
    j["languages"] = json::array({{{"name", "English"}, {"strings", strings}}});
    for (int i = 0; i < kFiles; ++i) {
      std::string contents(kFileSize, char('a' + i));
      json properties = json::object();
      if (c.optionalSteps && i == 1) properties = {{"startMenuShortcut", true}, {"shortcutName", "Tool"}};
      project->file("f00" + std::to_string(i) + ".txt", contents, properties);
    }
    if (!c.optionalSteps) return;
    j["options"]["restorePoint"] = true;
    j["options"]["uninstallerStartMenuShortcut"] = true;
    j["batches"]["preInstall"] = "rem before\r\n";
    j["batches"]["postInstall"] = "rem after\r\n";
    j["batches"]["exit"] = "rem at the end\r\n";
    j["registry"]["entries"] = "\\HKCU\\Software\\" + product + ",Where,1,here,3\r\n";
  }

  // The start-up's lines once the page is there, up to the install run's first step.
  static std::vector<std::wstring> expectedStartUp(const Case& c) {
    std::vector<std::wstring> run;
    if (c.optionalSteps) run.insert(run.end(), {numbered(97), L"S "});  // the restore point, then a cleared line
    run.insert(run.end(), {numbered(113), L"P 1", numbered(8), L"P 2"});
    return run;
  }

  // The install run as its steps give it, from its first status text on (the bar is at 2).
  std::vector<std::wstring> expectedRun(const Case& c, const std::vector<int>& blockReads) const {
    std::vector<std::wstring> run;
    auto status = [&](const std::wstring& entry) { run.push_back(entry); };
    // The bar is sent a position only when it moves.
    int bar = 2;
    auto progress = [&](int percent) {
      if (percent != bar) run.push_back(L"P " + std::to_wstring(percent));
      bar = percent;
    };
    status(numbered(8));
    progress(2);
    status(numbered(62));
    progress(21);
    status(numbered(54));
    progress(26);
    progress(27);
    for (int i = 0; i < kFiles; ++i) {
      progress(28 + (62 * i) / kFiles);
      for (int n = 0; n < blockReads[i]; ++n) status(numbered(29));
      status(L"S " + (folder / ("f00" + std::to_string(i) + ".txt")).wstring());
    }
    progress(91);
    status(numbered(54));
    progress(92);
    progress(93);
    status(numbered(26));
    progress(95);
    if (c.optionalSteps) {
      status(L"S *\\Tool.lnk");  // the file's link, then the uninstaller's (named by text 33)
      status(L"S *\\[33].lnk");
    }
    status(numbered(78));
    progress(97);
    status(numbered(32));
    progress(98);
    progress(99);
    status(numbered(36));
    progress(100);
    return run;
  }
};

TEST_F(InstallProgress, StatusTextsAndBarPositionsFollowTheInstallRunsSteps) {
  const Case cases[] = {
      {"RpProgressPlainAuto", false, L"/a"},
      {"RpProgressStepsAuto", true, L"/a"},
      {"RpProgressStepsInteractive", true, L""},
  };
  for (const Case& c : cases) {
    prepareCase(c);
    test::BuiltInstaller setup = build();
    ASSERT_TRUE(setup.ok) << setup.error;
    const std::vector<int> reads = blockReadsPerRecord(setup, kFiles);
    ASSERT_EQ(reads.size(), static_cast<size_t>(kFiles)) << c.product;
    int blocks = 0, filesSharingABlock = 0;
    for (int n : reads) {
      blocks += n;
      filesSharingABlock += n == 0;
    }
    ASSERT_GT(blocks, 2) << c.product;  // several blocks, and files that start one or not
    ASSERT_GT(filesSharingABlock, 0) << c.product;

    DWORD exitCode = 0;
    const std::vector<std::wstring> seen =
        test::recordProgress(setup.path.wstring(), commandLine(setup, c.mode), folder.parent_path() / (product + ".progress"), exitCode);
    EXPECT_EQ(exitCode, 1u) << c.product;
    // The start-up's lines may wait for the page's next refresh (a cleared line that the next
    // text replaces at once is not drawn); its positions come in order. The install run begins
    // with its own status text 8, right before text 62.
    const auto first62 = std::find(seen.begin(), seen.end(), numbered(62));
    ASSERT_NE(first62, seen.end()) << c.product << "\n" << test::joinedEntries(seen);
    auto runStart = first62;
    while (runStart != seen.begin() && *runStart != numbered(8)) --runStart;
    ASSERT_EQ(*runStart, numbered(8)) << c.product << "\n" << test::joinedEntries(seen);
    const std::vector<std::wstring> startUp(seen.begin(), runStart), run(runStart, seen.end());
    std::vector<std::wstring> seenHead, wantedHead;
    for (const std::wstring& e : startUp)
      if (e != L"S ") seenHead.push_back(e);
    for (const std::wstring& e : expectedStartUp(c))
      if (e != L"S ") wantedHead.push_back(e);
    auto positions = [](const std::vector<std::wstring>& v) {
      std::vector<std::wstring> p;
      for (const std::wstring& e : v)
        if (e.rfind(L"P ", 0) == 0) p.push_back(e);
      return p;
    };
    auto texts = [](const std::vector<std::wstring>& v) {
      std::vector<std::wstring> t;
      for (const std::wstring& e : v)
        if (e.rfind(L"S ", 0) == 0) t.push_back(e);
      return t;
    };
    EXPECT_EQ(test::joinedEntries(texts(seenHead)), test::joinedEntries(texts(wantedHead))) << c.product << "\n" << test::joinedEntries(seen);
    EXPECT_EQ(test::joinedEntries(positions(seenHead)), test::joinedEntries(positions(wantedHead))) << c.product << "\n" << test::joinedEntries(seen);
    test::expectProgressRun(expectedRun(c, reads), run, c.product);
    EXPECT_TRUE(fs::exists(folder / "f005.txt")) << c.product;
    fs::remove(folder.parent_path() / (product + ".progress"));
    TearDown();
  }
}

}  // namespace
}  // namespace rp
