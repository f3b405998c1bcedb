// End to end: firewall exceptions through the system's firewall objects (as far as Wine has
// them): the log lines, the "[Firewall]" section, and the connection failure's code.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/product_round_trip_win32.h"

namespace rp {
namespace {

class FirewallE2e : public test::ProductRoundTripTest {};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(FirewallE2e, ExceptionsAreLoggedAndTheAddedOnesRecorded) {
  prepareRoundTrip("RpE2eFirewall");
  project->json()["firewall"] =
      "47001;RpE2e Port;3;\r\n"
      "47002;RpE2e Kept Port;1;1\r\n"
      "app.exe;RpE2e App;0;\r\n"
      "missing.exe;;0;\r\n";
  project->file("app.exe", "program");
  ASSERT_TRUE(installProduct());
  const std::string installLog = log();
  const std::string records = data();

  if (contains(installLog, "Failed to connect to the firewall service: code ")) {
    // No firewall objects: the step ends at once and records nothing.
    std::printf("The system's firewall objects cannot be reached; only the failure line is checked.\n");
    EXPECT_FALSE(contains(records, "[Firewall]")) << records;
  } else {
    // What this system's firewall objects did, for the test output.
    for (size_t at = installLog.find("firewall"); at != std::string::npos; at = installLog.find("firewall", at + 1)) {
      const size_t start = installLog.rfind('\n', at) + 1;
      std::printf("%s\n", installLog.substr(start, installLog.find('\r', at) - start).c_str());
      at = installLog.find('\n', at);
      if (at == std::string::npos) break;
    }
    // Every port line logs one line per protocol, added or failed with a code.
    for (const char* line : {"TCP port 47001", "UDP port 47001", "TCP port 47002"}) {
      const std::string port = std::string(line).substr(9);
      EXPECT_TRUE(contains(installLog, std::string("Added firewall exception: ") + line + "\r\n") ||
                  contains(installLog, "Failed to open firewall port " + port + ", code "))
          << line << "\n" << installLog;
    }
    const std::string app = folder.string() + "\\app.exe";
    const bool appAdded = contains(installLog, "Added firewall exception: " + app + "\r\n");
    EXPECT_TRUE(appAdded || contains(installLog, "Failed to add firewall exception for \"" + app + "\", code ")) << installLog;
    EXPECT_TRUE(contains(installLog, "Failed to add firewall exception for \"" + folder.string() +
                                  "\\missing.exe\": file does not exist\r\n"))
        << installLog;
    // Recorded: the lines whose last operation worked, never the kept one or the missing file.
    EXPECT_EQ(contains(records, "\r\n47001;RpE2e Port;3;\r\n"), contains(installLog, "Added firewall exception: UDP port 47001\r\n"))
        << records;
    EXPECT_EQ(contains(records, "\r\napp.exe;RpE2e App;0;\r\n"), appAdded) << records;
    EXPECT_FALSE(contains(records, "47002;")) << records;
    EXPECT_FALSE(contains(records, "missing.exe")) << records;
  }
  EXPECT_EQ(uninstall(), 0u);
}

// A line of three fields is a damaged payload: the lines before it are applied, then the run ends
// with the corrupt-installer message (language string 13 with the code) and exit code 1.
TEST_F(FirewallE2e, LineWithoutFourFieldsEndsTheRunAsACorruptPayload) {
  prepareRoundTrip("RpE2eFirewallCorrupt");
  project->json()["languages"] =
      nlohmann::json::array({{{"name", "English"}, {"strings", {{"13", "Damaged setup, code %d"}}}}});
  project->json()["firewall"] = "47011;RpE2e First;1;1\r\n47012;RpE2e Three Fields;1\r\n";
  project->file("app.exe", "program");
  const test::BuiltInstaller setup = build();
  ASSERT_TRUE(setup.ok) << setup.error;
  const test::AnsweredRun r = test::runAnsweringDialogs(setup.path.wstring(), commandLine(setup, L"/a"), nullptr, 120000);
  ASSERT_TRUE(r.started && r.ended);
  EXPECT_EQ(r.exitCode, 1u);
  if (r.dialogs.empty() && contains(log(), "Failed to connect to the firewall service: code ")) {
    GTEST_SKIP() << "the system's firewall objects cannot be reached, so no line is read";
  }
  ASSERT_EQ(r.dialogs.size(), 1u);
  EXPECT_EQ(r.dialogs[0].text(), L"Damaged setup, code 90");
  EXPECT_EQ(r.dialogs[0].caption, L"Error");
  // The run ended there: no uninstaller, no uninstall entry.
  EXPECT_FALSE(std::filesystem::exists(uninstaller()));
  EXPECT_FALSE(test::keyExists(HKEY_LOCAL_MACHINE, key()));
}

}  // namespace
}  // namespace rp
