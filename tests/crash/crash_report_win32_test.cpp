// Real faults in a test build of the runtime (crash_probe.exe): the report in "Install.log" with
// its lines in order, the exception dialog read and answered through the dialog probe, the
// submission received byte for byte by a loopback server, and the faults that make no report.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <filesystem>

#include "config/system_facts.h"
#include "core/text.h"
#include "crash/crash_submission.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/loopback_http_server_win32.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/temp_folder.h"

namespace rp {
namespace {

namespace fs = std::filesystem;

// Separates the rest of the log from the report. The heading is part of the log only; what follows
// it is compared with the clipboard and the submission.
const char* const kCrashedLine = "\r\n\r\nINSTALLER CRASHED!\r\n";
const std::string kSender = "setup@rp.test";

class CrashProbe : public ::testing::Test {
 protected:
  std::optional<test::RunningProcess> start(const std::wstring& mode, const std::string& endpoint = "http://127.0.0.1:1/",
                                           const std::string& notifyUrl = "", const std::string& sender = kSender) {
    std::wstring program = test::buildFolder() + L"crash_probe.exe";
    std::wstring line = test::quotedPath(program) + L" " + mode + L" " + test::quotedPath(folder_.path().wstring()) + L" " +
                        test::wide(endpoint) + L" " + test::wide(sender.empty() ? "\"\"" : sender);
    if (!notifyUrl.empty()) line += L" " + test::wide(notifyUrl);
    return test::RunningProcess::start(program, line);
  }
  std::string log() const { return test::readText(folder_.path() / "Install.log"); }
  // The report as the log holds it (all ASCII here, so the same bytes as sent).
  std::string report() const {
    std::string text = log();
    std::size_t at = text.find(kCrashedLine);
    return at == std::string::npos ? std::string() : text.substr(at + std::strlen(kCrashedLine));
  }

  test::TempFolder folder_{"crash"};
};

// Checks that the pieces come in this order and returns false at the first one missing.
void expectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
  // The search resumes after the end of each piece, so pieces cannot overlap and a repeated piece
  // needs a second occurrence. ASSERT_NE leaves only this helper; the calling test goes on.
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    std::size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << piece << "\n" << text;
    at = found + piece.size();
  }
}

std::string line(const std::string& text, const std::string& start) {
  // Requires a line break in front, so the start is not matched in the middle of a line, and the
  // very first line of the text is not found. For a last line without a break, end is npos and
  // substr takes the rest.
  std::size_t at = text.find("\r\n" + start);
  if (at == std::string::npos) return {};
  std::size_t end = text.find("\r\n", at + 2);
  return text.substr(at + 2, end - at - 2);
}

// A registry text under local machine, as the report reads it; empty when missing.
std::string machineText(const char* key, const char* value) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return {};
  char data[512] = {};
  // One byte is held back so the zeroed buffer ends the string even if the stored value has no
  // terminator. A value that does not fit makes the query fail and gives an empty result.
  DWORD size = sizeof data - 1, type = 0;
  const LONG read = RegQueryValueExA(handle, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(handle);
  return read == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) ? std::string(data) : std::string();
}

