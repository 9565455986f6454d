/*
 * Turns a profile, and optionally a role, into an S3 client and a set of AWS environment variables
 * for child processes. Connect() clears the old variables, builds a provider for the profile and
 * then takes one of two paths: with STS it assumes the role and hands the answer to
 * assumeConnect(), otherwise it uses the profile's own credentials. Both paths export credentials
 * before they create the S3 client, and both return a handle that client_of() unwraps.
 */
#include "aws_helper/conn.h"

#include <cstdlib>

#include "platform/log.h"

namespace aws_helper {
namespace log = platform::log;
namespace aws = platform::aws;

AWSClient* client_of(const ClientHandle& handle) {
  // The pointer form of any_cast gives null instead of throwing when the handle is empty or holds
  // another type.
  const auto* client = std::any_cast<std::shared_ptr<AWSClient>>(&handle);
  return client == nullptr ? nullptr : client->get();
}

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

/// Names the credential values an AssumeRole answer lacks; empty when it has all three.
std::string missing_credentials(const aws::AssumeRoleOutput& sts) {
  // Names are joined in a fixed order: an answer without a key id and a token gives "AccessKeyId,
  // SessionToken".
  std::string missing;
  auto note = [&](const std::optional<std::string>& v, const char* name) {
    if (v) return;
    missing += missing.empty() ? "" : ", ";
    missing += name;
  };
  note(sts.access_key_id, "AccessKeyId");
  note(sts.secret_access_key, "SecretAccessKey");
  note(sts.session_token, "SessionToken");
  return missing;
}

/// Hands the credentials to every child process started later. The session token goes out under
/// both names that AWS tools read, and only when there is one.
void export_credentials(const aws::Credentials& creds, const std::string& region) {
  ::setenv("AWS_ACCESS_KEY_ID", creds.access_key_id.c_str(), 1);
  ::setenv("AWS_SECRET_ACCESS_KEY", creds.secret_access_key.c_str(), 1);
  // Without a token neither name is set, so this relies on Connect() having unset both; a token
  // left from the parent environment would otherwise be paired with the new keys.
  if (!creds.session_token.empty()) {
    ::setenv("AWS_SECURITY_TOKEN", creds.session_token.c_str(), 1);
    ::setenv("AWS_SESSION_TOKEN", creds.session_token.c_str(), 1);
  }
  ::setenv("AWS_DEFAULT_REGION", region.c_str(), 1);
}

}  // namespace

ClientHandle Config::Connect() const {
  auto client = std::make_shared<AWSClient>();
  // Must come before export_credentials(), which leaves the token variables alone when the new
  // credentials have no token.
  for (const char* name : {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SECURITY_TOKEN",
                           "AWS_SESSION_TOKEN", "AWS_DEFAULT_REGION"}) {
    ::unsetenv(name);
  }
  auto profile_creds = aws::shared_credentials_provider("", Profile);
  log::printf("[INFO] Using aws shared credentials profile: %s\n", {Profile});
  const aws::ClientConfig awsConfig = client_config(profile_creds, Region);

  if (Use_sts) {
    log::println({"[INFO] Initializing STS Connection"});
    client->stsconn = std::make_shared<aws::StsClient>(awsConfig);
    aws::AssumeRoleInput params;
    // Account 123456789012 and role deploy give "arn:aws:iam::123456789012:role/deploy" and the
    // session name "123456789012-deploy".
    params.role_arn = "arn:aws:iam::" + Account_id + ":role/" + Role;
    params.role_session_name = Account_id + "-" + Role;
    params.duration_seconds = 3600;
    if (Use_mfa) {
      params.serial_number = Mfa_device_id;
      params.token_code = Mfa_token;
    }
    aws::AssumeRoleOutput sts_resp;
    aws::Error err;
    if (!client->stsconn->assume_role(params, &sts_resp, &err)) {
      log::printf_and_stop("Unable to assume role: %v", {log::Error{err.text()}});
    }
    // Has to pass before the optionals are dereferenced below and in assumeConnect().
    const std::string missing = missing_credentials(sts_resp);
    if (!missing.empty()) {
      log::printf_and_stop(
          "Unable to assume role: %v",
          {log::Error{"MissingCredentials: the AssumeRole answer lacks " + missing}});
    }
    export_credentials(
        {*sts_resp.access_key_id, *sts_resp.secret_access_key, *sts_resp.session_token}, Region);
    // The returned handle refers to a new AWSClient without `stsconn`; the one built above is
    // released on return.
    return assumeConnect(sts_resp);
  }

  aws::Credentials creds;
  aws::Error err;
  // Fetched here for the child processes; the S3 client below takes its credentials from the same
  // provider through `awsConfig`.
  if (!profile_creds->retrieve(&creds, &err)) {
    log::printf_and_stop("[ERROR] Failed to get aws credentials for profile: %s with error: %s\n",
                         {Profile, log::Error{err.text()}});
  }
  export_credentials(creds, Region);
  log::println({"[INFO] Initializing S3 Connection"});
  client->S3conn = std::make_shared<aws::S3Client>(awsConfig);
  return ClientHandle(client);
}

// Precondition: `sts` holds all three credential values, since they are dereferenced unchecked.
// The S3 client signs with these fixed values, the same ones Connect() exported.
ClientHandle Config::assumeConnect(const aws::AssumeRoleOutput& sts) const {
  auto client = std::make_shared<AWSClient>();
  aws::Credentials temporary{*sts.access_key_id, *sts.secret_access_key, *sts.session_token};
  const aws::ClientConfig config =
      client_config(aws::static_credentials_provider(std::move(temporary)), Region);
  log::println({"[INFO] Initializing S3 Connection"});
  client->S3conn = std::make_shared<aws::S3Client>(config);
  return ClientHandle(client);
}

}  // namespace aws_helper
