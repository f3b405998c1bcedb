/*
 * Shapes a crash report and the user's input into four form fields and posts them to an endpoint.
 * Sending can be put off: setPendingCrashSubmission keeps one job in process-wide state and
 * registers sendPendingCrashSubmission as an exit step, which takes the job out and sends it.
 */
#include "crash/crash_submission.h"

#include <windows.h>

#include <optional>
#include <utility>

#include "core/exit.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/http_result.h"

#ifndef RP_CRASH_SENDER
// Both values can be defined by the build; these defaults apply only when it does not.
#define RP_CRASH_SENDER ""
#endif
#ifndef RP_CRASH_ENDPOINT
#define RP_CRASH_ENDPOINT ""
#endif

namespace rp {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Line breaks are dropped, not replaced by spaces, and the ends are trimmed afterwards, so a value
// of only blanks and breaks becomes empty and counts as no address.
std::string oneLine(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return std::string(trim(out));
}

struct PendingSubmission {
  std::string endpoint;
  CrashSubmission submission;
};
std::optional<PendingSubmission>& pending() {
  static std::optional<PendingSubmission> submission;
  return submission;
}

}  // namespace

CrashReportSettings& crashReportSettings() {
  static CrashReportSettings settings = [] {
    CrashReportSettings s;
    s.senderAddress = RP_CRASH_SENDER;
    s.endpoint = RP_CRASH_ENDPOINT;
    return s;
  }();
  return settings;
}

CrashSubmission crashSubmission(const CrashReportSettings& settings, std::string_view report, std::string_view email,
                                std::string_view comments, std::string_view programName) {
  CrashSubmission s;
  const std::string address = oneLine(email);
  s.from = settings.senderAddress;
  s.subject = "Exception - Installer 38.0: " + std::string(programName);
  // Each header line ends with its own line break, so the parts can be joined in any combination.
  // A blank setting adds nothing, not even an empty line.
  if (!trim(settings.internalHeaderLine).empty()) s.headers = settings.internalHeaderLine + "\r\n";
  if (!address.empty()) s.headers += "X-Exception-Email: " + address + "\r\nReply-To: " + address + "\r\n";
  s.body = std::string(report);
  if (!address.empty()) s.body += "\r\nEmail: " + address + "\r\n";
  if (!comments.empty()) s.body += "\r\nComments:\r\n" + std::string(comments);
  return s;
}

std::string crashSubmissionRequestBlock(const CrashSubmission& submission) {
  http::FormData form;
  form.add("from", submission.from);
  form.add("body", submission.body);
  form.add("subject", submission.subject);
  form.add("headers", submission.headers);
  return form.headerBlockWithBody();
}

int sendCrashSubmission(const std::string& endpoint, const CrashSubmission& submission) {
  http::Client client;
  return client.request(endpoint, http::kPost, nullptr, crashSubmissionRequestBlock(submission));
}

void setPendingCrashSubmission(std::string endpoint, CrashSubmission submission) {
  // The job is stored before the exit step that reads it is registered.
  pending() = PendingSubmission{std::move(endpoint), std::move(submission)};
  setExitHook(ExitStep::SendCrashReport, sendPendingCrashSubmission);
}

void sendPendingCrashSubmission() {
  std::optional<PendingSubmission> job = std::move(pending());
  // Moving from an optional leaves it engaged with an emptied value, so it needs the reset. With
  // the slot cleared before sending, a second call finds nothing to send.
  pending().reset();
  if (!job || job->endpoint.empty()) return;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  sendCrashSubmission(job->endpoint, job->submission);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace rp
