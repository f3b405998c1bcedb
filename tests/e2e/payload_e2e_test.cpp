// End to end: installers made here from the runtime and the payload writers, run under Wine. Every
// coding gets through decoding, the record and the archive; each corrupt-installer code reachable
// from a damaged payload shows its message and number and ends with exit code 1.

#include <algorithm>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "builder/pe_image.h"
#include "core/checksum.h"
#include "core/file.h"
#include "core/text.h"
#include "payload/archive_writer.h"
#include "payload/configuration_writer.h"
#include "payload/payload_header.h"
#include "payload/payload_writer.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/process_runner_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that line ends stay as they are. A file that cannot be opened gives an empty
// string and no error, so a caller that depends on the file has to check for that.
std::string readFileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFileBytes(const fs::path& p, const std::string& bytes) {
  // The folder is made first because the stream creates only the file. Existing content is cut
  // off, so a shorter installer keeps no tail of an earlier one.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Widens char by char, which is right for ASCII only; a byte above 127 would not be decoded.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// What one test installer holds and how it is coded.
struct InstallerSpec {
  std::string name;                 // product name and folder name
  bool enciphered = false;
  bool compressed = true;
  bool archiveInFile = false;
  std::size_t blockSize = 1000;
  std::string version = "38.0";
  std::uint32_t flags2 = 0;
  std::uint32_t flagsHigh = 0;
  std::function<void(ConfigurationRecord&)> changeRecord;
  std::function<void(LanguageTables&)> changeLanguages;
  std::function<void(std::vector<FileRecord>&)> changeFiles;
  std::function<void(ArchiveImage&)> changeArchive;
  // Damage applied to the finished payload bytes (header, block, archive), before it goes into
  // the section; and to the finished executable.
  std::function<void(std::string& payload, const PayloadImage& image)> damagePayload;
  std::function<void(std::string& exe, std::uint32_t sectionOffset)> damageExecutable;
};

struct FileContent {
  std::string name;
  std::string data;
};

// The result is the same on each call, so a test can call it again to compare what was installed.
// The corrupt cases count on the order of the files and on the text of the first. In the pattern,
// i = 7 gives 7 * 31 + 1 = 218 and 218 % 26 = 10, the letter k.
std::vector<FileContent> testFiles() {
  std::string big;
  for (int i = 0; i < 50000; ++i) big += static_cast<char>('a' + (i * 31 + i / 7) % 26);
  return {{"first.txt", "first file\r\n"}, {"empty.dat", ""}, {"sub\\big.txt", big}};
}

// Ties a spec to its folder: the record names it as the default folder, and the tests clear and
// inspect it. The installers themselves lie in another folder, so clearing this one does not
// remove them.
fs::path installFolderOf(const std::string& name) { return fs::path("C:\\rp-e2e\\payload") / name; }

// There is one language, hence one text in each string entry. The table gets its 120 entries
// first, so that the indexes 0 and 21 exist when they are set.
LanguageTables testLanguages() {
  LanguageTables t;
  t.names = {u"English"};
  t.strings.assign(120, {u""});
  t.strings[0] = {u"<product> Setup"};
  t.strings[21] = {u"Error"};
  return t;
}

std::wstring buildInstaller(const InstallerSpec& spec) {
  ConfigurationRecord r;
  r.productFlags.flags = flags::kNoBackgroundWindow | flags::kNoConfirmationQuestion |
                         (spec.compressed ? flags::kCompressedArchive : 0u);
  r.productFlags.flagsHigh = flags_high::kSkipGreeting | spec.flagsHigh;
  r.DisplayName = u16(spec.name);
  r.Publisher = u"Ramparton Tests";
  r.DisplayVersion = "1.0";
  r.defaultInstallFolderText = installFolderOf(spec.name).u16string();
  r.archiveInFile = spec.archiveInFile ? 1 : 0;
  r.TitleSize = 1.0;
  if (spec.changeRecord) spec.changeRecord(r);

  const std::array<std::uint8_t, 8> key = {0x5A, 0x11, 0xC3, 0x7E, 0x02, 0x99, 0xF0, 0x42};
  PayloadCipher cipher;
  cipher.setKey(key.data(), key.size());
  ArchiveWriterOptions archiveOptions;
  archiveOptions.compressed = spec.compressed;
  archiveOptions.cipher = spec.enciphered ? &cipher : nullptr;
  archiveOptions.blockSize = spec.blockSize;
  ArchiveWriter writer(archiveOptions);
  const auto contents = testFiles();
  std::vector<FileRecord> files;
  for (const auto& c : contents) {
    FileRecord f;
    f.name = c.name;
    f.timestamp = {2024, 1, 2, 3, 4, 5};
    f.data = reinterpret_cast<const std::uint8_t*>(c.data.data());
    f.dataSize = c.data.size();
    files.push_back(f);
  }
  if (spec.changeFiles) spec.changeFiles(files);
  for (const auto& f : files) writer.add(f);
  ArchiveImage archive = writer.finish();
  if (spec.changeArchive) spec.changeArchive(archive);

  PayloadWriterOptions options;
  options.version = spec.version;
  options.productFlags2.bits = spec.flags2;
  if (spec.enciphered) options.cipherKey = key;
  LanguageTables languages = testLanguages();
  if (spec.changeLanguages) spec.changeLanguages(languages);
  PayloadImage image = writePayload(r, languages, archive, options);
  if (spec.damagePayload) spec.damagePayload(image.bytes, image);

  const std::string runtime = readFileBytes(test::setupProgramPath());
  builder::Bytes runtimeBytes(runtime.begin(), runtime.end());
  builder::Bytes payloadBytes(image.bytes.begin(), image.bytes.end());
  builder::SetupSectionResult built = builder::addSetupSection(runtimeBytes, payloadBytes, spec.archiveInFile);
  EXPECT_TRUE(built.ok) << built.error;
  std::string exe(built.image.begin(), built.image.end());
  // The stub checksum over the final headers, written into header field 6.
  const std::uint32_t lfanew = builder::readU32(built.image, 60);
  const std::uint32_t stub =
      stubChecksum(reinterpret_cast<const std::uint8_t*>(exe.data()), built.sectionRawOffset, lfanew);
  for (int i = 0; i < 4; ++i) exe[built.sectionRawOffset + image.stubChecksumOffset + i] = static_cast<char>(stub >> (8 * i));
  if (spec.damageExecutable) spec.damageExecutable(exe, built.sectionRawOffset);

  const fs::path path = fs::path("C:\\rp-e2e\\payload-installers") / (spec.name + ".exe");
  writeFileBytes(path, exe);
  return path.wstring();
}

// shown stays false when no dialog came. 0xFFFFFFFF stands for a process that did not start or has
// no exit code, so a check for 1 fails in both cases.
struct BoxResult {
  bool shown = false;
  std::wstring caption;
  std::wstring text;
  DWORD exitCode = 0xFFFFFFFF;
};

// Runs an installer that is expected to stop with a message box; reads it, presses OK.
BoxResult runExpectingBox(const std::wstring& exe, const std::wstring& arguments = L"/a") {
  BoxResult result;
  auto process = test::RunningProcess::start(exe, test::quotedPath(exe) + L" " + arguments);
  EXPECT_TRUE(process.has_value());
  if (!process) return result;
  // Caption and text are read before the button is pressed, because the window goes away with it.
  // The button is looked up by its label first and then by its identifier.
  if (auto box = test::waitForDialog(process->id(), 30000, process->handle())) {
    result.shown = true;
    result.caption = box->caption;
    result.text = box->text();
    if (!test::pressButton(*box, L"OK")) test::pressButton(*box, IDOK);
  }
  // Also waits when no box appeared, for up to 30 seconds, so that the exit code is asked for
  // after the end of the process.
  EXPECT_TRUE(process->wait(30000));
  result.exitCode = process->exitCode().value_or(0xFFFFFFFF);
  return result;
}

// The expected text comes from corruptInstallerDefaultText() and is not repeated in the tests.
// Widening it char by char suits ASCII.
std::wstring corruptText(int code) {
  const std::string text = corruptInstallerDefaultText(code);
  return std::wstring(text.begin(), text.end());
}

// ---- every coding -------------------------------------------------------------------------------

struct Coding {
  bool enciphered;
  bool compressed;
  bool archiveInFile;
};

class PayloadCodings : public ::testing::TestWithParam<Coding> {};

// Installs silently and compares the test files with what arrived in the folder. Coding{true,
// false, true}, for example, gives the name coding-enc-raw-file, so each combination has an
// installer and a folder of its own.
TEST_P(PayloadCodings, InstallsEveryFile) {
  const Coding c = GetParam();
  InstallerSpec spec;
  spec.name = std::string("coding-") + (c.enciphered ? "enc" : "mask") + (c.compressed ? "-z" : "-raw") +
              (c.archiveInFile ? "-file" : "-section");
  spec.enciphered = c.enciphered;
  spec.compressed = c.compressed;
  spec.archiveInFile = c.archiveInFile;
  std::error_code ec;
  // Files of an earlier run would otherwise pass for installed ones. A folder that does not exist
  // is no error here.
  fs::remove_all(installFolderOf(spec.name), ec);
  const std::wstring exe = buildInstaller(spec);
  // The files arriving whole shows decoding, record and archive at work; the exit code is the
  // install run's.
  const test::ProcessResult run = test::runProcess(exe, test::quotedPath(exe) + L" /silent", 60000);
  ASSERT_TRUE(run.ended);
  for (const auto& f : testFiles()) {
    EXPECT_EQ(readFileBytes(installFolderOf(spec.name) / f.name), f.data) << f.name;
  }
}

// All eight combinations of the three switches, four with the archive in the section and four with
// it in the file.
INSTANTIATE_TEST_SUITE_P(All, PayloadCodings,
                         ::testing::Values(Coding{false, false, false}, Coding{false, true, false},
                                           Coding{true, false, false}, Coding{true, true, false},
                                           Coding{false, false, true}, Coding{false, true, true},
                                           Coding{true, false, true}, Coding{true, true, true}));

// ---- version texts ------------------------------------------------------------------------------

TEST(PayloadVersion, SameNumbersAreAcceptedOthersRefusedWithTheMessage) {
  // 38.00 differs from 38.0 as text but has the same numbers, so it is accepted. The sign of that
  // is a file that arrived.
  InstallerSpec accepted;
  accepted.name = "version-3800";
  accepted.version = "38.00";
  const std::wstring ok = buildInstaller(accepted);
  std::error_code ec;
  fs::remove_all(installFolderOf(accepted.name), ec);
  const test::ProcessResult run = test::runProcess(ok, test::quotedPath(ok) + L" /silent", 60000);
  EXPECT_TRUE(run.ended);
  EXPECT_TRUE(fs::exists(installFolderOf(accepted.name) / "first.txt"));

  // A different number, a missing part and a letter at the end are refused alike, and the message
  // quotes the text just as the header has it.
  for (const char* version : {"38.1", "38", "38.0a"}) {
    InstallerSpec spec;
    spec.name = std::string("version-") + version;
    spec.version = version;
    const BoxResult box = runExpectingBox(buildInstaller(spec));
    ASSERT_TRUE(box.shown) << version;
    const std::string v = version;
    EXPECT_EQ(box.text, L"The installer version (38.0) does not match the version of Ramparton Setup (" +
                            std::wstring(v.begin(), v.end()) +
                            L").  Close all applications and reinstall Ramparton Setup.");
    EXPECT_EQ(box.caption, L"Error");
    EXPECT_EQ(box.exitCode, 1u);
  }
}

// ---- the section name ---------------------------------------------------------------------------

TEST(PayloadSection, OnlyTheExactNameIsThePayload) {
  // One longer name that begins with the right one, and the right one in capitals.
  for (const char* other : {".setupx", ".SETUP"}) {
    InstallerSpec spec;
    spec.name = std::string("section") + other;
    spec.damageExecutable = [&](std::string& exe, std::uint32_t) {
      const builder::Bytes bytes(exe.begin(), exe.end());
      const auto layout = builder::readPeLayout(bytes);
      ASSERT_TRUE(layout.has_value());
      const int index = layout->findSection(".setup");
      // A section header is 40 bytes long and starts with the name, 8 bytes filled up with zeros.
      // All eight are overwritten, so nothing of the old name stays behind.
      char name[8] = {};
      std::memcpy(name, other, std::strlen(other));
      std::memcpy(&exe[layout->sectionTableOffset + 40 * index], name, 8);
    };
    const BoxResult box = runExpectingBox(buildInstaller(spec));
    ASSERT_TRUE(box.shown) << other;
    // A section with another name is not reported as damaged. It is not found at all, so the
    // program answers as if it had no installation data.
    EXPECT_EQ(box.text, L"This program performs installations and uninstallations.\r\nThere is no installation data "
                        L"present.\r\nNo uninstallation parameters were specified.\r\n\r\nYou should not delete this "
                        L"program or execute it directly.");
    EXPECT_EQ(box.exitCode, 1u);
  }
}

// ---- the program's own file ---------------------------------------------------------------------

// An installer whose file is gone once it has started (moved away while it waited to run) stops
// with "Error code 1", the path it was started from and the file error.
TEST(PayloadOwnFile, FileGoneAfterTheStartStopsWithErrorCode1) {
  InstallerSpec spec;
  spec.name = "own-file-gone";
  const std::wstring exe = buildInstaller(spec);
  const std::wstring moved = exe + L".moved";
  DeleteFileW(moved.c_str());
  std::wstring line = test::quotedPath(exe) + L" /a";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                             &startup, &process));
  if (!MoveFileW(exe.c_str(), moved.c_str())) {
    TerminateProcess(process.hProcess, 0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    GTEST_SKIP() << "a running program's file cannot be moved here";
  }
  ResumeThread(process.hThread);
  std::optional<test::DialogSnapshot> box = test::waitForDialog(process.dwProcessId, 30000, process.hProcess);
  std::wstring text, caption;
  if (box) {
    text = box->text();
    caption = box->caption;
    if (!test::pressButton(*box, L"OK")) test::pressButton(*box, IDOK);
  }
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DeleteFileW(moved.c_str());
  ASSERT_TRUE(box.has_value());
  const std::string reason = fileErrorText(FileError::NotFound);
  EXPECT_EQ(text, L"Error code 1: The installer could not open itself.\r\nFilename: " + exe + L"\r\nError #3: " +
                      std::wstring(reason.begin(), reason.end()));
  EXPECT_EQ(caption, L"Error");
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(fs::exists(installFolderOf(spec.name) / "first.txt"));
}

