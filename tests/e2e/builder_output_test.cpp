// Installers made by the builder in every coding install their files under Wine: masked or
// enciphered, compressed or stored, archive in the section or at the end of the file, with
// records spread over several archive blocks and names outside ASCII.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"

namespace {

namespace fs = std::filesystem;
using rp::test::readText;

// The contents are the same on every call, so the same string can be packed and later compared.
// 200000 bytes are more than three blocks of 65536 (196608), so this one file reaches into a
// fourth block when it is stored uncompressed.
std::string bigContents() {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 37) ^ (i >> 5));
  return big;
}

// The name is widened character by character, which holds for ASCII names only. The result is
// ignored because on a first run there is no key to delete.
void removeProduct(const std::string& key) {
  const std::wstring name(key.begin(), key.end());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name).c_str());
}

}  // namespace

TEST(BuilderOutput, EveryCodingInstallsItsFiles) {
  const std::string big = bigContents();
  // These are the same six letters that the project gets as UTF-8 bytes below, so the check finds
  // the file only if the name was converted correctly on the way.
  const std::wstring cyrillicName = L"\x043f\x0440\x0438\x0432\x0435\x0442.txt";
  for (const char* cipher : {"mask", "blowfish"})
    for (bool compress : {true, false})
      for (bool inFile : {false, true}) {
        // Each combination gets its own key and folder: mask, compressed and archive in the
        // section gives "RpBuilderCodingMCS".
        const std::string product = std::string("RpBuilderCoding") + (cipher[0] == 'm' ? "M" : "B") +
                                    (compress ? "C" : "S") + (inFile ? "F" : "S");
        SCOPED_TRACE(product);
        const fs::path folder = fs::path(L"C:\\rp-e2e") / product;
        std::error_code ec;
        // Leftovers of an aborted run could satisfy the checks below, and a failed ASSERT skips
        // the removal at the end of the loop. The error code keeps a missing folder from throwing.
        fs::remove_all(folder, ec);
        removeProduct(product);

        rp::test::InstallerProject p(product);
        p.json()["product"]["uninstallKey"] = product;
        p.json()["coding"] = {{"cipher", cipher}, {"compress", compress}, {"archiveInFile", inFile},
                              {"blockSize", 65536}};
        p.json()["time"] = "2021-06-07T08:09:10Z";
        p.file("small.txt", "small file");
        p.file("data\\big.bin", big);
        p.file("empty.dat", "");
        p.file("docs\\\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", "cyrillic name");
        const rp::test::BuiltInstaller setup = p.build();
        ASSERT_TRUE(setup.ok) << setup.error;

        const std::wstring line = rp::test::quotedPath(setup.path.wstring()) + L" /silent /d:\"" + folder.wstring() + L"\"";
        const rp::test::ProcessResult r = rp::test::runProcess(setup.path.wstring(), line, 120000);
        ASSERT_TRUE(r.started);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.exitCode, 1u);  // the install run's normal end

        EXPECT_EQ(readText(folder / "small.txt"), "small file");
        EXPECT_EQ(readText(folder / "data" / "big.bin"), big);
        EXPECT_EQ(readText(folder / "empty.dat"), "");
        EXPECT_EQ(readText(folder / "docs" / cyrillicName), "cyrillic name");

        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExW((folder / "small.txt").c_str(), GetFileExInfoStandard, &data));
        SYSTEMTIME st{};
        // The result is in UTC, like the "Z" time given to the project, so the machine's time zone
        // does not matter.
        FileTimeToSystemTime(&data.ftLastWriteTime, &st);
        EXPECT_EQ(st.wYear, 2021);
        EXPECT_EQ(st.wMonth, 6);
        EXPECT_EQ(st.wDay, 7);
        EXPECT_EQ(st.wHour, 8);

        fs::remove_all(folder, ec);
        removeProduct(product);
      }
}
