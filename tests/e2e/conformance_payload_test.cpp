// End to end with payloads from the independent reference encoder: the payload is put into a copy
// of the runtime as its ".setup" section and the installer is run under Wine. A sound payload
// installs its files; damaged ones end with exit code 1 and install nothing, and outside silent
// mode the corrupt-installer box names the code.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "builder/pe_image.h"
#include "tests/conformance/reference_payload_encoder.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"
#include "tests/support/temp_folder.h"

namespace rp::conformance {
namespace {

namespace fs = std::filesystem;
using test::kUninstallKey;
using test::wide;
using test::registryText;

// Widens byte by byte without decoding, so it is right only for ASCII such as the product names
// used here. Texts with other characters, such as the company name in the uninstall entry test,
// are given as u"" literals instead.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads in binary mode so that line ends and zero bytes come back unchanged. A file that cannot be
// opened gives "<missing>", which keeps it apart from an empty file and shows up plainly in a
// failed comparison.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sound starting point that each test changes before encoding. The product name doubles as the
// uninstall key, so a test finds its registry entry under kUninstallKey plus the product, and two
// cases with different names do not share an entry.
ReferenceConfiguration configurationFor(const std::string& product) {
  ReferenceConfiguration c;
  c.flags = 0x44;  // uninstall support
  c.product = u16(product);
  c.company = u"Conformance";
  c.version = "1.0";
  c.uninstallSubdir = u"Uninstall";
  c.uninstallerFile = "uninstall.exe";
  c.uninstallKey = u16(product);
  c.titleSize = 1.0;
  c.stretchMode = 2;
  c.strings.assign(150, {u""});
  c.strings[0] = {u"<product> Setup"};
  return c;
}

// Two files that cover a plain name and a subfolder, the second larger than both block sizes used
// below (4096 and 10000). Its bytes run 0, 3, 6, 9, 13 and so on, and repeat every 1024 bytes,
// because 1024 * 13 >> 2 is 3328, a multiple of 256. That leaves deflate something to shrink.
std::vector<RefFile> sampleFiles() {
  RefFile a;
  a.name = "readme.txt";
  a.data = "reference encoder";
  RefFile b;
  b.name = "sub\\data.bin";
  for (int i = 0; i < 40000; ++i) b.data += static_cast<char>((i * 13) >> 2);
  return {a, b};
}

// The installers are made from reference payloads here, not by the builder.
class ConformanceInstall : public test::ProductInstallTest {
 protected:
  // Must run before makeInstaller, which uses both the product name and the work folder. Tests
  // with several installers call TearDown and then prepare again for each one. GoogleTest calls
  // TearDown once more after the test body, so it has to stand being called twice in a row.
  void prepare(const std::string& name) {
    useProduct(name);
    work = std::make_unique<test::TempFolder>("conformance");
  }

  // Writes the runtime with `payload` as its ".setup" section.
  fs::path makeInstaller(const std::string& payload, bool exactEnd) {
    // The runtime is read afresh for each installer, so bytes changed in one installer never reach
    // the next. The checks here are EXPECT because ASSERT returns without a value and cannot be
    // used in a function that returns a path.
    const std::vector<std::uint8_t> runtime = test::readFileBytes(test::runtimeExecutable());
    EXPECT_FALSE(runtime.empty());
    const builder::SetupSectionResult r =
        builder::addSetupSection(runtime, std::vector<std::uint8_t>(payload.begin(), payload.end()), exactEnd);
    EXPECT_TRUE(r.ok) << r.error;
    const fs::path path = work->path() / (product + ".exe");
    EXPECT_TRUE(test::writeFileBytes(path, r.image));
    // Kept for the tests that work on the finished file: it is where the payload starts, and so
    // also where the range of the stub checksum ends.
    sectionOffset = r.sectionRawOffset;
    return path;
  }

  test::ProcessResult runSilent(const fs::path& installer) { return runInstaller(installer); }

  void expectInstalled(const std::vector<RefFile>& files) {
    for (const RefFile& f : files) EXPECT_EQ(readText(folder / f.name), f.data) << f.name;
  }
  // Looks only for the sample files themselves. A folder or a log that a failed run leaves behind
  // does not fail this check.
  void expectNothingInstalled(const std::vector<RefFile>& files) {
    for (const RefFile& f : files) EXPECT_FALSE(fs::exists(folder / f.name)) << f.name;
  }