bool isHex8(const std::string& text) {
  return text.size() == 8 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// The lines whose whole text this process can predict: the same system, browser, locale and code
// page as the probe; the code, address and thread lines in their number formats.
void expectFixedLines(const std::string& text) {
  EXPECT_EQ(line(text, "OS: "), "OS: " + systemName(0));
  // svcVersion comes first because Internet Explorer 10 and later keep their real version there;
  // older ones have only Version.
  std::string browser = machineText("SOFTWARE\\Microsoft\\Internet Explorer", "svcVersion");
  if (browser.empty()) browser = machineText("SOFTWARE\\Microsoft\\Internet Explorer", "Version");
  EXPECT_EQ(line(text, "IE: "), "IE: " + browser);
  char locale[64];
  // With locale 1033 and code page 1252 this gives "Locale: 0x409  Codepage: 1252"; the
  // hexadecimal number is not padded.
  std::snprintf(locale, sizeof locale, "Locale: 0x%lX  Codepage: %u", static_cast<unsigned long>(GetUserDefaultLCID()),
                GetACP());
  EXPECT_EQ(line(text, "Locale: "), locale);
  const std::string address = line(text, "Address: ");
  // The label takes 9 characters and the number 8, hence 17; for the exception code it is 16 and
  // 8, hence 24.
  EXPECT_TRUE(address.size() == 17 && isHex8(address.substr(9))) << address;
  const std::string code = line(text, "Exception code: ");
  EXPECT_TRUE(code.size() == 24 && isHex8(code.substr(16))) << code;
  const std::string thread = line(text, "Thread ID: ");
  // The first number starts at 11, after "Thread ID: ", and must run in digits up to the second
  // label. That label is 15 characters long, and the last check wants at least one digit behind
  // it.
  const std::size_t main = thread.find("  Main Thread: ");
  ASSERT_NE(main, std::string::npos) << thread;
  EXPECT_EQ(thread.find_first_not_of("0123456789", 11), main) << thread;
  EXPECT_EQ(thread.find_first_not_of("0123456789", main + 15), std::string::npos) << thread;
  EXPECT_GT(thread.size(), main + 15) << thread;
}

TEST_F(CrashProbe, EachFaultGivesTheReportTheDialogAndTheLogLine) {
  struct Case {
    const wchar_t* mode;
    DWORD code;
    const char* exceptionLine;
    bool accessViolation;
  } cases[] = {
      {L"write0", 0xC0000005, "Exception: Illegal memory access.", true},
      {L"divide", 0xC0000094, "Exception: Integer divide by zero.", false},
      {L"overflow", 0xC00000FD, "Exception: Stack overflow.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf16ToUtf8(fromWide(c.mode)));
    std::error_code ec;
    fs::remove(folder_.path() / "Install.log", ec);
    std::optional<test::RunningProcess> probe = start(c.mode);
    ASSERT_TRUE(probe);
    std::optional<test::DialogSnapshot> dialog = test::waitForDialog(probe->id(), 30000, probe->handle());
    ASSERT_TRUE(dialog) << "no exception dialog";
    EXPECT_EQ(dialog->caption, L"Illegal Operation");
    ASSERT_EQ(dialog->buttons.size(), 3u);
    EXPECT_EQ(dialog->buttons[0].text, L"Inform Us");
    EXPECT_EQ(dialog->buttons[1].text, L"Copy Report");
    EXPECT_EQ(dialog->buttons[2].text, L"Exit");
    EXPECT_NE(dialog->text().find(L"We apologize for the inconvenience, but the program has performed an illegal operation "
                                  L"and must close.  Please report this problem to Ramparton by clicking the \"Inform Us\" "
                                  L"button below."),
              std::wstring::npos)
        << dialog->text();
    EXPECT_NE(dialog->text().find(L"Comments / steps to reproduce:"), std::wstring::npos);
    // The controls under their ids, with their fixed texts.
    const struct {
      int id;
      const char* text;
    } controls[] = {{2706, "Please enter your email address.  This is optional but recommended because reproducing the crash "
                           "may require a few questions."},
                    {2708, "Comments / steps to reproduce:"}, {2700, "Inform Us"}, {2704, "Copy Report"},
                    {2701, "Exit"}, {2705, ""}, {2707, ""}, {66, ""}};
    for (const auto& control : controls) {
      HWND item = GetDlgItem(dialog->window, control.id);
      ASSERT_TRUE(item) << control.id;
      char itemText[512] = {};
      GetWindowTextA(item, itemText, sizeof itemText);
      EXPECT_STREQ(itemText, control.text) << control.id;
    }
    EXPECT_TRUE(GetDlgItem(dialog->window, 2702));

    // The log was written before the dialog appeared, and the dialog shows the same report.
    const std::string text = report();
    ASSERT_FALSE(text.empty()) << log();
    {
      // The edit control's text lives in the other process: asked for by message.
      HWND shown = GetDlgItem(dialog->window, 2703);
      std::string inDialog(std::size_t(SendMessageA(shown, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
      inDialog.resize(std::size_t(SendMessageA(shown, WM_GETTEXT, WPARAM(inDialog.size()), LPARAM(inDialog.data()))));
      EXPECT_EQ(inDialog, text);
    }
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(c.code));
    expectInOrder(text, {std::string(c.exceptionLine) + "\r\n", "\r\nProduct: Ramparton Setup  Installer\r\n",
                         "Exception code: " + std::string(code) + "\r\nAddress: ", "Module: crash_probe.exe\r\n",
                         "Thread ID: ", "  Main Thread: ", "\r\nProcess/kernel/user time: ", "\r\nOS: ", "\r\nIE: ",
                         "\r\nLanguage: ", "\r\nLocale: 0x", "  Codepage: ", "\r\nCommand line: ",
                         "\r\n\r\nCPU Registers:\r\nFlags: ", "\r\n  EAX: ", "\r\n  EBX: ", "\r\n  ECX: ", "\r\n  EDX: ",
                         "\r\n  EDI: ", "\r\n  ESI: ", "\r\n  EIP: ", "\r\n  EBP: ", "\r\n  ESP: ", "\r\n   CS: ",
                         "\r\n   DS: ", "\r\n   ES: ", "\r\n   FS: ", "\r\n   GS: ", "\r\n   SS: ", "\r\n\r\nModules:\r\n",
                         "crash_probe.exe\r\n", "\r\n\r\nCall Stack:\r\n", " CRASH_PROBE.EXE"});
    expectFixedLines(text);
    EXPECT_EQ(text.find("Read/write: ") != std::string::npos, c.accessViolation);
    if (c.accessViolation) expectInOrder(text, {"\r\nRead/write: write\r\nMemory address: 00000000\r\n"});
    EXPECT_EQ(text.find("A previous out-of-memory condition occurred."), std::string::npos);
    // Module lines: first and last address, sorted by base.
    const std::string modules = text.substr(text.find("Modules:\r\n") + 10);
    unsigned previous = 0;
    for (std::size_t at = 0; at < modules.size() && modules.compare(at, 2, "\r\n") != 0;) {
      std::size_t end = modules.find("\r\n", at);
      unsigned first = 0, last = 0;
      ASSERT_EQ(std::sscanf(modules.c_str() + at, "%8X %8X", &first, &last), 2) << modules.substr(at, end - at);
      EXPECT_GT(last, first);
      EXPECT_GE(first, previous);
      previous = first;
      at = end + 2;
    }

    // Call-stack lines: the frame, the address it returns to (so never the faulting address of
    // the "Address: " line) and the module holding that address.
    const std::string stack = text.substr(text.find("\r\nCall Stack:\r\n") + 15);
    unsigned frame = 0, returnAddress = 0;
    char module[64] = {};
    ASSERT_EQ(std::sscanf(stack.c_str(), "%8X %8X %63s", &frame, &returnAddress, module), 3) << stack;
    char returnText[16];
    std::snprintf(returnText, sizeof returnText, "%08X", returnAddress);
    EXPECT_NE("Address: " + std::string(returnText), line(text, "Address: ")) << stack;
    EXPECT_STREQ(module, "CRASH_PROBE.EXE") << stack;

    ASSERT_TRUE(test::pressButton(*dialog, L"Exit"));
    ASSERT_TRUE(probe->wait(30000));
    EXPECT_EQ(probe->exitCode(), c.code);
  }
}

// Raised codes: the first line carries the code's text, or nothing after "Exception: " for a code
// without one; the code line follows the product line, and only an access violation has the
// read/write lines.
TEST_F(CrashProbe, RaisedCodesNameTheirTextOrNone) {
  const struct {
    const wchar_t* mode;
    DWORD code;
    const char* text;
  } cases[] = {
      {L"raise-C000008C", 0xC000008C, "Array element is out of bounds."},
      {L"raise-C0000096", 0xC0000096, "Attempt to execute a privileged instruction."},
      {L"raise-E0000001", 0xE0000001, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf16ToUtf8(fromWide(c.mode)));
    std::error_code ec;
    fs::remove(folder_.path() / "Install.log", ec);
    std::optional<test::RunningProcess> probe = start(c.mode);
    ASSERT_TRUE(probe);
    std::optional<test::DialogSnapshot> dialog = test::waitForDialog(probe->id(), 30000, probe->handle());
    ASSERT_TRUE(dialog) << "no dialog; exit code " << probe->exitCode().value_or(STILL_ACTIVE) << "\n" << log();
    const std::string text = report();
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(c.code));
    const std::string head = "Exception: " + std::string(c.text) + "\r\n\r\nProduct: Ramparton Setup  Installer\r\n" +
                             "Exception code: " + code + "\r\nAddress: ";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_EQ(text.find("Read/write: "), std::string::npos);
    ASSERT_TRUE(test::pressButton(*dialog, L"Exit"));
    ASSERT_TRUE(probe->wait(30000));
    EXPECT_EQ(probe->exitCode(), c.code);
  }
}

// Word's registered current version names the office line between the browser and the language
// lines: the number after the last dot and its release name; without the registration there is no
// such line.
TEST_F(CrashProbe, OfficeLineFollowsWordsRegisteredVersion) {
  const char* const key = "Software\\Classes\\Word.Application";
  struct Removed {
    const char* key;
    ~Removed() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, key); }
  } removed{key};
  const struct {
    const char* curVer;
    const char* line;
  } cases[] = {
      {"Word.Application.16", "\r\nOffice: 16 (2016)\r\nLanguage: "},
      {"Word.Application.9", "\r\nOffice: 9 (2000)\r\nLanguage: "},
      {"Word.Application.10", "\r\nOffice: 10 (XP)\r\nLanguage: "},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curVer ? c.curVer : "none");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key);
    if (c.curVer) {
      HKEY handle = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(key) + "\\CurVer").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &handle, nullptr),
                ERROR_SUCCESS);
      RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.curVer), DWORD(std::strlen(c.curVer) + 1));
      RegCloseKey(handle);
    }
    std::error_code ec;
    fs::remove(folder_.path() / "Install.log", ec);
    std::optional<test::RunningProcess> probe = start(L"divide");
    ASSERT_TRUE(probe);
    std::optional<test::DialogSnapshot> dialog = test::waitForDialog(probe->id(), 30000, probe->handle());
    ASSERT_TRUE(dialog) << "no dialog; exit code " << probe->exitCode().value_or(STILL_ACTIVE) << "\n" << log();
    const std::string text = report();
    if (c.line) {
      expectInOrder(text, {"\r\nIE: ", c.line});
    } else {
      EXPECT_EQ(text.find("Office: "), std::string::npos) << text;
    }
    ASSERT_TRUE(test::pressButton(*dialog, L"Exit"));
    ASSERT_TRUE(probe->wait(30000));
  }
}

