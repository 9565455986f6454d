#pragma once
// Assuming a role through the operator's MFA session: one MFA code buys a session (STS
// GetSessionToken) that is kept in the kernel keyring and signs the AssumeRole of every later run
// until it expires, for every role that trusts the same device.

#include <string>

#include "aws_access/mfa_policy.h"
#include "platform/aws/client_config.h"
#include "platform/aws/sts.h"
#include "platform/result.h"

namespace aws_access {

/// Assumes `role` (sent without SerialNumber and TokenCode) signed with a live kept session, or
/// with a new one got with an MFA code (mfa_code_for()) and the root profile's keys and then kept.
/// A kept session that AssumeRole refuses as expired or invalid (ExpiredToken,
/// InvalidClientTokenId) is dropped at once and replaced once; one the role denies is kept for the
/// roles that trust it. `base` gives the root profile's credentials, region, retries, time limits
/// and user agent. Returns false, after one [WARN] line, only when the keyring cannot be used or
/// the root credentials are temporary (STS gives no session for them): the caller then goes on as
/// without sessions. Fails on every other failure with the line that ends the run: "Unable to
/// assume role: ..." as AssumeRole failures always have.
/// `root_profile` is the profile as configured (empty: AWS_PROFILE, else "default") and `device`
/// the role's MFA device, not empty; `mfa` gives the code at hand and the session's length.
/// `session_used`, when given, receives the session that signed the AssumeRole, so that the role
/// can be assumed again during the run without a code.
platform::Result<bool> assume_role_with_mfa_session(
    const std::string& root_profile, const std::string& device, const MfaPolicy& mfa,
    const platform::aws::ClientConfig& base, const platform::aws::AssumeRoleInput& role,
    platform::aws::AssumeRoleOutput* out, platform::aws::Credentials* session_used = nullptr);

}  // namespace aws_access