  // Empty until prepare has run; a new prepare replaces the folder object of the case before.
  std::unique_ptr<test::TempFolder> work;
  std::uint32_t sectionOffset = 0;
};

TEST_F(ConformanceInstall, SoundPayloadsInstallInEveryCoding) {
  struct Case {
    const char* name;
    bool compress;
    bool encipher;
    std::size_t blockSize;
  } cases[] = {
      {"RpConfPlain", false, false, 0},
      {"RpConfDeflated", true, false, 4096},
      {"RpConfEnciphered", true, true, 10000},
  };
  const std::vector<RefFile> files = sampleFiles();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    prepare(k.name);
    ReferenceConfiguration c = configurationFor(k.name);
    // The configuration flag and the coding of the archive have to be switched together, as the
    // encoder takes them from two separate places.
    if (k.compress) c.flags |= 0x20;
    PayloadOptions o;
    ReferenceBlowfish bf;
    ArchiveOptions a;
    a.compress = k.compress;
    a.blockSize = k.blockSize;
    if (k.encipher) {
      o.flags2 = 0x1000;
      // The key must be set before encodeArchive uses the cipher, and it comes from the same
      // options object that encodePayload gets later, so payload and archive agree on it.
      ASSERT_TRUE(bf.setKey(o.key));
      a.cipher = &bf;
    }
    const EncodedPayload p = encodePayload(encodeConfigurationStream(c).bytes, encodeArchive(files, a), o);
    const test::ProcessResult r = runSilent(makeInstaller(p.bytes, false));
    EXPECT_EQ(r.exitCode, 1u);  // the install run always ends with 1
    // The exit code is 1 for damaged payloads too, so only the files on disk tell a good run from
    // a failed one.
    expectInstalled(files);
    EXPECT_TRUE(fs::exists(folder / "Uninstall" / "Install.log"));
    TearDown();
  }
}

DWORD registryNumber(const std::wstring& key, const wchar_t* name) {
  DWORD value = 0xFFFFFFFFu;
  DWORD size = sizeof value;
  // RRF_RT_REG_DWORD makes a value of another type fail like a missing one. Both give 0xDEADBEEF,
  // which no expectation here uses, so neither can pass as a real number.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return 0xDEADBEEFu;
  return value;
}

// A value's registry type and its text exactly as stored (no expansion); type 0: missing.
std::pair<DWORD, std::wstring> storedText(const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD type = 0, size = sizeof buffer - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, buffer, &size) !=
      ERROR_SUCCESS)
    return {0, L""};
  return {type, buffer};
}