TEST_F(CrashProbe, AFaultInsideASystemLibraryNamesThatLibrary) {
  std::optional<test::RunningProcess> probe = start(L"library");
  ASSERT_TRUE(probe);
  std::optional<test::DialogSnapshot> dialog = test::waitForDialog(probe->id(), 30000, probe->handle());
  ASSERT_TRUE(dialog) << "no dialog; exit code " << probe->exitCode().value_or(STILL_ACTIVE) << "\n" << log();
  std::string module = line(report(), "Module: ");
  EXPECT_NE(module, "");
  EXPECT_NE(module, "Module: crash_probe.exe");
  EXPECT_NE(module.find(".dll"), std::string::npos) << module;
  test::pressButton(*dialog, L"Exit");
  EXPECT_TRUE(probe->wait(30000));
}

TEST_F(CrashProbe, InformUsSendsTheReportAsAFormPost) {
  test::LoopbackHttpServer server([](const test::ReceivedRequest&) { return test::httpReply(200, "OK", "received"); });
  ASSERT_TRUE(server.listening());
  std::optional<test::RunningProcess> probe = start(L"write0", server.url("/crash/form"));
  ASSERT_TRUE(probe);
  std::optional<test::DialogSnapshot> dialog = test::waitForDialog(probe->id(), 30000, probe->handle());
  ASSERT_TRUE(dialog) << "no dialog; exit code " << probe->exitCode().value_or(STILL_ACTIVE) << "\n" << log();
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dialog->window, 2700)));
  SetWindowTextA(GetDlgItem(dialog->window, 2705), "user@rp.test");
  SetWindowTextA(GetDlgItem(dialog->window, 2707), "Clicked Next.\r\nThen it closed.");
  ASSERT_TRUE(test::pressButton(*dialog, L"Inform Us"));
  ASSERT_TRUE(probe->wait(30000));
  EXPECT_EQ(probe->exitCode(), 0xC0000005u);
  ASSERT_TRUE(server.waitForRequests(1, 10000));

  CrashReportSettings settings;
  settings.senderAddress = kSender;
  const std::string block = crashSubmissionRequestBlock(
      crashSubmission(settings, report(), "user@rp.test", "Clicked Next.\r\nThen it closed.", "crash_probe.exe"));
  const std::vector<test::ReceivedRequest> seen = server.requests();
  const test::ReceivedRequest& r = seen[0];
  EXPECT_EQ(r.raw, "POST /crash/form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                       "\r\nUser-Agent: Linden-K 16.1\r\nAccept-Encoding: identity\r\n" + block);
  EXPECT_NE(r.body.find("\r\nEmail: user@rp.test\r\n\r\nComments:\r\nClicked Next.\r\nThen it closed.\r\n--AaB03x\r\n"),
            std::string::npos);
}

