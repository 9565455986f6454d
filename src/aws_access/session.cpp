#include <cstdlib>

#include "aws_access/account_check.h"
#include "aws_access/config_profile.h"
#include "aws_access/local_time.h"
#include "aws_access/mfa_role.h"
#include "aws_access/renewal_timing.h"
#include "aws_access/session.h"
#include "platform/aws/sts.h"
#include "platform/log.h"

namespace aws_access {
namespace log = platform::log;
namespace aws = platform::aws;

Session::Session(aws::ClientConfig config)
    : config_(std::move(config)), s3_(std::make_unique<aws::S3Client>(config_)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

namespace {

aws::ClientConfig client_config(std::shared_ptr<aws::CredentialsProvider> provider,
                                const std::string& region) {
  aws::ClientConfig config;
  config.credentials = std::make_shared<aws::CredentialsObject>(std::move(provider));
  config.region = region;
  config.max_retries = 3;
  config.user_agent = "kavrel";
  return config;
}

/// Assumes the role of `params` again with `signing`, for a renewal: never ends the run.
std::function<platform::Result<aws::Credentials>()> role_renewal(aws::ClientConfig signing,
                                                                 aws::AssumeRoleInput params) {
  return [signing = std::move(signing),
          params = std::move(params)]() -> platform::Result<aws::Credentials> {
    aws::StsClient sts(signing);
    aws::AwsResult<aws::AssumeRoleOutput> answer = sts.assume_role(params);
    if (!answer) return platform::fail(answer.error().text());
    return aws::Credentials{answer->access_key_id, answer->secret_access_key, answer->session_token,
                            answer->expiration};
  };
}

/// The temporary credentials of `assume.role`, obtained with the profile's configuration; their
/// account checked against `expected_account` when it is set; *caller names the assumed role.
/// With `renew`, also how to assume the role again during the run: with the root profile's keys,
/// or the kept MFA session that signed it; none when only an MFA code could (one [WARN] line then
/// says so).
platform::Result<aws::Credentials> assumed_role_credentials(
    const aws::ClientConfig& profile_config, const AccessRequest& request, CallerIdentity* caller,
    std::function<platform::Result<aws::Credentials>()>* renew = nullptr) {
  const RoleToAssume& assume = *request.assume;
  log::info("Initializing STS Connection");
  aws::AssumeRoleInput params;
  params.role_arn = "arn:aws:iam::" + assume.account_id + ":role/" + assume.role;
  params.role_session_name = assume.account_id + "-" + assume.role;
  params.duration_seconds = 3600;
  aws::AssumeRoleOutput answer;
  const MfaPolicy& mfa = request.mfa;
  bool assumed = false;
  std::optional<aws::Credentials> mfa_session;
  if (!mfa.device.empty() && mfa.session_hours > 0) {
    aws::Credentials used;
    platform::Result<bool> with_session = assume_role_with_mfa_session(
        request.profile, mfa.device, mfa, profile_config, params, &answer, &used);
    if (!with_session) return tl::unexpected(std::move(with_session.error()));
    assumed = *with_session;
    if (assumed) mfa_session = std::move(used);
  }
  if (!assumed) {
    if (!mfa.device.empty() && !mfa.code.empty()) {
      params.serial_number = mfa.device;
      params.token_code = mfa.code;
    }
    aws::StsClient sts(profile_config);
    aws::AwsResult<aws::AssumeRoleOutput> assumed_role = sts.assume_role(params);
    if (!assumed_role) {
      return platform::fail(
          log::format("Unable to assume role: %v", {log::Error{assumed_role.error().text()}}));
    }
    answer = std::move(*assumed_role);
  }
  // The assumed-role ARN names the account: no request of its own.
  const std::string& arn = answer.assumed_role_arn;
  if (request.expected_account) {
    platform::Result<> matched = require_account(*request.expected_account, arn_account(arn));
    if (!matched) return tl::unexpected(std::move(matched.error()));
  }
  *caller = CallerIdentity{arn_account(arn), arn};
  aws::Credentials creds{answer.access_key_id, answer.secret_access_key, answer.session_token,
                         answer.expiration};
  if (renew != nullptr) {
    params.serial_number.reset();
    params.token_code.reset();
    if (mfa_session) {
      aws::ClientConfig signing = profile_config;
      signing.credentials = std::make_shared<aws::CredentialsObject>(
          aws::static_credentials_provider(std::move(*mfa_session)));
      signing.renewable_credentials = false;
      *renew = role_renewal(std::move(signing), std::move(params));
    } else if (!mfa.device.empty() && !mfa.code.empty()) {
      log::warn(
          "The role's credentials end at %s and cannot be renewed during the run: that "
          "needs a new MFA code. Set mfa_session_hours (-c) to let them be renewed from a kept "
          "MFA session.\n",
          {creds.expiration ? local_time(*creds.expiration) : std::string("an unknown time")});
    } else {
      *renew = role_renewal(profile_config, std::move(params));
    }
  }
  return creds;
}

/// Says up front when the SSO token behind the credentials ends before they are due to be renewed:
/// the run can then go on only until they end.
void note_token_end(const AccessRequest& request,
                    const std::optional<std::chrono::system_clock::time_point>& token_end,
                    const aws::Credentials& creds) {
  if (!token_end || !creds.expiration) return;
  if (*token_end > renewal_time(std::chrono::system_clock::now(), *creds.expiration)) return;
  log::warn(
      "The SSO token of profile %s ends at %s, before the credentials are renewed: the run can go "
      "on only until they end at %s. Log in again (aws sso login) before a long run.\n",
      {request.profile, local_time(*token_end), local_time(*creds.expiration)});
}

/// Hands the credentials to every child process started later. The session token goes out under
/// both names that AWS tools read, and only when there is one.
void export_credentials(const aws::Credentials& creds, const std::string& region) {
  ::setenv("AWS_ACCESS_KEY_ID", creds.access_key_id.c_str(), 1);
  ::setenv("AWS_SECRET_ACCESS_KEY", creds.secret_access_key.c_str(), 1);
  if (!creds.session_token.empty()) {
    ::setenv("AWS_SECURITY_TOKEN", creds.session_token.c_str(), 1);
    ::setenv("AWS_SESSION_TOKEN", creds.session_token.c_str(), 1);
  }
  ::setenv("AWS_DEFAULT_REGION", region.c_str(), 1);
}

}  // namespace

platform::Result<Session> connect(const AccessRequest& request) {
  for (const char* name : {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SECURITY_TOKEN",
                           "AWS_SESSION_TOKEN", "AWS_DEFAULT_REGION"}) {
    ::unsetenv(name);
  }
  // The credentials file is read once for the run: the config-profile lookup and the profile's
  // own credentials both come from that text, so a pipe from a secret manager serves both.
  aws::CredentialsFileText credentials_text;
  aws::Error unlocated;
  const bool located = aws::read_shared_credentials_file("", &credentials_text, &unlocated);
  auto profile_provider = located
                              ? aws::shared_credentials_provider(credentials_text, request.profile)
                              : aws::shared_credentials_provider("", request.profile);
  log::info("Using aws shared credentials profile: %s\n", {request.profile});
  RenewableCredentials renewable;
  std::optional<std::chrono::system_clock::time_point> token_end;
  platform::Result<std::optional<ConfigProfileCredentials>> from_config =
      config_profile_credentials(request.profile, request.region,
                                 located ? &credentials_text : nullptr, request.mfa);
  if (!from_config) return tl::unexpected(std::move(from_config.error()));
  if (std::optional<ConfigProfileCredentials>& resolved = *from_config) {
    profile_provider = aws::static_credentials_provider(std::move(resolved->creds));
    if (!request.assume) renewable.renew = std::move(resolved->renew);
    if (!request.assume) token_end = resolved->token_end;
  }
  aws::ClientConfig profile_config = client_config(profile_provider, request.region);

  // The values the children get are the ones the S3 client signs with.
  aws::Credentials creds;
  std::optional<CallerIdentity> caller;
  if (request.assume) {
    platform::Result<aws::Credentials> assumed =
        assumed_role_credentials(profile_config, request, &caller.emplace(),
                                 request.renew_credentials ? &renewable.renew : nullptr);
    if (!assumed) return tl::unexpected(std::move(assumed.error()));
    creds = std::move(*assumed);
  } else {
    aws::Error err;
    if (!profile_provider->retrieve(&creds, &err)) {
      return platform::fail(
          log::format("[ERROR] Failed to get aws credentials for profile: %s with error: %s\n",
                      {request.profile, log::Error{err.text()}}));
    }
    if (request.expected_account || request.caller_identity) {
      platform::Result<CallerIdentity> checked = check_caller_account(
          client_config(aws::static_credentials_provider(creds), request.region),
          request.expected_account);
      if (!checked) return tl::unexpected(std::move(checked.error()));
      caller = std::move(*checked);
    }
  }
  aws::ClientConfig session_config =
      client_config(aws::static_credentials_provider(creds), request.region);
  if (!request.renew_credentials) export_credentials(creds, request.region);
  log::info("Initializing S3 Connection");
  Session session(std::move(session_config));
  if (caller) session.set_caller(std::move(*caller));
  if (request.renew_credentials) {
    if (!request.assume && !renewable.renew && creds.expiration) {
      // Only a config profile's role chain whose role asks for MFA leaves temporary credentials
      // without a way to renew them.
      log::warn(
          "The credentials of profile %s end at %s and cannot be renewed during the run: a role "
          "of the profile asks for an MFA code.\n",
          {request.profile, local_time(*creds.expiration)});
    }
    note_token_end(request, token_end, creds);
    renewable.current = std::move(creds);
    session.set_renewable_credentials(std::move(renewable));
  }
  return session;
}

}  // namespace aws_access
