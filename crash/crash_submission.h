#pragma once
// The crash-report submission: the four form fields and the HTTP form post that carries them.
#include <string>
#include <string_view>

namespace rp {

// Program-wide crash-reporting settings. The sender address and the endpoint are build
// configuration (RP_CRASH_SENDER, RP_CRASH_ENDPOINT); without a sender "Inform Us" is disabled,
// without an endpoint it sends nothing.
struct CrashReportSettings {
  std::string reportTo = "Ramparton";
  std::string senderAddress;
  std::string internalHeaderLine = "X-Tessaroth-Internal: 2";
  std::string endpoint;
};
CrashReportSettings& crashReportSettings();

struct CrashSubmission {
  std::string from, body, subject, headers;
};

// The fields for a report, the address the user gave (line breaks removed, so it cannot add mail
// header lines) and the comments (unchanged); `programName` is the executable's file name.
CrashSubmission crashSubmission(const CrashReportSettings& settings, std::string_view report, std::string_view email,
                                std::string_view comments, std::string_view programName);

// The extra header block with the multipart body of the four fields.
std::string crashSubmissionRequestBlock(const CrashSubmission& submission);

// Sends the submission as a POST to the endpoint; the HTTP result (ignored by the crash handler).
int sendCrashSubmission(const std::string& endpoint, const CrashSubmission& submission);

// A submission the user agreed to send, kept for the orderly exit: its SendCrashReport step
// (registered here) sends it after the notification worker has stopped and the firewall entry is
// gone. A later call replaces an earlier one.
void setPendingCrashSubmission(std::string endpoint, CrashSubmission submission);
// Sends the pending submission, if any, once, under the wait cursor; the answer is ignored.
void sendPendingCrashSubmission();

}  // namespace rp