// The report the user agreed to send waits for the orderly exit: the notification queued before
// the fault has been answered and the installer's firewall entry removed before the form post
// arrives, and the process still ends with the fault's code.
TEST_F(CrashProbe, InformUsSendsThePendingReportAfterTheNotificationsAndTheFirewallEntry) {
  std::atomic<bool> pressed{false}, notificationAnswered{false};
  struct AtPost {
    bool notificationAnswered = false, firewallRemoved = false;
  };
  std::mutex seenLock;
  std::optional<AtPost> atPost;
  const fs::path firewallMarker = folder_.path() / "firewall-removed.txt";
  test::LoopbackHttpServer server([&](const test::ReceivedRequest& r) {
    if (r.method == "GET") {
      // Held until the dialog has been answered, so a report sent at once would come first.
      for (int i = 0; i < 400 && !pressed; ++i) Sleep(25);
      Sleep(200);
      notificationAnswered = true;
      return test::httpReply(200, "OK", "counted");
    }
    std::lock_guard<std::mutex> guard(seenLock);
    atPost = AtPost{notificationAnswered.load(), fs::exists(firewallMarker)};
    return test::httpReply(200, "OK", "received");
  });
  ASSERT_TRUE(server.listening());
  std::optional<test::RunningProcess> probe = start(L"write0", server.url("/crash/form"), server.url("/installed?v=%version%"));
  ASSERT_TRUE(probe);
  std::optional<test::DialogSnapshot> dialog = test::waitForDialog(probe->id(), 30000, probe->handle());
  ASSERT_TRUE(dialog) << "no dialog; exit code " << probe->exitCode().value_or(STILL_ACTIVE) << "\n" << log();
  EXPECT_FALSE(fs::exists(firewallMarker));
  ASSERT_TRUE(test::pressButton(*dialog, L"Inform Us"));
  pressed = true;
  ASSERT_TRUE(probe->wait(60000));
  EXPECT_EQ(probe->exitCode(), 0xC0000005u);
  ASSERT_TRUE(server.waitForRequests(2, 10000));
  const std::vector<test::ReceivedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method + " " + seen[0].path, "GET /installed?v=1.0");
  EXPECT_EQ(seen[1].method + " " + seen[1].path, "POST /crash/form");
  std::lock_guard<std::mutex> guard(seenLock);
  ASSERT_TRUE(atPost);
  EXPECT_TRUE(atPost->notificationAnswered);
  EXPECT_TRUE(atPost->firewallRemoved);
  CrashReportSettings settings;
  settings.senderAddress = kSender;
  EXPECT_EQ(seen[1].raw.substr(seen[1].raw.find("Content-Type: ")),
            crashSubmissionRequestBlock(crashSubmission(settings, report(), "", "", "crash_probe.exe")));
}

