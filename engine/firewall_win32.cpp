/*
 * Adds and removes port and program exceptions through the firewall's COM objects, kept behind a
 * FirewallAccess of plain functions so that the line handling makes no COM call itself. Installing
 * connects, applies the parsed lines one by one and disconnects; a line that succeeded and is not
 * marked keep goes to the uninstall records, and removal parses such lines again to undo them. The
 * functions from systemFirewall() share one SystemFirewall, whose profile is set by connect and
 * needed by the later calls. They run under the crash guard, and failures travel as
 * firewall_result numbers.
 */
#include "engine/firewall_win32.h"

#include <windows.h>
#include <netfw.h>
#include <oleauto.h>

#include <cstdio>
#include <memory>

#include "config/path_variables.h"
#include "core/path.h"
#include "core/crash_guard_win32.h"
#include "core/file.h"
#include "payload/installer_payload_win32.h"
#include "records/install_log.h"
#include "core/text.h"
#include "engine/install_state.h"
#include "payload/configuration_record.h"
#include "payload/corrupt_codes.h"
#include "records/uninstall_data.h"

namespace rp {
namespace {

using namespace firewall_result;

// Class and interface identifiers of the firewall objects.
const CLSID kManagerClass = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
const IID kManagerInterface = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
const CLSID kOpenPortClass = {0x0CA545C6, 0x37AD, 0x4A6C, {0xBF, 0x92, 0x9F, 0x76, 0x10, 0x06, 0x7E, 0xF5}};
const IID kOpenPortInterface = {0xE0483BA0, 0x47FF, 0x4D9C, {0xA6, 0xD6, 0x77, 0x41, 0xD0, 0xB1, 0x95, 0xF7}};
const CLSID kApplicationClass = {0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
const IID kApplicationInterface = {0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};

// Releases a COM interface when it goes out of scope.
template <typename Interface>
struct ComRef {
  Interface* p = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  // For passing as an out parameter: whatever was held is released first, so using the same object
  // twice does not leak the earlier interface.
  Interface** out() {
    reset();
    return &p;
  }
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  Interface* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Owns a length-counted system copy of the text, freed at the end of the scope. The COM calls take
// a BSTR, whose length is stored in front of the characters, so a plain wide pointer would not do.
struct Bstr {
  BSTR b;
  explicit Bstr(const std::u16string& text) : b(SysAllocStringLen(asWide(text), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(b); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

// One connection to the firewall manager's current profile.
class SystemFirewall {
 public:
  // Walks from manager to local policy to current profile, with a separate code for each step that
  // fails. Only the profile is kept; the other two are released on return. The apartment is
  // single-threaded, so the later calls belong on the thread that connected.
  int connect() {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE means COM was already initialised on this thread, but it still counts as an
    // initialisation and needs its own CoUninitialize. A failure, such as a thread already in
    // another apartment mode, must not be balanced, so the flag stays false and the connection is
    // tried anyway.
    comInitialised_ = init == S_OK || init == S_FALSE;
    ComRef<INetFwMgr> manager;
    if (FAILED(CoCreateInstance(kManagerClass, nullptr, CLSCTX_INPROC_SERVER, kManagerInterface, manager.outVoid())) ||
        !manager)
      return kNoManager;
    ComRef<INetFwPolicy> policy;
    if (FAILED(manager->get_LocalPolicy(policy.out())) || !policy) return kNoLocalPolicy;
    if (FAILED(policy->get_CurrentProfile(profile_.out())) || !profile_) return kNoProfile;
    return kSuccess;
  }

  int openPort(long number, int protocol, const std::u16string& name) {
    if (!profile_) return kNotConnected;
    if (number <= 0 || name.empty()) return kMissingArgument;
    ComRef<INetFwOpenPorts> ports;
    if (FAILED(profile_->get_GloballyOpenPorts(ports.out())) || !ports) return kNoOpenPorts;
    ComRef<INetFwOpenPort> existing;
    // A port already listed for this protocol is success: the existing entry keeps its name and
    // settings, and no second one is added.
    if (SUCCEEDED(ports->Item(number, static_cast<NET_FW_IP_PROTOCOL>(protocol), existing.out())) && existing)
      return kSuccess;
    ComRef<INetFwOpenPort> port;
    if (FAILED(CoCreateInstance(kOpenPortClass, nullptr, CLSCTX_INPROC_SERVER, kOpenPortInterface, port.outVoid())) ||
        !port)
      return kNoPortObject;
    // The new object is filled in completely before Add; until then nothing in the firewall has
    // changed, so an early return leaves no partial entry.
    if (FAILED(port->put_Port(number))) return kPortFailed;
    if (FAILED(port->put_Protocol(static_cast<NET_FW_IP_PROTOCOL>(protocol)))) return kProtocolFailed;
    Bstr text(name);
    if (FAILED(port->put_Name(text.b))) return kNameFailed;
    if (FAILED(ports->Add(port.p))) return kAddFailed;
    return kSuccess;
  }

  int authorizeProgram(const std::u16string& program, const std::u16string& name) {
    if (!profile_) return kNotConnected;
    if (program.empty() || name.empty()) return kMissingArgument;
    ComRef<INetFwAuthorizedApplications> applications;
    if (FAILED(profile_->get_AuthorizedApplications(applications.out())) || !applications) return kNoApplications;
    Bstr image(program);
    ComRef<INetFwAuthorizedApplication> existing;
    // Programs are looked up by image path, not by name, so an entry for the same file under
    // another name also counts as present.
    if (SUCCEEDED(applications->Item(image.b, existing.out())) && existing) return kSuccess;
    ComRef<INetFwAuthorizedApplication> application;
    if (FAILED(CoCreateInstance(kApplicationClass, nullptr, CLSCTX_INPROC_SERVER, kApplicationInterface,
                                application.outVoid())) ||
        !application)
      return kNoApplicationObject;
    if (FAILED(application->put_ProcessImageFileName(image.b))) return kImagePathFailed;
    Bstr text(name);
    if (FAILED(application->put_Name(text.b))) return kNameFailed;
    if (FAILED(applications->Add(application.p))) return kAddFailed;
    return kSuccess;
  }

  // Needs a connected profile and does nothing without one. The result of Remove is dropped, so a
  // port that is no longer listed is no error.
  void closePort(long number, int protocol) {
    ComRef<INetFwOpenPorts> ports;
    if (profile_ && SUCCEEDED(profile_->get_GloballyOpenPorts(ports.out())) && ports)
      ports->Remove(number, static_cast<NET_FW_IP_PROTOCOL>(protocol));
  }

  void removeProgram(const std::u16string& program) {
    ComRef<INetFwAuthorizedApplications> applications;
    if (!profile_ || FAILED(profile_->get_AuthorizedApplications(applications.out())) || !applications) return;
    Bstr image(program);
    applications->Remove(image.b);
  }

  void disconnect() {
    // The profile has to be released before CoUninitialize, because its object may not be used
    // once COM is closed. Clearing the flag afterwards makes a second call harmless.
    profile_.reset();
    if (comInitialised_) CoUninitialize();
    comInitialised_ = false;
  }

 private:
  // Empty until the last step of connect() succeeds; the other calls test it to tell whether there
  // is a connection.
  ComRef<INetFwProfile> profile_;
  bool comInitialised_ = false;
};

// The format must take a long first and may then take an int; a format with one placeholder simply
// ignores b. Text beyond 127 characters is cut off.
std::string formatted(const char* format, long a, int b = 0) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// The program of a line: variables expanded, a relative path taken from the install folder.
std::u16string programPath(const FirewallException& exception, const std::u16string& installFolder) {
  // Variables are expanded before the test, since a path that starts with one may turn out
  // absolute and must then not be joined to the install folder.
  std::u16string program = expandedPathVariables(fromNarrowPath(exception.program));
  if (!isAbsolutePath(program)) program = joinPath(installFolder, program);
  return program;
}

// Applies one line; true when its last operation succeeded.
bool applyLine(const FirewallException& exception, FirewallAccess& firewall) {
  std::u16string name = utf8ToUtf16(exception.name);
  if (name.empty()) name = configurationRecord().DisplayName;
  if (exception.isPort) {
    int result = kMissingArgument;
    auto open = [&](int protocol, const char* added) {
      // A port outside the range never reaches the firewall; it is logged as a failure with code
      // 7, like a missing argument.
      result = exception.portInRange ? firewall.openPort(exception.port, protocol, name) : kMissingArgument;
      if (result == kSuccess) logText(formatted(added, exception.port));
      else logText(formatted("Failed to open firewall port %ld, code %d\r\n", exception.port, result));
    };
    if (exception.protocols & kFirewallTcp) open(kFirewallProtocolTcp, "Added firewall exception: TCP port %ld\r\n");
    if (exception.protocols & kFirewallUdp) open(kFirewallProtocolUdp, "Added firewall exception: UDP port %ld\r\n");
    // With neither protocol set, nothing is opened or logged and the line counts as not applied.
    return exception.protocols != 0 && result == kSuccess;
  }
  const std::u16string program = programPath(exception, installState().installFolder.wide);
  // Checked before the firewall is asked, so a missing file or a folder gets its own message
  // without a code, and no exception is made for it.
  const DWORD attributes = GetFileAttributesW(asWide(program));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    logText(u"Failed to add firewall exception for \"" + program + u"\": file does not exist\r\n");
    return false;
  }
  const int result = firewall.authorizeProgram(program, name);
  if (result == kSuccess) {
    logText(u"Added firewall exception: " + program + u"\r\n");
    return true;
  }
  logText(u"Failed to add firewall exception for \"" + program + u"\", code " +
                       latin1ToUtf16(std::to_string(result)) + u"\r\n");
  return false;
}

// A firewall call under the crash guard: a fault inside the system's objects gives code 27.
int guardedCall(const char* name, const std::function<int()>& call) {
  // The result is returned only when the guard reports a normal end; after a fault, whatever the
  // call had produced is ignored.
  int result = kFailedInside;
  if (!runGuarded(name, [&] { result = call(); })) return kFailedInside;
  return result;
}

}  // namespace

FirewallAccess systemFirewall() {
  // The lambdas hold the connection by shared pointer, so copies of the FirewallAccess work on the
  // same profile and it lives until the last copy is gone.
  auto connection = std::make_shared<SystemFirewall>();
  FirewallAccess access;
  access.connect = [connection] { return guardedCall("firewall connection", [&] { return connection->connect(); }); };
  access.openPort = [connection](long port, int protocol, const std::u16string& name) {
    return guardedCall("firewall port", [&] { return connection->openPort(port, protocol, name); });
  };
  access.authorizeProgram = [connection](const std::u16string& program, const std::u16string& name) {
    return guardedCall("firewall program", [&] { return connection->authorizeProgram(program, name); });
  };
  access.closePort = [connection](long port, int protocol) {
    runGuarded("firewall port removal", [&] { connection->closePort(port, protocol); });
  };
  access.removeProgram = [connection](const std::u16string& program) {
    runGuarded("firewall program removal", [&] { connection->removeProgram(program); });
  };
  access.disconnect = [connection] { runGuarded("firewall disconnection", [&] { connection->disconnect(); }); };
  return access;
}

void addFirewallExceptions(const std::string& text, FirewallAccess firewall) {
  if (text.empty()) return;
  if (const int result = firewall.connect(); result != kSuccess) {
    logText(formatted("Failed to connect to the firewall service: code %ld\r\n", result));
    // Needed even though connecting failed: COM may have been initialised before the step that
    // went wrong.
    firewall.disconnect();
    return;
  }
  for (const FirewallLine& line : firewallLines(text)) {
    // Lines are checked one at a time, so those before a malformed one have already been applied
    // and recorded. The connection is closed before the corruption is reported.
    if (!line.wellFormed()) {
      firewall.disconnect();
      corruptInstaller(corrupt::kFirewallLine);
    }
    const FirewallException exception = firewallException(line);
    // The line is applied before keep is looked at: a kept exception is added too, but leaves no
    // record, so the uninstaller will not remove it.
    if (!applyLine(exception, firewall) || exception.keep) continue;
    // The line as it stands, with its own line end (a last line without one is copied without;
    // the next section begins on a line of its own).
    uninstallRecords().addFirewallLine(line.text);
  }
  firewall.disconnect();
}

// Mirrors the adding step with the same parser and path rules, so a relative program resolves to
// the path it was added under as long as installFolder is the same. Nothing is logged, and one bad
// entry does not stop the rest.
void removeFirewallExceptions(const std::vector<std::string>& lines, const std::u16string& installFolder,
                              FirewallAccess firewall) {
  if (lines.empty()) return;
  if (firewall.connect() != kSuccess) {
    firewall.disconnect();
    return;
  }
  for (const std::string& text : lines) {
    const std::vector<FirewallLine> parsed = firewallLines(text);
    // Each entry must hold exactly one well-formed line; anything else is skipped here, whereas
    // the install step treats a malformed line as a corrupt installer.
    if (parsed.size() != 1 || !parsed[0].wellFormed()) continue;
    const FirewallException exception = firewallException(parsed[0]);
    if (exception.isPort) {
      if (!exception.portInRange) continue;
      if (exception.protocols & kFirewallTcp) firewall.closePort(exception.port, kFirewallProtocolTcp);
      if (exception.protocols & kFirewallUdp) firewall.closePort(exception.port, kFirewallProtocolUdp);
    } else {
      firewall.removeProgram(programPath(exception, installFolder));
    }
  }
  firewall.disconnect();
}

// Runs the step on the real firewall. An empty text returns before connect, so COM is not touched
// when nothing is configured.
void addFirewallExceptions() {
  // A crash ends the step without a message; the exceptions added so far stay.
  runGuarded("firewall exceptions", [] { addFirewallExceptions(configurationRecord().firewallText, systemFirewall()); });
}


}  // namespace rp
