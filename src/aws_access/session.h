#pragma once
// AWS access for one run: credentials from a shared-credentials profile, optionally a role assumed
// through STS, exported to the process environment for the child processes, and the S3 client.

#include <memory>
#include <optional>
#include <string>

#include "aws_access/credential_endpoint.h"
#include "aws_access/mfa_policy.h"
#include "platform/aws/client_config.h"
#include "platform/aws/s3.h"
#include "platform/result.h"

namespace aws_access {

/// The role assumed through STS with the profile's credentials. With the MFA policy's device it is
/// assumed through a kept MFA session when sessions are on (mfa_role.h), else (and when the
/// keyring cannot be used) with the device and the code at hand, when there is one.
struct RoleToAssume {
  std::string account_id;
  std::string role;
};

/// What a run asks of AWS.
struct AccessRequest {
  std::string region;
  std::string profile;  ///< the shared-credentials profile
  std::optional<RoleToAssume> assume;
  /// Set (check-account): the account id the credentials must belong to, checked before the
  /// credentials are exported.
  std::optional<std::string> expected_account;
  /// Set (plan-guard): the session keeps the account and ARN the credentials belong to, from the
  /// AssumeRole answer or, on the profile path, from one GetCallerIdentity (the account check's).
  bool caller_identity = false;
  /// The run's MFA policy, for the project's role and for the roles of config-file profiles.
  MfaPolicy mfa{};
  /// The children get the credentials from the run's credential endpoint, renewed during the run,
  /// rather than in their environment: the session keeps them and how to renew them, and
  /// connect() exports nothing.
  bool renew_credentials = false;
};

/// Whom the run's credentials belong to.
struct CallerIdentity {
  std::string account_id;
  std::string arn;
};

/// The run's AWS session: the client configuration with the run's credentials and region, and the
/// S3 client built on it. Further clients of the run are built on client_config().
class Session {
 public:
  explicit Session(platform::aws::ClientConfig config);
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  platform::aws::S3Client& s3() const { return *s3_; }
  const platform::aws::ClientConfig& client_config() const { return config_; }
  /// Set when the request asked for it (AccessRequest::caller_identity) or the account was checked.
  const std::optional<CallerIdentity>& caller() const { return caller_; }
  void set_caller(CallerIdentity caller) { caller_ = std::move(caller); }
  /// The credentials for the run's credential endpoint; set when the request asked to renew them.
  const std::optional<RenewableCredentials>& renewable_credentials() const { return renewable_; }
  void set_renewable_credentials(RenewableCredentials renewable) {
    renewable_ = std::move(renewable);
  }

 private:
  platform::aws::ClientConfig config_;
  std::optional<CallerIdentity> caller_;
  std::unique_ptr<platform::aws::S3Client> s3_;
  std::optional<RenewableCredentials> renewable_;
};

/// Clears the AWS variables, obtains credentials (assuming the role when `request.assume` is set),
/// exports them to the process environment once for every child started later, and returns the
/// session; or the line that ends the run when they cannot be had.
platform::Result<Session> connect(const AccessRequest& request);

}  // namespace aws_access