// A fault while the first notification request starts the worker (inside the firewall objects):
// the exit after "Inform Us" finds no worker to wait for and no lock held, sends the report and
// ends the process.
TEST_F(CrashProbe, AFaultWhileTheNotificationWorkerStartsStillEndsThroughTheExit) {
  test::LoopbackHttpServer server([](const test::ReceivedRequest&) { return test::httpReply(200, "OK", "received"); });
  ASSERT_TRUE(server.listening());
  std::optional<test::RunningProcess> probe = start(L"in-firewall", server.url("/crash/form"), server.url("/installed"));
  ASSERT_TRUE(probe);
  std::optional<test::DialogSnapshot> dialog = test::waitForDialog(probe->id(), 30000, probe->handle());
  ASSERT_TRUE(dialog) << "no dialog; exit code " << probe->exitCode().value_or(STILL_ACTIVE) << "\n" << log();
  ASSERT_TRUE(test::pressButton(*dialog, L"Inform Us"));
  ASSERT_TRUE(probe->wait(30000)) << "the exit hangs";
  EXPECT_EQ(probe->exitCode(), 0xC0000005u);
  ASSERT_TRUE(server.waitForRequests(1, 10000));
  const std::vector<test::ReceivedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /crash/form");
}

// Without a sender address nothing can be sent: "Inform Us" is disabled but remains the dialog's
// default button, a click on it changes nothing, and nothing reaches the endpoint.
TEST_F(CrashProbe, WithoutASenderInformUsIsDisabledAndStaysTheDefaultButton) {
  test::LoopbackHttpServer server([](const test::ReceivedRequest&) { return test::httpReply(200, "OK", "received"); });
  ASSERT_TRUE(server.listening());
  std::optional<test::RunningProcess> probe = start(L"write0", server.url("/crash/form"), "", "");
  ASSERT_TRUE(probe);
  std::optional<test::DialogSnapshot> dialog = test::waitForDialog(probe->id(), 30000, probe->handle());
  ASSERT_TRUE(dialog) << "no dialog; exit code " << probe->exitCode().value_or(STILL_ACTIVE) << "\n" << log();
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog->window, 2700)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog->window, 2701)));
  const LRESULT defaultId = SendMessageW(dialog->window, DM_GETDEFID, 0, 0);
  EXPECT_EQ(HIWORD(defaultId), DC_HASDEFID);
  EXPECT_EQ(LOWORD(defaultId), 2700);
  SendMessageW(dialog->window, WM_COMMAND, MAKEWPARAM(2700, BN_CLICKED), LPARAM(GetDlgItem(dialog->window, 2700)));
  EXPECT_TRUE(probe->running());
  EXPECT_TRUE(IsWindow(dialog->window));
  ASSERT_TRUE(test::pressButton(*dialog, L"Exit"));
  ASSERT_TRUE(probe->wait(30000));
  EXPECT_EQ(probe->exitCode(), 0xC0000005u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CrashProbe, CopyReportTwiceKeepsTheDialogAndPutsTheReportOnTheClipboard) {
  std::optional<test::RunningProcess> probe = start(L"divide");
  ASSERT_TRUE(probe);
  std::optional<test::DialogSnapshot> dialog = test::waitForDialog(probe->id(), 30000, probe->handle());
  ASSERT_TRUE(dialog) << "no dialog; exit code " << probe->exitCode().value_or(STILL_ACTIVE) << "\n" << log();
  for (int i = 0; i < 2; ++i) {
    SendMessageW(dialog->window, WM_COMMAND, MAKEWPARAM(2704, BN_CLICKED), LPARAM(GetDlgItem(dialog->window, 2704)));
    EXPECT_TRUE(probe->running());
    EXPECT_TRUE(IsWindow(dialog->window));
  }
  std::string copied;
  if (OpenClipboard(nullptr)) {
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
      if (const char* text = static_cast<const char*>(GlobalLock(data))) copied = text;
      GlobalUnlock(data);
    }
    CloseClipboard();
  }
  EXPECT_EQ(copied, report());
  test::pressButton(*dialog, L"Exit");
  EXPECT_TRUE(probe->wait(30000));
}

