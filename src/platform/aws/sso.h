#pragma once
// IAM Identity Center (SSO) for a profile: the access token that a prior login left in the token
// cache, and the portal's GetRoleCredentials, which trades it for a role's credentials.

#include <chrono>
#include <memory>
#include <string>

#include "platform/aws/client_config.h"
#include "platform/aws/credentials.h"
#include "platform/aws/error.h"

namespace platform::aws {

/// HOME/.aws/sso/cache/ + the SHA-1 hex of `key` (an sso-session's name, or the start URL of a
/// profile without one) + ".json".
std::string sso_cache_file(const std::string& home, const std::string& key);

enum class SsoTokenRead {
  valid,       ///< *token holds an access token that has not expired
  missing,     ///< no cache file
  expired,     ///< its expiresAt lies at or before now
  unreadable,  ///< the file cannot be read, is no JSON object or lacks accessToken or expiresAt
};

/// Reads the cached access token from `file`. *problem says what was wrong (never the token).
SsoTokenRead read_sso_token(const std::string& file, std::chrono::system_clock::time_point now,
                            std::string* token, std::string* problem);

class Connection;  // the transport, http.h

/// GetRoleCredentials at https://portal.sso.REGION.amazonaws.com (AWS_ENDPOINT_URL_SSO, else
/// AWS_ENDPOINT_URL, replaces it), with the configuration's retries and time limits; the request
/// is authorised by the bearer token alone and not signed.
class SsoClient {
 public:
  explicit SsoClient(ClientConfig config);
  ~SsoClient();
  bool get_role_credentials(const std::string& access_token, const std::string& account_id,
                            const std::string& role_name, Credentials* out, Error* err);

 private:
  ClientConfig config_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform::aws
