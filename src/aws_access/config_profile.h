#pragma once
// Credentials of a profile that only the AWS config file holds (SSO, credential_process, a role
// chain, static keys there), for both profile lookups of a run.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "aws_access/mfa_policy.h"
#include "platform/aws/credentials.h"
#include "platform/result.h"

namespace aws_access {

/// When the shared credentials file has no section for `profile` (or does not exist) and the
/// config file has it with credentials, resolves them, logs the one line naming their source and
/// returns them; every AWS call is made in `region`. Returns nothing when the credentials file is
/// to be read as before: it has the section, cannot be read, or neither file has the profile.
/// Fails with the [ERROR] line that ends the run when the config profile cannot give credentials.
/// Only a failure while the chain runs (the MFA code of a role, its kept MFA session, an interrupt
/// while a credential helper runs) ends the run where it happens.
/// `credentials_text` is the shared credentials file as the run read it once (null when it cannot
/// be located); it is not read again here. A role that asks for MFA gets the code of `mfa`, else
/// one asked on the terminal; with sessions on, it is assumed through a kept MFA session of its
/// device, as the project's role is.
/// The credentials come with how to get them again during the run.
struct ConfigProfileCredentials {
  platform::aws::Credentials creds;
  /// Runs the profile's chain again from its source, its credential helper in the background in
  /// the environment of the run's start; never asks for anything and never ends the run. Empty
  /// when a role of the chain asks for MFA: a new code cannot be asked for during the run.
  std::function<platform::Result<platform::aws::Credentials>()> renew;
  /// An SSO source: when its cached token ends, after which the chain cannot be run again.
  std::optional<std::chrono::system_clock::time_point> token_end;
};

platform::Result<std::optional<ConfigProfileCredentials>> config_profile_credentials(
    const std::string& profile, const std::string& region,
    const platform::aws::CredentialsFileText* credentials_text, const MfaPolicy& mfa);

}  // namespace aws_access