TEST_F(CrashProbe, FaultsThatMakeNoReport) {
  struct Case {
    const wchar_t* mode;
    DWORD code;
  } cases[] = {
      // The codes the filter leaves to the system.
      {L"breakpoint", 0x80000003},
      {L"raise-80000003", 0x80000003},
      {L"raise-80000004", 0x80000004},  // single step
      {L"raise-C0000025", 0xC0000025},  // non-continuable
      {L"raise-E06D7363", 0xE06D7363},  // a language exception nothing caught
      {L"nested", 0xC0000005},      // a fault while the report is written ends the process at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf16ToUtf8(fromWide(c.mode)));
    std::optional<test::RunningProcess> probe = start(c.mode);
    ASSERT_TRUE(probe);
    EXPECT_FALSE(test::waitForDialog(probe->id(), 30000, probe->handle()));
    ASSERT_TRUE(probe->wait(30000));
    EXPECT_EQ(probe->exitCode(), c.code);
    EXPECT_FALSE(fs::exists(folder_.path() / "Install.log"));
  }
}

TEST_F(CrashProbe, OutOfMemory) {
  // One request the heap cannot give, and one made when the heap has nothing left at all: the
  // report itself still gets written from the memory held back for it.
  for (const auto& [mode, size] : {std::pair{L"oom", "2147483632 (0x7FFFFFF0)"}, std::pair{L"oom-exhausted", "67108864 (0x04000000)"}}) {
    SCOPED_TRACE(utf16ToUtf8(fromWide(mode)));
    std::optional<test::RunningProcess> probe = start(mode);
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->wait(60000));
    EXPECT_EQ(probe->exitCode(), 1u);
    const std::string fatal = test::readText(folder_.path() / "fatal.txt");
    const std::string head = std::string("Out Of Memory.\r\nAdvice: Make sure the hard drive is not full.\r\n"
                                         "Requested size = ") + size + "\r\n\r\nStack contents:";
    ASSERT_EQ(fatal.substr(0, head.size()), head);
    const std::string words = fatal.substr(head.size());
    ASSERT_EQ(words.size(), 80u * 9u);
    for (std::size_t i = 0; i < 80; ++i) EXPECT_EQ(words[i * 9], i % 8 == 0 ? '\r' : ' ') << i;
    fs::remove(folder_.path() / "fatal.txt");
  }
  // A release callback that frees memory lets the allocation succeed; a later crash report says
  // that memory ran out before.
  std::optional<test::RunningProcess> probe = start(L"oom-released");
  ASSERT_TRUE(probe);
  std::optional<test::DialogSnapshot> dialog = test::waitForDialog(probe->id(), 60000, probe->handle());
  ASSERT_TRUE(dialog) << "no dialog; exit code " << probe->exitCode().value_or(STILL_ACTIVE) << "\n" << log();
  EXPECT_TRUE(fs::exists(folder_.path() / "allocated.txt"));
  EXPECT_NE(report().find("\r\nA previous out-of-memory condition occurred.\r\n"), std::string::npos) << report();
  test::pressButton(*dialog, L"Exit");
  EXPECT_TRUE(probe->wait(30000));
}

}  // namespace
}  // namespace rp
