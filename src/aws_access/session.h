#pragma once
// AWS access for one run: credentials from a shared-credentials profile, optionally a role assumed
// through STS, exported to the process environment for the child processes, and the S3 client.

#include <memory>
#include <optional>
#include <string>

#include "platform/aws/client_config.h"
#include "platform/aws/s3.h"

namespace aws_access {

/// The MFA device and the code from it that an AssumeRole call presents.
struct MfaCode {
  std::string device_id;  ///< serial number or ARN of the device
  std::string token;      ///< the code it shows
};

/// An MFA session kept between runs (mfa_session_hours): the device (MFA_DEVICE_ID), the code of
/// MFA_TOKEN when there is one, and how long a new session lasts.
struct MfaSessionUse {
  std::string device_id;
  std::string token;  ///< empty: asked for on the terminal when a new session is needed
  int hours = 0;      ///< 1 to 36
};

/// The role assumed through STS with the profile's credentials.
struct RoleToAssume {
  std::string account_id;
  std::string role;
  std::optional<MfaCode> mfa;
  /// Set: the role is assumed through the kept MFA session (mfa_role.h); `mfa` serves only when
  /// the keyring cannot be used.
  std::optional<MfaSessionUse> mfa_session;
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
  /// The settings' mfa_session_hours (0: off), for the roles of config-file profiles that ask for
  /// MFA; the role of the project keeps its own request in `assume`.
  int mfa_session_hours = 0;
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

 private:
  platform::aws::ClientConfig config_;
  std::optional<CallerIdentity> caller_;
  std::unique_ptr<platform::aws::S3Client> s3_;
};

/// Clears the AWS variables, obtains credentials (assuming the role when `request.assume` is set),
/// exports them to the process environment once for every child started later, and returns the
/// session. Ends the run on failure.
Session connect(const AccessRequest& request);

}  // namespace aws_access