// ---- the uninstaller image ----------------------------------------------------------------------

TEST(PayloadUninstallerImage, HasOneSectionLessAndStillLoads) {
  // The installer writes uninstall.exe under kUninstallerFromImage. The test compares headers and
  // sizes of the two files and then starts the uninstaller on its own.
  InstallerSpec spec;
  spec.name = "uninstaller-image";
  spec.flags2 = flags2::kUninstallerFromImage;
  spec.changeRecord = [](ConfigurationRecord& r) {
    // Added with |= so that the flags buildInstaller() has already set stay in force.
    r.productFlags.flags |= flags::kUninstallSupport;
    r.UninstallSubdir = u"Uninstall";
    r.uninstallerFileName = "uninstall.exe";
    r.uninstallKeyName = u"RpE2ePayloadUninstallerImage";
  };
  spec.damageExecutable = [](std::string& exe, std::uint32_t) { exe += "SIGNATURE-BLOCK"; };  // bytes after the section
  std::error_code ec;
  fs::remove_all(installFolderOf(spec.name), ec);
  const std::wstring exe = buildInstaller(spec);
  const test::ProcessResult run = test::runProcess(exe, test::quotedPath(exe) + L" /silent", 60000);
  ASSERT_TRUE(run.ended);
  const fs::path uninstaller = installFolderOf(spec.name) / "Uninstall" / "uninstall.exe";
  const std::string installerBytes = readFileBytes(exe);
  const std::string uninstallerBytes = readFileBytes(uninstaller);
  ASSERT_FALSE(uninstallerBytes.empty());
  const builder::Bytes a(installerBytes.begin(), installerBytes.end()), b(uninstallerBytes.begin(), uninstallerBytes.end());
  const auto before = builder::readPeLayout(a);
  const auto after = builder::readPeLayout(b);
  ASSERT_TRUE(before && after);
  const auto& setup = before->sections[static_cast<std::size_t>(before->findSection(".setup"))];
  EXPECT_EQ(after->sections.size(), before->sections.size() - 1);
  EXPECT_EQ(after->findSection(".setup"), -1);
  // Taking the section out shortens both the image and the file by its raw size. The bytes behind
  // it move up, so the 15 characters of SIGNATURE-BLOCK are still at the very end.
  EXPECT_EQ(after->sizeOfImage, before->sizeOfImage - setup.rawSize);
  EXPECT_EQ(uninstallerBytes.size(), installerBytes.size() - setup.rawSize);
  EXPECT_EQ(uninstallerBytes.substr(uninstallerBytes.size() - 15), "SIGNATURE-BLOCK");
  // It loads and runs: without payload and parameters it explains itself.
  const BoxResult box = runExpectingBox(uninstaller.wstring(), L"");
  ASSERT_TRUE(box.shown);
  // 56 is the length of the first sentence of the message.
  EXPECT_EQ(box.text.substr(0, 56), L"This program performs installations and uninstallations.");
  EXPECT_EQ(box.exitCode, 1u);
  // The key named in uninstallKeyName lies in the registry, where removing the install folder does
  // not reach it.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RpE2ePayloadUninstallerImage");
}

