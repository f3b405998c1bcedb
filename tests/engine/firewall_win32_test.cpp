/*
 * Drives the firewall steps of install and uninstall against FakeFirewall, so the system's real
 * firewall is not changed. The fake hands out callbacks that note each request and fail for chosen
 * targets. Tests compare those requests with the run log and with the lines kept for uninstall.
 * The log and the uninstall records are shared by the process, so the fixture remembers where the
 * log stood and resets the records around each test.
 */
#include "engine/firewall_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/path_variables.h"
#include "core/text.h"
#include "engine/install_state.h"
#include "payload/configuration_record.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"

namespace rp {
namespace {

// A firewall that answers from a table and writes down what it was asked.
struct FakeFirewall {
  // Zero means connected; another value is the code that the step has to log.
  int connectResult = 0;
  std::set<std::string> failing;  // "tcp 8081", "udp 8082", "program X"
  std::vector<std::string> calls;

  // The callbacks capture this, so the fake must outlive the access object made from it.
  FirewallAccess access() {
    FirewallAccess a;
    a.connect = [this] { return connectResult; };
    a.openPort = [this](long port, int protocol, const std::u16string& name) {
      // 6 is the IP protocol number of TCP; any other value is written down as UDP. The key leaves
      // out the exception's name, so failing matches on protocol and port alone.
      const std::string key = std::string(protocol == 6 ? "tcp " : "udp ") + std::to_string(port);
      calls.push_back(key + " " + utf16ToUtf8(name));
      return failing.count(key) ? 13 : 0;
    };
    a.authorizeProgram = [this](const std::u16string& program, const std::u16string& name) {
      calls.push_back("program " + utf16ToUtf8(program) + " " + utf16ToUtf8(name));
      return failing.count("program " + utf16ToUtf8(program)) ? 12 : 0;
    };
    a.closePort = [this](long port, int protocol) {
      calls.push_back(std::string(protocol == 6 ? "close tcp " : "close udp ") + std::to_string(port));
    };
    a.removeProgram = [this](const std::u16string& program) { calls.push_back("remove " + utf16ToUtf8(program)); };
    a.disconnect = [this] { calls.push_back("disconnect"); };
    return a;
  }
};

class FirewallStep : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Tests run in parallel processes: each has a folder of its own.
    folder = fromWide(temp) + u"rp_firewall_" + latin1ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
    CreateDirectoryW(asWide(folder), nullptr);
    const std::u16string program = folder + u"\\app.exe";
    // An empty file is enough, since the step checks that a program exists before asking the
    // firewall to allow it.
    HANDLE h = CreateFileW(asWide(program), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
    installState().installFolder.wide = folder;
    pathVariableContext().installFolder = folder;
    // Serves as the exception's name when a line leaves its own name empty, as "8081;;3;" does.
    configurationRecord().DisplayName = u"Firewall Product";
    uninstallRecords().reset();
    // The run log keeps growing across tests, so newLog() returns just the text added after this
    // point.
    logStart = runLog().contents().size();
  }
  void TearDown() override {
    DeleteFileW(asWide(folder + u"\\app.exe"));
    RemoveDirectoryW(asWide(folder));
    uninstallRecords().reset();
  }
  std::string newLog() const { return runLog().contents().substr(logStart); }
  std::string folderNarrow() const { return utf16ToUtf8(folder); }

