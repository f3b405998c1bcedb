// End-to-end installs of files too large to be held whole: their data is written as it is
// decoded, in both archive modes, and a damaged data checksum leaves nothing of the file behind.
#if __has_include("tests/support/installer_builder.h") && __has_include("tests/support/process_runner_win32.h")

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "core/text.h"
#include "payload/payload_checksum.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::kUninstallKey;
using test::registryText;
using test::wide;

constexpr std::size_t kBlock = 1u << 20;

// Several blocks of data that compresses only a little.
std::string largeData(std::size_t size) {
  std::string data(size, '\0');
  std::uint32_t x = 99;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<char>((i % 64) < 40 ? (x >> 24) : '-');
  }
  return data;
}

class LargeFiles : public ::testing::Test {
 protected:
  void prepare(const std::string& name) {
    product = name;
    folder = fs::path("C:\\rp-e2e") / name;
    std::error_code ec;
    fs::remove_all(folder, ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kUninstallKey + wide(name)).c_str());
    project = std::make_unique<test::InstallerProject>(name);
    project->json()["product"]["uninstallKey"] = name;
    project->json()["options"]["flags"] = "0x44";  // uninstall support, always write the log
    project->json()["time"] = "2023-04-05T06:07:08Z";
    project->json()["coding"]["blockSize"] = kBlock;
  }
  void TearDown() override {
    std::error_code ec;
    if (!product.empty()) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kUninstallKey + wide(product)).c_str());
      fs::remove_all(folder, ec);
    }
  }
  std::wstring key() const { return kUninstallKey + wide(product); }

  std::string product;
  fs::path folder;
  std::unique_ptr<test::InstallerProject> project;
};

SYSTEMTIME lastWrite(const fs::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data);
  SYSTEMTIME st{};
  FileTimeToSystemTime(&data.ftLastWriteTime, &st);
  return st;
}

TEST_F(LargeFiles, AStreamedFileIsWrittenByteExactInBothArchiveModes) {
  const std::string big = largeData(9 * kBlock + 777);
  for (bool inFile : {false, true}) {
    prepare(inFile ? "RpE2eLargeFromFile" : "RpE2eLargeFromSection");
    project->json()["coding"]["archiveInFile"] = inFile;
    project->file("small.txt", "small");
    project->file("data\\large.bin", big, {{"time", "2021-02-03T04:05:06Z"}, {"attributes", "readonly"}});
    project->file("after.txt", "after");
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    const std::wstring line = test::quotedPath(setup.path.wstring()) + L" /silent /d:\"" + folder.wstring() + L"\"";
    test::ProcessResult r = test::runProcess(setup.path.wstring(), line, 120000);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 1u);
    const fs::path large = folder / "data" / "large.bin";
    const std::string written = test::readText(large);
    EXPECT_EQ(written.size(), big.size()) << inFile;
    EXPECT_TRUE(written == big) << inFile;
    EXPECT_EQ(payloadChecksum(written), payloadChecksum(big));
    const SYSTEMTIME st = lastWrite(large);
    EXPECT_EQ((std::vector<int>{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
              (std::vector<int>{2021, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(GetFileAttributesW(large.c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(large.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::readText(folder / "small.txt"), "small");
    EXPECT_EQ(test::readText(folder / "after.txt"), "after");
    // Recorded like any other file.
    const std::string log = test::readText(folder / "Uninstall" / "Install.log");
    EXPECT_NE(log.find("Installation"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "Uninstall" / "Uninstall.DAT"));
    TearDown();
  }
}

// Stored blocks: a byte of the large file's data in its last block is changed, and that block's
// checksum and the archive checksum are made to match again. Only the data checksum can tell,
// after most of the file has been written.
bool damageLastDataBlock(const test::BuiltInstaller& setup, std::size_t dataSize) {
  std::vector<std::uint8_t> bytes = test::readFileBytes(setup.path);
  const std::size_t start = setup.archiveFileOffset();
  const std::size_t end = start + static_cast<std::size_t>(setup.header.archiveSize);
  std::vector<std::size_t> blocks;
  for (std::size_t at = start; at + 8 <= end;) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at, 4);
    blocks.push_back(at);
    at += 8 + length;
  }
  if (blocks.size() < 3) return false;
  // The large file is the only one; its data ends 4 bytes before the stream does.
  const std::size_t last = blocks.back();
  std::uint32_t length = 0;
  std::memcpy(&length, bytes.data() + last, 4);
  if (length < 8 || dataSize < kBlock) return false;
  bytes[last + 8 + length - 8] ^= 0x21;
  const std::uint32_t blockSum = payloadChecksum(bytes.data() + last + 8, length);
  std::memcpy(bytes.data() + last + 4, &blockSum, 4);
  const std::uint32_t regionSum = payloadChecksum(bytes.data() + start, end - start);
  std::memcpy(bytes.data() + test::headerFieldOffset(setup, 10), &regionSum, 4);
  return test::writeFileBytes(setup.path, bytes);
}

TEST_F(LargeFiles, ADamagedDataChecksumRemovesThePartlyWrittenFile) {
  const std::string big = largeData(6 * kBlock);
  for (bool inFile : {false, true}) {
    prepare(inFile ? "RpE2eLargeDamagedFile" : "RpE2eLargeDamagedSection");
    project->json()["coding"]["archiveInFile"] = inFile;
    project->json()["coding"]["compress"] = false;
    project->json()["coding"]["cipher"] = "mask";
    project->file("data\\large.bin", big);
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    ASSERT_TRUE(damageLastDataBlock(setup, big.size()));
    auto process = test::RunningProcess::start(
        setup.path.wstring(), test::quotedPath(setup.path.wstring()) + L" /a /d:\"" + folder.wstring() + L"\"");
    ASSERT_TRUE(process.has_value());
    auto box = test::waitForDialog(process->id(), 60000, process->handle());
    ASSERT_TRUE(box.has_value()) << inFile;
    // The product's own damage text (language string 13) with the record's code.
    const std::wstring text = box->text();
    const std::wstring code = L"Error code: 100";
    EXPECT_TRUE(text.size() > code.size() && text.compare(text.size() - code.size(), code.size(), code) == 0) << std::string(text.begin(), text.end());
    // The box is up after the file was written and found damaged: it is gone already.
    EXPECT_FALSE(fs::exists(folder / "data" / "large.bin")) << inFile;
    if (!test::pressButton(*box, L"OK")) test::pressButton(*box, IDOK);
    ASSERT_TRUE(process->wait(30000));
    EXPECT_EQ(process->exitCode().value_or(0), 1u);
    EXPECT_FALSE(fs::exists(folder / "data" / "large.bin"));
    // Nothing recorded: no uninstall records, no log, no uninstall entry.
    EXPECT_FALSE(fs::exists(folder / "Uninstall" / "Uninstall.DAT"));
    EXPECT_FALSE(fs::exists(folder / "Uninstall" / "Install.log"));
    EXPECT_EQ(registryText(key(), L"UninstallString"), L"<missing>");
    TearDown();
  }
}

}  // namespace
}  // namespace rp

#endif
