#pragma once
// The MFA policy of a run: resolved once by the driver and handed down whole, so that no layer
// below it reads the environment or the settings for it.

#include <string>

namespace aws_access {

/// What the run knows of MFA before it asks AWS for anything.
struct MfaPolicy {
  /// The device of the project's role (serial number or ARN); empty: that role goes without MFA.
  /// A role of a config-file profile names its own device (mfa_serial).
  std::string device{};
  /// The one-time code at hand; empty: asked for on the terminal when one is needed.
  std::string code{};
  /// How long a kept MFA session lasts, 1 to 36 hours; 0: no sessions are kept.
  int session_hours = 0;
};

}  // namespace aws_access