TEST_F(ConformanceInstall, UninstallEntryCarriesTheStreamFields) {
  prepare("RpConfEntry");
  ReferenceConfiguration c = configurationFor(product);
  c.flags = 0x44 | 0x80;  // 0x80 is cleared by the silent-mode adjustment
  c.flagsHigh = 0x10 | 0x40000000;
  c.company = u"Conformance \u00c4rger";
  c.version = "7.25.1";
  c.taskbarText = u"Taskbar of conformance";
  c.displayTitle = u"Title \u00e9";
  c.titleFont = "Verdana,Bold";
  c.titleShadow = 1;
  c.titlePosition = 4;
  c.topColor = 0x00102030;
  c.bottomColor = 0x00102030;
  c.copyrightPos = 2;
  c.copyrightText = u"(c) Conformance";
  c.copyrightFont = u"Arial";
  c.copyrightSize = 0.5;
  c.copyrightColor = 0x00FF00FF;
  c.uninstallValues = {{"HelpLink", 1, u"http://help.invalid/"}, {"NoRepair", 4, u"1"}, {"RpDecimalDays", 4, u"09"},
                       {"RpReadme", 2, u"%InstallDir%\\readme.txt"}, {"RpEmptyText", 1, u""}};
  c.supportOffer = "http://support.invalid/";
  c.notifications[6] = "http://notify.invalid/uninstall";
  c.titleSize = 12.345678;
  c.titleColor = 0x00ABCDEF;
  c.productIcon = "product icon bytes";
  PayloadOptions o;
  o.flags2 = 0x400 | 0x1 | 0x800;
  const std::vector<RefFile> files = sampleFiles();
  const EncodedPayload p = encodePayload(encodeConfigurationStream(c).bytes, encodeArchive(files), o);
  const fs::path installer = makeInstaller(p.bytes, false);
  auto today = [] {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t text[16];
    swprintf(text, 16, L"%04u%02u%02u", t.wYear, t.wMonth, t.wDay);
    return std::wstring(text);
  };
  const std::wstring dayBefore = today();
  EXPECT_EQ(runSilent(installer).exitCode, 1u);
  const std::wstring dayAfter = today();
  expectInstalled(files);

  const std::wstring key = kUninstallKey + wide(product);
  EXPECT_EQ(registryText(key, L"DisplayName"), wide(product));
  EXPECT_EQ(registryText(key, L"Publisher"), L"Conformance \u00c4rger");
  EXPECT_EQ(registryText(key, L"DisplayVersion"), L"7.25.1");
  EXPECT_EQ(registryNumber(key, L"VersionMajor"), 7u);
  EXPECT_EQ(registryNumber(key, L"VersionMinor"), 25u);
  EXPECT_EQ(registryText(key, L"UninstallSubdir"), L"Uninstall");
  EXPECT_EQ(registryText(key, L"TaskbarText"), L"Taskbar of conformance");
  EXPECT_EQ(registryText(key, L"DisplayTitle"), L"Title \u00e9");
  EXPECT_EQ(registryText(key, L"TitleFont"), L"Verdana,Bold");
  EXPECT_EQ(registryNumber(key, L"TitlePosition"), 4u);
  EXPECT_EQ(registryNumber(key, L"TopColor"), 0x00102030u);
  EXPECT_EQ(registryNumber(key, L"MonoColor"), 1u);
  EXPECT_EQ(registryText(key, L"CopyrightText"), L"(c) Conformance");
  EXPECT_EQ(registryNumber(key, L"CopyrightPos"), 2u);
  EXPECT_EQ(registryText(key, L"HelpLink"), L"http://help.invalid/");
  EXPECT_EQ(registryNumber(key, L"NoRepair"), 1u);
  EXPECT_EQ(registryNumber(key, L"RpDecimalDays"), 9u);  // decimal despite its leading zero
  EXPECT_EQ(registryText(key, L"SupportOffer"), L"http://support.invalid/");
  EXPECT_EQ(registryText(key, L"NotifyURL"), L"http://notify.invalid/uninstall");
  // The flags as the silent run adjusted them; the button-picture bit is cleared under Wine.
  const std::uint64_t flags = (std::uint64_t((c.flagsHigh & ~0x8121Cu) | 0x800u) << 32) | ((c.flags & 0x7FFFFF7Fu) | 0x30600000u);
  EXPECT_EQ(registryText(key, L"ProductFlags"), std::to_wstring(static_cast<std::int64_t>(flags)));
  EXPECT_EQ(registryText(key, L"ProductFlags2"), std::to_wstring(0x801));
  EXPECT_EQ(registryText(key, L"InstallLocation"), folder.wstring());

  // The values the system's list of programs and the uninstaller read, with their exact forms.
  const std::wstring uninstaller = (folder / "Uninstall" / "uninstall.exe").wstring();
  EXPECT_EQ(registryText(key, L"UninstallString"), L"\"" + uninstaller + L"\" /u:\"" + wide(product) + L"\"");
  EXPECT_EQ(registryText(key, L"QuietUninstallString"),
            L"\"" + uninstaller + L"\" /a /u:\"" + wide(product) + L"\"");
  EXPECT_EQ(registryText(key, L"InstallSource"), installer.wstring());
  EXPECT_EQ(registryText(key, L"DisplayIcon"), (folder / "Uninstall" / "product.ico").wstring());
  EXPECT_EQ(readText(folder / "Uninstall" / "product.ico"), "product icon bytes");
  EXPECT_EQ(registryNumber(key, L"Bitness"), 0u);
  EXPECT_NE(registryNumber(key, L"EstimatedSize"), 0xDEADBEEFu);
  EXPECT_EQ(registryText(key, L"TitleSize"), L"12.345678");
  EXPECT_EQ(registryNumber(key, L"TitleColor"), 0x00ABCDEFu);
  EXPECT_EQ(registryNumber(key, L"TitleShadow"), 1u);
  EXPECT_EQ(registryNumber(key, L"BottomColor"), 0xDEADBEEFu);  // single colour: no bottom colour
  EXPECT_EQ(registryText(key, L"CopyrightFont"), L"Arial");
  EXPECT_EQ(registryText(key, L"CopyrightSize"), L"0.5");
  EXPECT_EQ(registryText(key, L"CopyrightColor"), L"#FF00FF");
  EXPECT_EQ(registryNumber(key, L"ShortcutMode"), 0xDEADBEEFu);  // current user: omitted
  // Configured values: path variables expanded, the expandable type kept, an empty text omitted.
  EXPECT_EQ(storedText(key, L"RpReadme"), std::make_pair(DWORD(REG_EXPAND_SZ), (folder / "readme.txt").wstring()));
  EXPECT_EQ(storedText(key, L"RpEmptyText").first, 0u);
  EXPECT_EQ(storedText(key, L"HelpLink").first, DWORD(REG_SZ));
  EXPECT_EQ(storedText(key, L"ProductFlags").first, DWORD(REG_SZ));
  const std::wstring date = registryText(key, L"InstallDate");
  EXPECT_TRUE(date == dayBefore || date == dayAfter) << std::string(date.begin(), date.end());
}

