#include <cstdlib>

#include "aws_access/account_check.h"
#include "aws_access/config_profile.h"
#include "aws_access/mfa_role.h"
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

/// The temporary credentials of `assume.role`, obtained with the profile's configuration; their
/// account checked against `expected_account` when it is set; *caller names the assumed role.
aws::Credentials assumed_role_credentials(const aws::ClientConfig& profile_config,
                                          const AccessRequest& request, CallerIdentity* caller) {
  const RoleToAssume& assume = *request.assume;
  log::info("Initializing STS Connection");
  aws::AssumeRoleInput params;
  params.role_arn = "arn:aws:iam::" + assume.account_id + ":role/" + assume.role;
  params.role_session_name = assume.account_id + "-" + assume.role;
  params.duration_seconds = 3600;
  aws::AssumeRoleOutput answer;
  const MfaPolicy& mfa = request.mfa;
  bool assumed = false;
  if (!mfa.device.empty() && mfa.session_hours > 0) {
    assumed = assume_role_with_mfa_session(request.profile, mfa.device, mfa, profile_config, params,
                                           &answer);
  }
  if (!assumed) {
    if (!mfa.device.empty() && !mfa.code.empty()) {
      params.serial_number = mfa.device;
      params.token_code = mfa.code;
    }
    aws::StsClient sts(profile_config);
    aws::Error err;
    if (!sts.assume_role(params, &answer, &err)) {
      log::plain("Unable to assume role: %v", {log::Error{err.text()}});
      log::end_run();
    }
  }
  // The assumed-role ARN names the account: no request of its own.
  const std::string& arn = answer.assumed_role_arn;
  if (request.expected_account) require_account(*request.expected_account, arn_account(arn));
  *caller = CallerIdentity{arn_account(arn), arn};
  return {answer.access_key_id, answer.secret_access_key, answer.session_token};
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

Session connect(const AccessRequest& request) {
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
  if (auto resolved = config_profile_credentials(
          request.profile, request.region, located ? &credentials_text : nullptr, request.mfa)) {
    profile_provider = aws::static_credentials_provider(std::move(*resolved));
  }
  aws::ClientConfig profile_config = client_config(profile_provider, request.region);

  // The values the children get are the ones the S3 client signs with.
  aws::Credentials creds;
  std::optional<CallerIdentity> caller;
  if (request.assume) {
    creds = assumed_role_credentials(profile_config, request, &caller.emplace());
  } else {
    aws::Error err;
    if (!profile_provider->retrieve(&creds, &err)) {
      log::fatal("Failed to get aws credentials for profile: %s with error: %s\n",
                 {request.profile, log::Error{err.text()}});
    }
    if (request.expected_account || request.caller_identity) {
      caller = check_caller_account(
          client_config(aws::static_credentials_provider(creds), request.region),
          request.expected_account);
    }
  }
  aws::ClientConfig session_config =
      client_config(aws::static_credentials_provider(creds), request.region);
  export_credentials(creds, request.region);
  log::info("Initializing S3 Connection");
  Session session(std::move(session_config));
  if (caller) session.set_caller(std::move(*caller));
  return session;
}

}  // namespace aws_access
