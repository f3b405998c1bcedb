#pragma once
// The wizard pages of the start-up sequence (language, greeting, password, licence, readme,
// destination ...). Pages take what they show and return what was chosen; the start-up sequence
// carries it into InstallState.
//
// Planned module: until it lands, no page is shown and askInstallationPassword returns false, so a protected installation never goes on without its password.

namespace rp {

// The password page: true when the configured installation password was entered.
bool askInstallationPassword();

}  // namespace rp