  std::u16string folder;
  size_t logStart = 0;
};

TEST_F(FirewallStep, PortsAndProgramsAreAddedLoggedAndRecordedByTheirLastOperation) {
  FakeFirewall firewall;
  // The two failures are mirror images. Port 8081 opens for TCP and then fails for UDP, so its
  // line is not recorded; port 8082 fails first and then succeeds, so it is.
  firewall.failing = {"udp 8081", "tcp 8082"};
  addFirewallExceptions(
      "8080;Web;3;\r\n"       // both protocols: two lines, recorded
      "8081;;3;\r\n"          // UDP fails last: not recorded
      "8082;;3;\n"            // TCP fails, UDP (the last) works: recorded
      "9090;Kept;1;1\r\n"     // kept on uninstall: not recorded
      "app.exe;App;0;\r\n"    // a program of the install folder
      "missing.exe;;0;\r\n"   // no such file: reported, nothing asked
      "80x;;1;\r\n"           // not all digits: a program path
      "0;Zero;1;\r\n"         // no port number
      "%InstallDir%\\app.exe;;0;",  // variables; the last line has no line end
      firewall.access());

  const std::string app = folderNarrow() + "\\app.exe";
  // Missing programs and port 0 leave no trace here because they are turned down before the
  // firewall is asked. The disconnect comes last.
  EXPECT_EQ(firewall.calls, (std::vector<std::string>{
                                "tcp 8080 Web", "udp 8080 Web", "tcp 8081 Firewall Product", "udp 8081 Firewall Product",
                                "tcp 8082 Firewall Product", "udp 8082 Firewall Product", "tcp 9090 Kept",
                                "program " + app + " App", "program " + app + " Firewall Product", "disconnect"}));
  EXPECT_EQ(newLog(),
            "Added firewall exception: TCP port 8080\r\n"
            "Added firewall exception: UDP port 8080\r\n"
            "Added firewall exception: TCP port 8081\r\n"
            "Failed to open firewall port 8081, code 13\r\n"
            "Failed to open firewall port 8082, code 13\r\n"
            "Added firewall exception: UDP port 8082\r\n"
            "Added firewall exception: TCP port 9090\r\n"
            "Added firewall exception: " + app + "\r\n"
            "Failed to add firewall exception for \"" + folderNarrow() + "\\missing.exe\": file does not exist\r\n"
            "Failed to add firewall exception for \"" + folderNarrow() + "\\80x\": file does not exist\r\n"
            "Failed to open firewall port 0, code 7\r\n"
            "Added firewall exception: " + app + "\r\n");
  // Lines keep their own endings, so 8082 ends in a bare line feed and the last line in nothing,
  // and %InstallDir% stays unexpanded.
  EXPECT_EQ(uninstallRecords().firewallText,
            "8080;Web;3;\r\n"
            "8082;;3;\n"
            "app.exe;App;0;\r\n"
            "%InstallDir%\\app.exe;;0;");  // copied as it stands
}

TEST_F(FirewallStep, NoConnectionIsLoggedWithItsCodeAndEndsTheStep) {
  FakeFirewall firewall;
  firewall.connectResult = 2;
  addFirewallExceptions("8080;Web;3;\r\n", firewall.access());
  EXPECT_EQ(newLog(), "Failed to connect to the firewall service: code 2\r\n");
  // The disconnect is called even though connecting failed, and no port is requested.
  EXPECT_EQ(firewall.calls, (std::vector<std::string>{"disconnect"}));
  EXPECT_EQ(uninstallRecords().firewallText, "");
}

TEST_F(FirewallStep, UninstallRemovesWhatTheRecordedLinesName) {
  FakeFirewall firewall;
  // The third field selects protocols: 3 closes TCP and then UDP, 2 just UDP. A relative program
  // is joined to the given folder, while a full path is used as it is. The malformed line and port
  // 0 are passed over without a request.
  removeFirewallExceptions({"8080;Web;3;", "53;Dns;2;", "app.exe;App;0;", "C:\\Tools\\t.exe;;0;", "bad;line", "0;No;1;"},
                           u"C:\\Product", firewall.access());
  EXPECT_EQ(firewall.calls, (std::vector<std::string>{"close tcp 8080", "close udp 8080", "close udp 53",
                                                      "remove C:\\Product\\app.exe", "remove C:\\Tools\\t.exe",
                                                      "disconnect"}));
  FakeFirewall unreachable;
  unreachable.connectResult = 2;
  removeFirewallExceptions({"8080;Web;3;"}, u"C:\\Product", unreachable.access());
  EXPECT_EQ(unreachable.calls, (std::vector<std::string>{"disconnect"}));
}

TEST_F(FirewallStep, EmptyTextDoesNotConnect) {
  FakeFirewall firewall;
  addFirewallExceptions("", firewall.access());
  // Not even a disconnect is noted, so the step ends before it touches the firewall.
  EXPECT_TRUE(firewall.calls.empty());
}

}  // namespace
}  // namespace rp
