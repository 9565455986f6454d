#include "aws_access/mfa_role.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "aws_access/local_time.h"
#include "aws_access/mfa_code.h"
#include "aws_access/mfa_session.h"
#include "platform/aws/endpoints.h"
#include "platform/log.h"

namespace aws_access {
namespace log = platform::log;
namespace aws = platform::aws;
using std::chrono::system_clock;

namespace {

/// The line of a failure to assume the role (no level of its own, as the AssumeRole failures of
/// the project's role have).
tl::unexpected<platform::Error> assume_role_failed(const aws::Error& err) {
  return platform::fail(log::format("Unable to assume role: %v", {log::Error{err.text()}}));
}

/// The five values a session belongs to; the root profile's keys are those of `base`.
platform::Result<MfaSessionScope> scope_of(const std::string& root_profile,
                                           const std::string& device, const aws::ClientConfig& base,
                                           aws::Credentials* root) {
  MfaSessionScope scope;
  aws::AwsResult<std::string> credentials_file = aws::shared_credentials_file("");
  if (!credentials_file) return assume_role_failed(credentials_file.error());
  scope.credentials_file = std::move(*credentials_file);
  aws::Error err;
  scope.root_profile = aws::shared_credentials_profile(root_profile);
  if (base.credentials == nullptr || !base.credentials->get(root, &err)) {
    return assume_role_failed(err);
  }
  scope.access_key_id = root->access_key_id;
  scope.device = device;
  const aws::AwsResult<aws::Target> target = aws::sts_target(base.region);
  if (!target) return assume_role_failed(target.error());
  scope.sts_endpoint = target->url("");
  return scope;
}

aws::ClientConfig signed_with(const aws::ClientConfig& base, const aws::Credentials& creds,
                              bool renewable) {
  aws::ClientConfig config = base;
  config.credentials =
      std::make_shared<aws::CredentialsObject>(aws::static_credentials_provider(creds));
  config.renewable_credentials = renewable;
  return config;
}

/// A new session: an MFA code, GetSessionToken with the root keys, then kept in the keyring.
platform::Result<MfaSession> new_session(const std::string& device, const MfaPolicy& mfa,
                                         const aws::ClientConfig& base,
                                         const aws::Credentials& root,
                                         const MfaSessionScope& scope) {
  platform::Result<std::string> asked = mfa_code_for(device, mfa.code);
  if (!asked) return tl::unexpected(std::move(asked.error()));
  std::string& code = *asked;
  aws::GetSessionTokenInput input;
  input.duration_seconds = mfa.session_hours * 3600;
  input.serial_number = device;
  input.token_code = code;
  aws::StsClient sts(signed_with(base, root, true));
  aws::AwsResult<aws::SessionTokenOutput> got = sts.get_session_token(input);
  ::explicit_bzero(code.data(), code.size());
  if (!got) {
    return platform::fail(
        log::format("Unable to get MFA session: %v", {log::Error{got.error().text()}}));
  }
  const aws::SessionTokenOutput& answer = *got;
  // STS grants no more than it was asked for: a later expiration (a far-future one) is held to
  // that, so the key does not outlive the session.
  const system_clock::time_point now = system_clock::now();
  MfaSession session{{answer.access_key_id, answer.secret_access_key, answer.session_token},
                     std::min(answer.expiration, now + std::chrono::hours(mfa.session_hours))};
  keep_mfa_session(scope, session, now);
  return session;
}

/// The session's credentials with their end.
aws::Credentials session_credentials(const MfaSession& session) {
  aws::Credentials creds = session.credentials;
  creds.expiration = session.expiration;
  return creds;
}

/// The refusals that mean the session itself is no good any more. AccessDenied is not one: it is
/// the role's answer (a role that does not trust this user, or another device), and the session
/// still serves every role that does.
bool session_refused(const aws::Error& err) {
  return err.status.has_value() &&
         (err.code == "ExpiredToken" || err.code == "InvalidClientTokenId");
}

}  // namespace

platform::Result<bool> assume_role_with_mfa_session(const std::string& root_profile,
                                                    const std::string& device, const MfaPolicy& mfa,
                                                    const aws::ClientConfig& base,
                                                    const aws::AssumeRoleInput& role,
                                                    aws::AssumeRoleOutput* out,
                                                    aws::Credentials* session_used) {
  aws::Credentials root;
  platform::Result<MfaSessionScope> scoped = scope_of(root_profile, device, base, &root);
  if (!scoped) return tl::unexpected(std::move(scoped.error()));
  const MfaSessionScope scope = std::move(*scoped);
  if (!root.session_token.empty()) {
    // STS gives sessions only for an IAM user's long-term keys; temporary root credentials (an SSO
    // role, a credential helper's or a role chain's) would be refused, so the run goes on without.
    log::warn(
        "The credentials of profile %s are temporary, so no MFA session can be "
        "got with them: every run needs an MFA code.\n",
        {scope.root_profile});
    return false;
  }
  aws::AssumeRoleInput params = role;
  params.serial_number.reset();
  params.token_code.reset();

  MfaSession session;
  const MfaSessionLookup found = find_mfa_session(scope, system_clock::now(), &session);
  if (found == MfaSessionLookup::unavailable) return false;
  if (found == MfaSessionLookup::live) {
    log::info("Using the cached MFA session of %s, valid until %s.\n",
              {device, local_time(session.expiration)});
    aws::StsClient sts(signed_with(base, session.credentials, false));
    aws::AwsResult<aws::AssumeRoleOutput> assumed = sts.assume_role(params);
    if (assumed) {
      *out = std::move(*assumed);
      if (session_used != nullptr) *session_used = session_credentials(session);
      return true;
    }
    if (!session_refused(assumed.error())) return assume_role_failed(assumed.error());
    drop_mfa_session(scope);
    log::warn("AWS refused the cached MFA session of %s (%s); it was dropped.\n",
              {device, assumed.error().code});
  }
  platform::Result<MfaSession> got = new_session(device, mfa, base, root, scope);
  if (!got) return tl::unexpected(std::move(got.error()));
  session = std::move(*got);
  aws::StsClient sts(signed_with(base, session.credentials, false));
  aws::AwsResult<aws::AssumeRoleOutput> assumed = sts.assume_role(params);
  if (!assumed) return assume_role_failed(assumed.error());
  *out = std::move(*assumed);
  if (session_used != nullptr) *session_used = session_credentials(session);
  return true;
}

}  // namespace aws_access
