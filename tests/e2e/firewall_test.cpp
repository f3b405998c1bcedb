// End to end: firewall exceptions through the system's firewall objects (as far as Wine has
// them): the log lines, the "[Firewall]" section, and the connection failure's code.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/product_run_win32.h"

namespace rp {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FirewallE2e, ExceptionsAreLoggedAndTheAddedOnesRecorded) {
  test::ProductRun run("RpE2eFirewall");
  run.project->json()["firewall"] =
      "47001;RpE2e Port;3;\r\n"
      "47002;RpE2e Kept Port;1;1\r\n"
      "app.exe;RpE2e App;0;\r\n"
      "missing.exe;;0;\r\n";
  run.project->file("app.exe", "program");
  ASSERT_TRUE(run.install());
  const std::string log = run.installLog();
  const std::string data = run.uninstallData();

  if (contains(log, "Failed to connect to the firewall service: code ")) {
    // No firewall objects: the step ends at once and records nothing.
    std::printf("The system's firewall objects cannot be reached; only the failure line is checked.\n");
    EXPECT_FALSE(contains(data, "[Firewall]")) << data;
  } else {
    // What this system's firewall objects did, for the test output.
    for (size_t at = log.find("firewall"); at != std::string::npos; at = log.find("firewall", at + 1)) {
      const size_t start = log.rfind('\n', at) + 1;
      std::printf("%s\n", log.substr(start, log.find('\r', at) - start).c_str());
      at = log.find('\n', at);
      if (at == std::string::npos) break;
    }
    // Every port line logs one line per protocol, added or failed with a code.
    for (const char* line : {"TCP port 47001", "UDP port 47001", "TCP port 47002"}) {
      const std::string port = std::string(line).substr(9);
      EXPECT_TRUE(contains(log, std::string("Added firewall exception: ") + line + "\r\n") ||
                  contains(log, "Failed to open firewall port " + port + ", code "))
          << line << "\n" << log;
    }
    const std::string app = run.folder.string() + "\\app.exe";
    const bool appAdded = contains(log, "Added firewall exception: " + app + "\r\n");
    EXPECT_TRUE(appAdded || contains(log, "Failed to add firewall exception for \"" + app + "\", code ")) << log;
    EXPECT_TRUE(contains(log, "Failed to add firewall exception for \"" + run.folder.string() +
                                  "\\missing.exe\": file does not exist\r\n"))
        << log;
    // Recorded: the lines whose last operation worked, never the kept one or the missing file.
    EXPECT_EQ(contains(data, "\r\n47001;RpE2e Port;3;\r\n"), contains(log, "Added firewall exception: UDP port 47001\r\n"))
        << data;
    EXPECT_EQ(contains(data, "\r\napp.exe;RpE2e App;0;\r\n"), appAdded) << data;
    EXPECT_FALSE(contains(data, "47002;")) << data;
    EXPECT_FALSE(contains(data, "missing.exe")) << data;
  }
  EXPECT_EQ(run.uninstall(), 0u);
}

}  // namespace
}  // namespace rp
