// Built installers are executables the system loader accepts, with the payload mapped where the
// runtime looks for it (image base + the ".setup" section's virtual address).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "builder/pe_image.h"
#include "payload/payload_header.h"
#include "tests/support/installer_builder.h"

namespace {

// Gives the section's address relative to the image base, or 0 if the file is no PE image or lacks
// the section. With 0 the caller reads the DOS header at the image base, and its magic check
// fails.
std::uint32_t setupSectionAddress(const std::filesystem::path& path) {
  const auto bytes = rp::test::readFileBytes(path);
  const auto pe = rp::builder::readPeLayout(bytes);
  if (!pe) return 0;
  const int index = pe->findSection(".setup");
  return index < 0 ? 0 : pe->sections[static_cast<std::size_t>(index)].virtualAddress;
}

}  // namespace

TEST(InstallerImage, LoaderMapsThePayloadInEveryCoding) {
  for (bool enciphered : {false, true})
    for (bool inFile : {false, true}) {
      SCOPED_TRACE(std::string(enciphered ? "enciphered" : "masked") + (inFile ? ", archive in file" : ""));
      rp::test::InstallerProject p(std::string("Builder Image Test ") + (enciphered ? "E" : "M") + (inFile ? "F" : "S"));
      p.file("a.txt", "alpha").file("sub\\b.bin", std::string(70000, 'b'));
      p.json()["coding"]["cipher"] = enciphered ? "blowfish" : "mask";
      p.json()["coding"]["archiveInFile"] = inFile;
      const rp::test::BuiltInstaller setup = p.build();
      ASSERT_TRUE(setup.ok) << setup.error;

      const std::wstring path = setup.path.wstring();
      // This flag maps the file as an image, with sections at their virtual addresses, but loads
      // no imports and runs no entry point. Loading it as a data file would keep the file layout,
      // and the section address would not apply.
      HMODULE image = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
      ASSERT_NE(image, nullptr) << "the loader refused the installer, error " << GetLastError();
      const auto* section = reinterpret_cast<const std::uint8_t*>(image) + setupSectionAddress(setup.path);
      std::uint32_t magic = 0;
      std::memcpy(&magic, section, 4);
      EXPECT_EQ(magic, rp::kPayloadMagic);
      // The version text follows the four magic bytes and is read up to its terminating zero.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(section) + 4), "38.0");
      FreeLibrary(image);

      // A process can be created from it (the image passes the loader's checks).
      STARTUPINFOW si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      // CreateProcessW may write to the command line, so it needs a buffer of its own. The quotes
      // keep a path with spaces in one piece.
      std::wstring command = L"\"" + path + L"\" /silent";
      // The process starts suspended and is never resumed, so the installer's own code does not
      // run.
      ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                 nullptr, &si, &pi))
          << "error " << GetLastError();
      TerminateProcess(pi.hProcess, 0);
      // TerminateProcess returns before the process is gone, and Windows will not delete an
      // executable that is still in use.
      WaitForSingleObject(pi.hProcess, 10000);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
}