// Runs an installer without /silent and returns the text of the box it shows (empty: none).
std::wstring boxText(const fs::path& installer, DWORD* exitCode) {
  auto process = test::RunningProcess::start(installer.wstring(), test::quotedPath(installer.wstring()));
  // The exit code is not written on this path, so the caller has to give its variable a starting
  // value that fails its own check, such as 0 where 1 is expected.
  if (!process) return L"<not started>";
  std::wstring text;
  if (auto box = test::waitForDialog(process->id(), 30000, process->handle())) {
    text = box->text();
    test::pressButton(*box, IDOK);
  }
  // A process that still runs after 30 seconds is ended here, so a hanging installer fails the
  // test instead of blocking it. 999 stands for an exit code that could not be read.
  if (!process->wait(30000)) process->terminate();
  *exitCode = process->exitCode().value_or(999);
  return text;
}

TEST_F(ConformanceInstall, StubChecksumCoversTheHeaders) {
  const std::vector<RefFile> files = sampleFiles();
  // Builds the installer twice: once to learn its headers, once with their checksum in field 6.
  auto build = [&](bool verify) {
    // The lambda reads product through its captures when it is called, so prepare has to come
    // before each build.
    ReferenceConfiguration c = configurationFor(product);
    if (verify) c.flagsHigh |= 0x1;
    const std::string stream = encodeConfigurationStream(c).bytes;
    const EncodedArchive archive = encodeArchive(files);
    const EncodedPayload draft = encodePayload(stream, archive, PayloadOptions{});
    const fs::path path = makeInstaller(draft.bytes, false);
    std::vector<std::uint8_t> image = test::readFileBytes(path);
    const std::uint32_t lfanew = builder::readU32(image, 60);
    // The range starts 92 bytes behind the PE signature, just past the CheckSum field at 88 to 91,
    // and ends where the payload begins. With lfanew 128 and a section offset of 50000 it covers
    // 49780 bytes from offset 220. The payload lies outside it, so storing the sum there does not
    // change the sum.
    const std::uint32_t sum = referenceChecksum(image.data() + lfanew + 92, sectionOffset - lfanew - 92);
    PayloadOptions o;
    o.stubChecksum = sum;
    const EncodedPayload p = encodePayload(stream, archive, o);
    // Only the payload bytes are replaced in the image, while the headers stay those of the draft.
    // A different length would leave a wrong section size, and correcting that would change the
    // sum just taken.
    EXPECT_EQ(p.bytes.size(), draft.bytes.size());
    std::copy(p.bytes.begin(), p.bytes.end(), image.begin() + sectionOffset);
    EXPECT_TRUE(test::writeFileBytes(path, image));
    return path;
  };
  prepare("RpConfStubSound");
  EXPECT_EQ(runSilent(build(true)).exitCode, 1u);
  expectInstalled(files);
  TearDown();

  // The file time stamp is outside the checked range.
  prepare("RpConfStubStamp");
  fs::path installer = build(true);
  std::vector<std::uint8_t> image = test::readFileBytes(installer);
  const std::uint32_t lfanew = builder::readU32(image, 60);
  // The time stamp lies 8 bytes behind the signature, well before the range that starts at 92. The
  // exclusive or flips whole bytes, so the stamp differs whatever it was.
  builder::writeU32(image, lfanew + 8, builder::readU32(image, lfanew + 8) ^ 0x00FF00FFu);
  ASSERT_TRUE(test::writeFileBytes(installer, image));
  EXPECT_EQ(runSilent(installer).exitCode, 1u);
  expectInstalled(files);
  TearDown();

  // A changed byte inside the range (the padding behind the section table, never executed).
  const auto layout = builder::readPeLayout(image);
  ASSERT_TRUE(layout.has_value());
  // The last byte of the header area. The check below makes sure it lies past the section table,
  // whose entries take 40 bytes each; otherwise the flip could damage a section entry and the
  // loader might refuse the file. The offset is used again for the later installers, which come
  // from the same runtime.
  const std::size_t padding = layout->sizeOfHeaders - 1;
  ASSERT_GT(padding, layout->sectionTableOffset + 40 * layout->sections.size());
  prepare("RpConfStubChanged");
  installer = build(true);
  ASSERT_TRUE(test::flipFileByte(installer, padding));
  DWORD code = 0;
  // Run with its user interface, since the error code can be read only from the box.
  const std::wstring text = boxText(installer, &code);
  EXPECT_NE(text.find(L"Error code: 40"), std::wstring::npos) << std::string(text.begin(), text.end());
  EXPECT_EQ(code, 1u);
  expectNothingInstalled(files);
  TearDown();

  // Without flags-high 0x1 the same change goes unnoticed.
  prepare("RpConfStubUnchecked");
  installer = build(false);
  ASSERT_TRUE(test::flipFileByte(installer, padding));
  EXPECT_EQ(runSilent(installer).exitCode, 1u);
  expectInstalled(files);
}

