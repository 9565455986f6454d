#pragma once
// STS AssumeRole: its input and answer, the client that sends it, and the pieces tests look at
// (the parameter checks and the form body).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/aws/client_config.h"
#include "platform/aws/error.h"

namespace platform::aws {

struct AssumeRoleInput {
  std::string role_arn{};
  std::string role_session_name{};
  int duration_seconds = 3600;
  std::optional<std::string> serial_number{};  ///< sent only when set
  std::optional<std::string> token_code{};     ///< sent only when set
};

/// The temporary credentials of an AssumeRole answer; a value is absent when the answer lacked it.
struct AssumeRoleOutput {
  std::optional<std::string> access_key_id{};
  std::optional<std::string> secret_access_key{};
  std::optional<std::string> session_token{};
};

class Connection;  // the transport, http.h

/// Checks, signs and sends AssumeRole on one reused connection, with the configuration's retries.
class StsClient {
 public:
  explicit StsClient(ClientConfig config);
  ~StsClient();
  bool assume_role(const AssumeRoleInput& input, AssumeRoleOutput* out, Error* err);

 private:
  ClientConfig config_;
  std::unique_ptr<Connection> connection_;
};

/// The checks made before signing, in this order: DurationSeconds at least 900, RoleArn at least
/// 20 bytes, RoleSessionName at least 2, SerialNumber at least 9 and TokenCode at least 6 when
/// sent. False with the InvalidParameter error when any fails.
bool check_assume_role_input(const AssumeRoleInput& input, Error* err);

/// Form encoding: letters, digits and "-_.~" stay, a blank is "+", other bytes "%XX".
std::string form_encode(std::string_view s);

/// The form body: Action, DurationSeconds, RoleArn, RoleSessionName, SerialNumber and TokenCode
/// when sent, Version=2011-06-15; sorted by name.
std::string assume_role_form(const AssumeRoleInput& input);

}  // namespace platform::aws
