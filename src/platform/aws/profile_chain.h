#pragma once
// How a profile of the shared config file gets its credentials, as the AWS CLI and SDKs resolve
// it: a role (role_arn with source_profile, recursively), an SSO role, a credential helper
// (credential_process) or static keys. Planning reads only the files; fetching runs the plan.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/aws/client_config.h"
#include "platform/aws/config_file.h"
#include "platform/aws/credentials.h"
#include "platform/aws/ini.h"
#include "platform/aws/sts.h"

namespace platform::aws {

/// The SSO settings of a profile, from its sso-session section or (legacy form) the profile.
struct SsoSettings {
  std::string session_name{};  ///< empty for the legacy form
  std::string start_url{};
  std::string region{};
  std::string account_id{};
  std::string role_name{};
};

/// Where the first credentials of a chain come from.
struct CredentialSource {
  enum class Kind { static_keys, process, sso };
  Kind kind = Kind::static_keys;
  std::string profile{};             ///< the profile that holds the source
  bool in_credentials_file = false;  ///< static keys read from the credentials file
  Credentials keys{};                ///< static_keys
  std::string command{};             ///< process: run through the shell
  SsoSettings sso{};                 ///< sso
};

/// One role assumed with the credentials before it.
struct RoleHop {
  std::string profile{};
  std::string role_arn{};
  std::optional<std::string> external_id{};
  std::optional<std::string> role_session_name{};
  std::optional<std::string> mfa_serial{};
  int duration_seconds = 3600;
};

struct ProfileChain {
  CredentialSource source{};
  std::vector<RoleHop> roles{};  ///< assumed in this order

  /// What the log says of the chain, without a secret: "credential_process", "sso-session corp,
  /// account 111111111111, role Deployer", or for roles the source and then each role in order.
  std::string description() const;
};

enum class ChainPlan {
  planned,         ///< *out holds the chain
  not_configured,  ///< the config file has no such profile, or one without any credentials
  invalid,         ///< the profile's settings cannot give credentials; *problem says why
};

/// Plans how `profile` of `config` gets its credentials. A source profile may also be a section of
/// the shared credentials file (`credentials`), whose keys then win over the config file's.
ChainPlan plan_profile_chain(const std::string& profile, const ConfigFile& config,
                             const IniFile& credentials, ProfileChain* out, std::string* problem);

/// What running a chain needs from its caller.
struct ChainServices {
  /// Region, time limits, retries and user agent of every call; STS calls go to this region.
  ClientConfig client{};
  /// The home directory that holds the SSO token cache.
  std::string home{};
  /// Runs a profile's credential helper and returns what it printed on its standard output.
  std::function<bool(const std::string& profile, const std::string& command, std::string* output,
                     std::string* problem)>
      run_process{};
  /// The MFA code for `serial_number` of a role in `profile`; may end the run.
  std::function<std::string(const std::string& profile, const std::string& serial_number)>
      mfa_code{};
  /// Assumes `role` of `profile`, which asks for MFA device `serial_number`, through a kept MFA
  /// session got with the `source` credentials instead of a fresh code: true with *answer when it
  /// did, false to ask mfa_code for a code as without it. Unset: always a code.
  std::function<bool(const std::string& profile, const std::string& serial_number,
                     const ClientConfig& source, const AssumeRoleInput& role,
                     AssumeRoleOutput* answer)>
      assume_with_mfa_session{};
  /// The session name of a role without role_session_name.
  std::string default_session_name{};
};

/// Runs the chain: the source's credentials, then each role in turn. False with *problem (which
/// names the profile and the cause, never a secret) on the first failure.
bool fetch_chain_credentials(const ProfileChain& chain, const ChainServices& services,
                             Credentials* out, std::string* problem);

}  // namespace platform::aws