TEST_F(ConformanceInstall, ArchiveFaultsInAutomaticModeNameTheirCode) {
  struct Case {
    const char* name;
    std::function<void(std::vector<RefFile>&, PayloadOptions&, EncodedArchive&)> damage;
    const wchar_t* code;
  } cases[] = {
      {"RpConfAutoRegion", [](std::vector<RefFile>&, PayloadOptions& o, EncodedArchive& a) {
         // The checksum is taken from the sound region before the byte is changed. In the other
         // order it would match the changed region and there would be no fault to find.
         o.archiveChecksum = referenceChecksum(a.region);
         a.region.back() ^= 0x01;
       }, L"Error code: 55"},
      {"RpConfAutoData", [](std::vector<RefFile>& f, PayloadOptions&, EncodedArchive& a) {
         // The archive is encoded again after the record is changed, so the checksums around it
         // are sound and only the one in the record is wrong.
         f[1].dataChecksum = 0;
         a = encodeArchive(f);
       }, L"Error code: 100"},
      {"RpConfAutoKind", [](std::vector<RefFile>& f, PayloadOptions&, EncodedArchive& a) {
         f[0].kind = 3;
         a = encodeArchive(f);
       }, L"Error code: 110"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    prepare(k.name);
    ReferenceConfiguration c = configurationFor(k.name);
    c.flags |= 0x20000000;  // no background window
    std::vector<RefFile> files = sampleFiles();
    EncodedArchive a = encodeArchive(files);
    PayloadOptions o;
    // Has to run between the two encoding steps: a case may replace the finished archive, and
    // encodePayload must see the result.
    k.damage(files, o, a);
    const EncodedPayload p = encodePayload(encodeConfigurationStream(c).bytes, a, o);
    const fs::path installer = makeInstaller(p.bytes, false);
    const std::wstring line = test::quotedPath(installer.wstring()) + L" /a /d:\"" + folder.wstring() + L"\"";
    auto process = test::RunningProcess::start(installer.wstring(), line);
    ASSERT_TRUE(process.has_value());
    std::wstring text;
    // Other boxes may come before the one with the error code, so up to five are answered with OK.
    // The loop ends early when the code is found or no further box appears.
    for (int i = 0; i < 5 && text.find(L"Error code") == std::wstring::npos; ++i) {
      auto box = test::waitForDialog(process->id(), 30000, process->handle());
      if (!box) break;
      text = box->text();
      test::pressButton(*box, IDOK);
      // Gives the answered box time to close, so that the next wait does not pick it up again.
      Sleep(200);
    }
    EXPECT_NE(text.find(k.code), std::wstring::npos) << std::string(text.begin(), text.end());
    if (!process->wait(30000)) process->terminate();
    EXPECT_EQ(process->exitCode().value_or(999), 1u);
    // Only the second file is checked. In the data case the fault is in the second record, so the
    // first file may already be on disk.
    EXPECT_FALSE(fs::exists(folder / files[1].name));
    TearDown();
  }
}

TEST_F(ConformanceInstall, ArchiveReadFromTheFileNeedsTheExactEnd) {
  prepare("RpConfInFile");
  const std::vector<RefFile> files = sampleFiles();
  ReferenceConfiguration c = configurationFor(product);
  c.archiveInFile = 1;
  const EncodedPayload p = encodePayload(encodeConfigurationStream(c).bytes, encodeArchive(files), PayloadOptions{});
  EXPECT_EQ(runSilent(makeInstaller(p.bytes, true)).exitCode, 1u);
  expectInstalled(files);
  TearDown();

  // Padding behind the archive: the length to the end of the file differs from the archive size.
  prepare("RpConfInFilePadded");
  c = configurationFor(product);
  c.archiveInFile = 1;
  const EncodedPayload q = encodePayload(encodeConfigurationStream(c).bytes, encodeArchive(files), PayloadOptions{});
  const fs::path installer = makeInstaller(q.bytes, false);
  // Without bytes behind the payload this half would only repeat the sound run above, so the
  // padding is checked first.
  ASSERT_GT(fs::file_size(installer), sectionOffset + q.bytes.size());
  EXPECT_EQ(runSilent(installer).exitCode, 1u);
  expectNothingInstalled(files);
}

TEST_F(ConformanceInstall, DamagedPayloadsInstallNothing) {
  const std::vector<RefFile> files = sampleFiles();
  struct Case {
    const char* name;
    std::function<void(ReferenceConfiguration&, PayloadOptions&, EncodedArchive&)> damage;
  } cases[] = {
      {"RpConfBadMagic", [](ReferenceConfiguration&, PayloadOptions& o, EncodedArchive&) { o.magic = 0; }},
      {"RpConfBadChecksum", [](ReferenceConfiguration&, PayloadOptions& o, EncodedArchive&) { o.configurationChecksum = 1; }},
      {"RpConfBadEndMarker", [](ReferenceConfiguration& c, PayloadOptions&, EncodedArchive&) { c.endMarker = 0; }},
      {"RpConfBadArchive", [](ReferenceConfiguration&, PayloadOptions& o, EncodedArchive& a) {
         o.archiveChecksum = referenceChecksum(a.region);
         a.region[a.region.size() / 2] ^= 0x10;
       }},
      {"RpConfBadPayloadSize", [](ReferenceConfiguration&, PayloadOptions& o, EncodedArchive& a) {
         // One byte more than the payload: the archive region no longer matches the archive size.
         ReferenceConfiguration c = configurationFor("RpConfBadPayloadSize");
         // These untouched options give the true payload length. The configuration uses the same
         // product name as the case, because the name is part of the stream and so of the length.
         // A sound payload of 5000 bytes would be announced as 5001.
         PayloadOptions sound;
         o.payloadSize = static_cast<std::int32_t>(encodePayload(encodeConfigurationStream(c).bytes, a, sound).bytes.size() + 1);
       }},
      {"RpConfBadData", [](ReferenceConfiguration&, PayloadOptions&, EncodedArchive& a) {
         // A wrong data checksum in the first record, with the block and region checksums sound.
         std::vector<RefFile> damaged = sampleFiles();
         // The first record is chosen because expectNothingInstalled looks for both files, and a
         // sound record ahead of the fault might already have been written.
         damaged[0].dataChecksum = 7;
         a = encodeArchive(damaged);
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    prepare(k.name);
    ReferenceConfiguration c = configurationFor(k.name);
    PayloadOptions o;
    EncodedArchive a = encodeArchive(files);
    k.damage(c, o, a);
    const EncodedPayload p = encodePayload(encodeConfigurationStream(c).bytes, a, o);
    EXPECT_EQ(runSilent(makeInstaller(p.bytes, false)).exitCode, 1u);
    expectNothingInstalled(files);
    TearDown();
  }
}

// These faults sit in the payload header or the configuration, not in the archive. The first box
// to appear must therefore already be the corrupt-installer box, and no loop over several boxes is
// needed.
TEST_F(ConformanceInstall, CorruptInstallerBoxNamesTheCode) {
  struct Case {
    const char* name;
    std::function<void(ReferenceConfiguration&, PayloadOptions&)> damage;
    const wchar_t* code;
  } cases[] = {
      {"RpConfBoxMagic", [](ReferenceConfiguration&, PayloadOptions& o) { o.magic = 0x12345678; }, L"Error code: 20"},
      {"RpConfBoxChecksum", [](ReferenceConfiguration&, PayloadOptions& o) { o.configurationChecksum = 5; }, L"Error code: 25"},
      {"RpConfBoxStatusPause", [](ReferenceConfiguration& c, PayloadOptions&) { c.statusPause = 10000; }, L"Error code: 19"},
      {"RpConfBoxFileSize", [](ReferenceConfiguration&, PayloadOptions& o) { o.fileSizes = std::vector<std::int32_t>{-1, 3}; }, L"Error code: 28"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    prepare(k.name);
    ReferenceConfiguration c = configurationFor(k.name);
    c.flags |= 0x20000000;  // no background window
    PayloadOptions o;
    k.damage(c, o);
    const EncodedPayload p = encodePayload(encodeConfigurationStream(c).bytes, encodeArchive(sampleFiles()), o);
    const fs::path installer = makeInstaller(p.bytes, false);
    auto process = test::RunningProcess::start(installer.wstring(), test::quotedPath(installer.wstring()));
    ASSERT_TRUE(process.has_value());
    auto box = test::waitForDialog(process->id(), 30000, process->handle());
    ASSERT_TRUE(box.has_value());
    EXPECT_NE(box->text().find(L"This installation program is corrupt."), std::wstring::npos);
    EXPECT_NE(box->text().find(k.code), std::wstring::npos);
    test::pressButton(*box, IDOK);
    // The exit code means something only once the process has ended, so the test stops here if it
    // has not.
    ASSERT_TRUE(process->wait(30000));
    EXPECT_EQ(process->exitCode().value_or(999), 1u);
    TearDown();
  }
}

// The Unix path of a file of the prefix (Wine's own export), empty when there is none.
std::string unixPathOf(const fs::path& path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  FARPROC address = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (!address) return {};
  Convert convert;
  std::memcpy(&convert, &address, sizeof convert);
  char* unix = convert(path.wstring().c_str());
  std::string result = unix ? unix : "";
  if (unix) HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// In file mode the archive is read from the program's file once the install run starts. A file
// cut short behind the section after the start (the region check still saw the whole archive)
// fails the read, and the run stops with the fixed message naming the region's size and file
// position. The greeting page (shown in automatic mode with flags 0x8) holds the run while the
// file is cut: Wine lets a Unix program truncate a running program's file.
TEST_F(ConformanceInstall, ArchiveReadFailureFromTheFileNamesSizeAndPosition) {
  prepare("RpConfReadFailure");
  ReferenceConfiguration c = configurationFor(product);
  c.flags |= 0x8 | 0x20000000;
  c.archiveInFile = 1;
  const std::vector<RefFile> files = sampleFiles();
  const EncodedArchive archive = encodeArchive(files);
  const EncodedPayload p = encodePayload(encodeConfigurationStream(c).bytes, archive, PayloadOptions{});
  const fs::path installer = makeInstaller(p.bytes, true);
  const std::uint64_t position = sectionOffset + p.archiveOffset;
  ASSERT_EQ(fs::file_size(installer), position + archive.region.size());
  const std::string unix = unixPathOf(installer);
  if (unix.empty()) GTEST_SKIP() << "not running under Wine";

  auto process = test::RunningProcess::start(
      installer.wstring(), test::quotedPath(installer.wstring()) + L" /a /d:\"" + folder.wstring() + L"\"");
  ASSERT_TRUE(process.has_value());
  auto greeting = test::waitForDialog(process->id(), 30000, process->handle());
  ASSERT_TRUE(greeting.has_value());
  const std::uint64_t cut = position + 16;
  const std::wstring line = L"/usr/bin/truncate -s " + std::to_wstring(cut) + L" \"" +
                            std::wstring(unix.begin(), unix.end()) + L"\"";
  auto truncate = test::RunningProcess::start(L"Z:\\usr\\bin\\truncate", line);
  ASSERT_TRUE(truncate.has_value());
  for (int i = 0; i < 250 && fs::file_size(installer) != cut; ++i) Sleep(20);  // Wine does not follow Unix children
  ASSERT_EQ(fs::file_size(installer), cut);
  test::pressButton(*greeting, IDOK);

  std::wstring text;
  for (int i = 0; i < 5 && text.find(L"Error code 2") == std::wstring::npos; ++i) {
    Sleep(200);
    auto box = test::waitForDialog(process->id(), 30000, process->handle());
    if (!box) break;
    text = box->text();
    if (text.find(L"Error code 2") != std::wstring::npos) EXPECT_EQ(box->caption, L"Error");
    test::pressButton(*box, IDOK);
  }
  EXPECT_EQ(text, L"Error code 2: failed to read archive data\r\nsize=" + std::to_wstring(archive.region.size()) +
                      L" pos=" + std::to_wstring(position));
  if (!process->wait(30000)) process->terminate();
  EXPECT_EQ(process->exitCode().value_or(999), 1u);
  expectNothingInstalled(files);
}

// A product name given with /n: replaces the stored one before the defaults that follow from it
// are applied: the default install folder (the programs folder + the name, the stored folder text
// being empty) and the uninstall key name (stored empty), which /u: then carries.
TEST_F(ConformanceInstall, ProductNameFromTheCommandLineFeedsTheDefaults) {
  prepare("RpConfNameGiven");
  wchar_t programs[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programs)));
  const fs::path target = fs::path(programs) / "RpConfNameGiven";
  const std::wstring storedKey = kUninstallKey + L"RpConfNameStored";
  std::error_code ec;
  fs::remove_all(target, ec);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, storedKey.c_str());

  ReferenceConfiguration c = configurationFor("RpConfNameStored");
  c.uninstallKey.clear();
  c.installFolder.clear();
  const std::vector<RefFile> files = sampleFiles();
  const EncodedPayload p = encodePayload(encodeConfigurationStream(c).bytes, encodeArchive(files), PayloadOptions{});
  const fs::path installer = makeInstaller(p.bytes, false);
  const test::ProcessResult r =
      test::runProcess(installer.wstring(), test::quotedPath(installer.wstring()) + L" /silent /n:\"RpConfNameGiven\"", 120000);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 1u);
  for (const RefFile& f : files) EXPECT_EQ(readText(target / f.name), f.data) << f.name;
  EXPECT_EQ(registryText(key(), L"DisplayName"), L"RpConfNameGiven");
  EXPECT_EQ(registryText(key(), L"InstallLocation").rfind(target.wstring(), 0), 0u) << registryText(key(), L"InstallLocation");
  EXPECT_NE(registryText(key(), L"UninstallString").find(L"/u:\"RpConfNameGiven\""), std::wstring::npos)
      << registryText(key(), L"UninstallString");
  EXPECT_FALSE(test::keyExists(storedKey));
  fs::remove_all(target, ec);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, storedKey.c_str());
}