// ---- corrupt payloads ---------------------------------------------------------------------------

void patch32(std::string& bytes, std::size_t at, std::uint32_t v) {
  // Low byte first: 52428800 is 0x03200000 and is written as 00 00 20 03. The string is not
  // lengthened, so the four bytes have to be there already.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// Offsets of header fields in a payload whose version text is "38.0".
constexpr std::size_t kFlags2At = 4 + 5, kBlockSizeAt = kFlags2At + 4, kConfigChecksumAt = kBlockSizeAt + 4,
                      kPayloadSizeAt = kConfigChecksumAt + 8, kFileCountAt = kPayloadSizeAt + 4,
                      kArchiveSizeAt = kFileCountAt + 4, kFileTableAt = kArchiveSizeAt + 8;

// make puts the damage into the spec, code is the number whose message must appear, and what
// becomes part of the file and test names.
struct CorruptCase {
  const char* what;
  int code;
  std::function<void(InstallerSpec&)> make;
};

class CorruptPayloads : public ::testing::TestWithParam<CorruptCase> {};

// The box must hold exactly the text for the code, so a case that trips another check with a
// different number fails.
TEST_P(CorruptPayloads, ShowTheMessageWithTheCode) {
  const CorruptCase& c = GetParam();
  InstallerSpec spec;
  spec.name = std::string("corrupt-") + std::to_string(c.code) + "-" + c.what;
  // Blanks become hyphens in the file and folder name: block size 0 with code 22 gives
  // corrupt-22-block-size-0.
  for (auto& ch : spec.name) if (ch == ' ') ch = '-';
  c.make(spec);
  const BoxResult box = runExpectingBox(buildInstaller(spec));
  ASSERT_TRUE(box.shown) << c.what;
  EXPECT_EQ(box.text, corruptText(c.code)) << c.what;
  EXPECT_EQ(box.caption, L"Error");
  EXPECT_EQ(box.exitCode, 1u);
}

// The archive checks read the same region whether it is mapped with the section or read from
// the file behind it: the archive's own codes come out the same in both modes.
TEST_P(CorruptPayloads, ArchiveCodesAlsoWhenReadFromTheFile) {
  const CorruptCase& c = GetParam();
  // Cases with other codes are skipped. 46 is not listed because its cases are tied to one mode
  // each.
  static const int kArchiveCodes[] = {55, 60, 61, 62, 63, 70, 80, 83, 100, 110};
  if (std::find(std::begin(kArchiveCodes), std::end(kArchiveCodes), c.code) == std::end(kArchiveCodes))
    GTEST_SKIP() << "not an archive check";
  InstallerSpec spec;
  spec.name = std::string("corrupt-file-") + std::to_string(c.code) + "-" + c.what;
  for (auto& ch : spec.name) if (ch == ' ') ch = '-';
  c.make(spec);
  // Set after make(), so that it wins over whatever the case has chosen.
  spec.archiveInFile = true;
  const BoxResult box = runExpectingBox(buildInstaller(spec));
  ASSERT_TRUE(box.shown) << c.what;
  EXPECT_EQ(box.text, corruptText(c.code)) << c.what;
  EXPECT_EQ(box.exitCode, 1u);
}

const CorruptCase kCorruptCases[] = {
    {"magic", 20, [](InstallerSpec& s) { s.damagePayload = [](std::string& p, const PayloadImage&) { p[0] ^= 1; }; }},
    {"block size 0", 22,
     [](InstallerSpec& s) { s.damagePayload = [](std::string& p, const PayloadImage&) { patch32(p, kBlockSizeAt, 0); }; }},
    {"block size 52428800", 22,
     [](InstallerSpec& s) {
       s.damagePayload = [](std::string& p, const PayloadImage&) { patch32(p, kBlockSizeAt, 52428800); };
     }},
    {"block past the section", 22,
     [](InstallerSpec& s) {
       s.damagePayload = [](std::string& p, const PayloadImage&) { patch32(p, kBlockSizeAt, 0x31FFFFF); };
     }},
    {"configuration checksum", 25,
     [](InstallerSpec& s) {
       s.enciphered = true;  // a masked block's mask would change with the checksum
       s.damagePayload = [](std::string& p, const PayloadImage&) { p[kConfigChecksumAt] ^= 1; };
     }},
    {"enciphered block refused", 25,
     [](InstallerSpec& s) {
       s.enciphered = true;
       s.damagePayload = [](std::string& p, const PayloadImage& image) { p[image.archiveOffset - 1] ^= 0x40; };
     }},
    {"negative payload size", 45,
     [](InstallerSpec& s) {
       s.damagePayload = [](std::string& p, const PayloadImage&) { patch32(p, kPayloadSizeAt, 0xFFFFFFFFu); };
     }},
    {"negative file count", 27,
     [](InstallerSpec& s) {
       s.damagePayload = [](std::string& p, const PayloadImage&) { patch32(p, kFileCountAt, 0xFFFFFFFEu); };
     }},
    {"file size table", 28,
     [](InstallerSpec& s) {
       s.damagePayload = [](std::string& p, const PayloadImage&) { patch32(p, kFileTableAt, 0x40000001u); };
     }},
    {"negative archive size", 29,
     [](InstallerSpec& s) {
       s.damagePayload = [](std::string& p, const PayloadImage&) { patch32(p, kArchiveSizeAt, 0x80000000u); };
     }},
    // Data that zlib refuses is no inflate failure (47 is only a failed start or a stream
    // error): the stream ends where zlib stopped and the configuration checksum rejects it.
    {"damaged deflate data", 25,
     [](InstallerSpec& s) {
       // The first word unmasks to zeros: no zlib header, so zlib refuses the data.
       s.damagePayload = [](std::string& p, const PayloadImage& image) {
         for (std::size_t i = 0; i < 4; ++i)
           p[image.headerSize + i] = static_cast<char>((image.configurationChecksum >> (8 * i)) & 0xFF);
       };
     }},
    {"damage inside the deflate data", 25,
     [](InstallerSpec& s) {
       s.damagePayload = [](std::string& p, const PayloadImage& image) {
         const std::size_t middle = image.headerSize + (image.archiveOffset - image.headerSize) / 2;
         for (std::size_t i = middle; i < middle + 4; ++i) p[i] = static_cast<char>(p[i] ^ 0xA5);
       };
     }},
    {"no language", 30, [](InstallerSpec& s) { s.changeLanguages = [](LanguageTables& t) { t.names.clear(); }; }},
    {"201 languages", 30,
     [](InstallerSpec& s) { s.changeLanguages = [](LanguageTables& t) { t.names.assign(201, u"English"); }; }},
    {"no string", 31, [](InstallerSpec& s) { s.changeLanguages = [](LanguageTables& t) { t.strings.clear(); }; }},
    {"10001 strings", 31,
     [](InstallerSpec& s) { s.changeLanguages = [](LanguageTables& t) { t.strings.assign(10001, {u""}); }; }},
    // 257 languages are stored with the count byte 1: the reader takes the following names as
    // the strings (string 21 "Error", string 13 empty: the built-in text) and reads the end
    // marker from the empty names behind them.
    {"end marker", 32,
     [](InstallerSpec& s) {
       s.changeLanguages = [](LanguageTables& t) {
         t.names.assign(257, u"");
         t.names[0] = u"English";
         t.names[1 + 21] = u"Error";
       };
     }},
    {"status pause", 19, [](InstallerSpec& s) { s.changeRecord = [](ConfigurationRecord& r) { r.statusPause = 10000; }; }},
    {"licence count", 24,
     [](InstallerSpec& s) { s.changeRecord = [](ConfigurationRecord& r) { r.licenceTexts.assign(21, "l"); }; }},
    {"readme count", 26,
     [](InstallerSpec& s) { s.changeRecord = [](ConfigurationRecord& r) { r.readmeTexts.assign(21, "r"); }; }},
    {"bitmap size", 39, [](InstallerSpec& s) { s.changeRecord = [](ConfigurationRecord& r) { r.BitmapSize = 101; }; }},
    {"associations", 36,
     [](InstallerSpec& s) { s.changeRecord = [](ConfigurationRecord& r) { r.fileAssociations.resize(1001); }; }},
    {"uninstall values", 37,
     [](InstallerSpec& s) { s.changeRecord = [](ConfigurationRecord& r) { r.extraUninstallValues.resize(1001); }; }},
    {"shortcuts", 48, [](InstallerSpec& s) { s.changeRecord = [](ConfigurationRecord& r) { r.shortcuts.resize(1001); }; }},
    {"deletion rules", 38,
     [](InstallerSpec& s) { s.changeRecord = [](ConfigurationRecord& r) { r.fileDeletions.resize(1002); }; }},
    {"autoclose rules", 41,
     [](InstallerSpec& s) { s.changeRecord = [](ConfigurationRecord& r) { r.autoCloseRules.resize(1001); }; }},
    {"stub checksum", 40,
     [](InstallerSpec& s) {
       s.flagsHigh = flags_high::kVerifyStubChecksum;
       s.damageExecutable = [](std::string& exe, std::uint32_t) {
         const builder::Bytes bytes(exe.begin(), exe.end());
         const auto layout = builder::readPeLayout(bytes);
         // The last byte before the first section's raw data: header padding, covered by the
         // stub checksum and never used by the loader.
         exe[layout->sections[0].rawOffset - 1] ^= 0x01;
       };
     }},
    {"archive region size in the file", 46,
     [](InstallerSpec& s) {
       s.archiveInFile = true;
       s.damageExecutable = [](std::string& exe, std::uint32_t) { exe += "trailing"; };
     }},
    {"archive region size in the section", 46,
     [](InstallerSpec& s) {
       s.damagePayload = [](std::string& p, const PayloadImage& image) {
         patch32(p, kArchiveSizeAt, static_cast<std::uint32_t>(p.size() - image.archiveOffset - 1));
       };
     }},
    {"archive checksum", 55,
     [](InstallerSpec& s) { s.damagePayload = [](std::string& p, const PayloadImage&) { p[p.size() - 1] ^= 1; }; }},
    {"block checksum", 62,
     [](InstallerSpec& s) {
       s.changeArchive = [](ArchiveImage& a) {
         a.region[4] ^= 1;
         a.checksum = payloadChecksum(a.region);
       };
     }},
    {"block length", 61,
     [](InstallerSpec& s) {
       s.changeArchive = [](ArchiveImage& a) {
         patch32(a.region, 0, 0);
         a.checksum = payloadChecksum(a.region);
       };
     }},
    // The region ends four bytes into the head of a block that a missing record needs: its length
    // (0) is read and refused before the cut-off checksum field counts.
    {"block head cut short", 61,
     [](InstallerSpec& s) {
       s.changeArchive = [](ArchiveImage& a) {
         a.region += std::string(4, '\0');
         a.fileCount += 1;
         a.fileSizes.push_back(1);
         a.checksum = payloadChecksum(a.region);
       };
     }},
    {"block past the region", 63,
     [](InstallerSpec& s) {
       s.changeArchive = [](ArchiveImage& a) {
         patch32(a.region, 0, static_cast<std::uint32_t>(a.region.size()));
         a.checksum = payloadChecksum(a.region);
       };
     }},
    {"block does not inflate", 60,
     [](InstallerSpec& s) {
       s.changeArchive = [](ArchiveImage& a) {
         // A block whose bytes are no zlib stream, with a matching block checksum.
         const std::string junk(16, '\x7F');
         std::string block;
         patch32(block, 0, 0);
         block.resize(8);
         patch32(block, 0, static_cast<std::uint32_t>(junk.size()));
         patch32(block, 4, payloadChecksum(junk));
         a.region = block + junk + a.region;
         a.checksum = payloadChecksum(a.region);
       };
     }},
    {"empty file name", 70,
     [](InstallerSpec& s) { s.changeFiles = [](std::vector<FileRecord>& f) { f[0].name = ""; }; }},
    {"data checksum", 100,
     [](InstallerSpec& s) {
       s.compressed = false;
       s.changeArchive = [](ArchiveImage& a) {
         // The first file's data byte: stored blocks hold the record stream as it is.
         const auto at = a.region.find("first file");
         a.region[at] ^= 1;
         patch32(a.region, 4, payloadChecksum(a.region.data() + 8, a.region.size() - 8));
         a.checksum = payloadChecksum(a.region);
       };
       s.blockSize = 1 << 20;
     }},
    {"file kind", 110, [](InstallerSpec& s) { s.changeFiles = [](std::vector<FileRecord>& f) { f[1].kind = 3; }; }},
    {"archive not used up", 80,
     [](InstallerSpec& s) {
       s.changeArchive = [](ArchiveImage& a) {
         const std::string extra = "unread";
         std::string block(8, '\0');
         patch32(block, 0, static_cast<std::uint32_t>(extra.size()));
         patch32(block, 4, payloadChecksum(extra));
         a.region += block + extra;
         a.checksum = payloadChecksum(a.region);
       };
       s.compressed = false;
     }},
    {"record stream not used up", 83,
     [](InstallerSpec& s) {
       s.blockSize = 1 << 20;  // one block: the region is used up, the third record is not
       s.changeArchive = [](ArchiveImage& a) {
         a.fileCount -= 1;
         a.fileSizes.pop_back();
       };
     }},
    {"no raw data", 9,
     [](InstallerSpec& s) {
       s.damageExecutable = [](std::string& exe, std::uint32_t) {
         const builder::Bytes bytes(exe.begin(), exe.end());
         const auto layout = builder::readPeLayout(bytes);
         const int index = layout->findSection(".setup");
         patch32(exe, layout->sectionTableOffset + 40 * index + 20, 0);
       };
     }},
};

INSTANTIATE_TEST_SUITE_P(Codes, CorruptPayloads, ::testing::ValuesIn(kCorruptCases),
                         [](const ::testing::TestParamInfo<CorruptCase>& info) {
                           // GoogleTest wants these names unique and made of letters, digits and
                           // underscores. The block size 0 case, for example, becomes
                           // 22_block_size_0.
                           std::string name = std::to_string(info.param.code) + "_" + info.param.what;
                           for (auto& ch : name) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The self-check covers the executable's headers from the subsystem field on, and only when the
// high word of the product flags asks for it: a new file time stamp or image checksum never stops
// an installer, a changed header byte stops it only with that bit.
TEST(PayloadSelfCheck, TimeStampAndImageChecksumAreLeftOutAndTheCheckNeedsItsBit) {
  struct Case {
    const char* name;
    bool verify;
    std::function<std::size_t(const builder::PeLayout&)> offset;  // the byte that changes
  } cases[] = {
      {"self-check-time-stamp", true, [](const builder::PeLayout& l) { return std::size_t(l.peOffset) + 8; }},
      {"self-check-image-checksum", true, [](const builder::PeLayout& l) { return std::size_t(l.checksumOffset); }},
      {"self-check-off", false,
       [](const builder::PeLayout& l) { return std::size_t(l.sections[0].rawOffset) - 1; }},
  };
  for (const Case& c : cases) {
    InstallerSpec spec;
    spec.name = c.name;
    if (c.verify) spec.flagsHigh = flags_high::kVerifyStubChecksum;
    spec.damageExecutable = [&c](std::string& exe, std::uint32_t) {
      const builder::Bytes bytes(exe.begin(), exe.end());
      const auto layout = builder::readPeLayout(bytes);
      ASSERT_TRUE(layout.has_value());
      exe[c.offset(*layout)] ^= 0x5A;
    };
    std::error_code ec;
    fs::remove_all(installFolderOf(spec.name), ec);
    const std::wstring exe = buildInstaller(spec);
    const test::ProcessResult run = test::runProcess(exe, test::quotedPath(exe) + L" /silent", 60000);
    ASSERT_TRUE(run.ended) << c.name;
    EXPECT_TRUE(fs::exists(installFolderOf(spec.name) / "first.txt")) << c.name;
  }
}

// Once the language tables are read, the message is language string 13 formatted with the code
// (its placeholders filled in) under the caption language string 21.
TEST(CorruptPayloadsAfterTheLanguageTables, ShowLanguageString13UnderLanguageString21) {
  for (int code : {40, 55, 110}) {
    const auto found = std::find_if(std::begin(kCorruptCases), std::end(kCorruptCases),
                                    [code](const CorruptCase& c) { return c.code == code; });
    ASSERT_NE(found, std::end(kCorruptCases)) << code;
    InstallerSpec spec;
    spec.name = "corrupt-translated-" + std::to_string(code);
    found->make(spec);
    spec.changeLanguages = [](LanguageTables& t) {
      t.strings[13] = {u"<product> arrived damaged (code %d)."};
      t.strings[21] = {u"Damaged download"};
    };
    const BoxResult box = runExpectingBox(buildInstaller(spec));
    ASSERT_TRUE(box.shown) << code;
    EXPECT_EQ(box.text, L"corrupt-translated-" + std::to_wstring(code) + L" arrived damaged (code " +
                            std::to_wstring(code) + L").");
    EXPECT_EQ(box.caption, L"Damaged download") << code;
    EXPECT_EQ(box.exitCode, 1u) << code;
  }
}

}  // namespace
}  // namespace rp