// The start mode byte (field 2) against the command line: 1 switches automatic mode on, 2 off
// unless /silent was given, other values keep the command line's choice. Automatic runs ask
// nothing and install; a run with automatic mode off shows its wizard.
TEST_F(ConformanceInstall, StartModeDecidesAutomaticModeWithTheCommandLine) {
  struct Case {
    const char* name;
    std::uint8_t startMode;
    const wchar_t* mode;
    bool asks;
  } cases[] = {
      {"RpConfStartAutomatic", 1, L"", false},
      {"RpConfStartInteractive", 2, L"/a", true},
      {"RpConfStartInteractiveSilent", 2, L"/silent", false},
      {"RpConfStartOtherAutomatic", 3, L"/a", false},
      {"RpConfStartOtherInteractive", 0, L"", true},
  };
  const std::vector<RefFile> files = sampleFiles();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    prepare(k.name);
    ReferenceConfiguration c = configurationFor(k.name);
    c.flags |= 0x20000000;  // no background window: only the wizard's own dialogs are seen
    c.startMode = k.startMode;
    const EncodedPayload p = encodePayload(encodeConfigurationStream(c).bytes, encodeArchive(files), PayloadOptions{});
    const fs::path installer = makeInstaller(p.bytes, false);
    std::wstring line = test::quotedPath(installer.wstring());
    if (*k.mode) line += std::wstring(L" ") + k.mode;
    line += L" /d:\"" + folder.wstring() + L"\"";
    auto process = test::RunningProcess::start(installer.wstring(), line);
    ASSERT_TRUE(process.has_value());
    const auto dialog = test::waitForDialog(process->id(), 60000, process->handle());
    EXPECT_EQ(dialog.has_value(), k.asks);
    if (k.asks) {
      process->terminate();
      expectNothingInstalled(files);
    } else {
      ASSERT_TRUE(process->wait(60000));
      EXPECT_EQ(process->exitCode().value_or(999), 1u);
      expectInstalled(files);
    }
    TearDown();
  }
}

}  // namespace
}  // namespace rp::conformance
