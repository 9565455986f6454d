#pragma once
// STS AssumeRole, GetSessionToken and GetCallerIdentity: their inputs and answers, the client that
// sends them, and the pieces tests look at (the parameter checks and the form bodies).

#include <chrono>
#include <map>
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
  std::optional<std::string> external_id{};    ///< sent only when set
};

/// The code of the error for a successful answer that lacks a value the caller needs: "the
/// AssumeRole answer lacks SessionToken", "the GetSessionToken answer lacks Expiration".
inline constexpr const char* kMissingCredentials = "MissingCredentials";

/// The temporary credentials of an AssumeRole answer: all three are there (the client refuses an
/// answer that lacks one).
struct AssumeRoleOutput {
  std::string access_key_id{};
  std::string secret_access_key{};
  std::string session_token{};
  std::string assumed_role_arn{};  ///< AssumedRoleUser/Arn; empty when the answer has none
  /// Credentials/Expiration, when the answer held an ISO 8601 UTC time there.
  std::optional<std::chrono::system_clock::time_point> expiration{};
};

struct GetSessionTokenInput {
  int duration_seconds = 43200;
  std::optional<std::string> serial_number{};  ///< sent only when set
  std::optional<std::string> token_code{};     ///< sent only when set
};

/// The temporary credentials of a GetSessionToken answer with their expiration: all four are
/// there (the client refuses an answer that lacks one, or whose expiration is no ISO 8601 UTC
/// time).
struct SessionTokenOutput {
  std::string access_key_id{};
  std::string secret_access_key{};
  std::string session_token{};
  std::chrono::system_clock::time_point expiration{};
};

/// Who signed a GetCallerIdentity request; a value is empty when the answer lacked it.
struct CallerIdentity {
  std::string account{};
  std::string arn{};
  std::string user_id{};
};

class Connection;
struct HttpResponse;  // the transport, http.h

/// Checks, signs and sends AssumeRole on one reused connection, with the configuration's retries.
class StsClient {
 public:
  explicit StsClient(ClientConfig config);
  ~StsClient();
  AwsResult<AssumeRoleOutput> assume_role(const AssumeRoleInput& input);
  AwsResult<SessionTokenOutput> get_session_token(const GetSessionTokenInput& input);
  AwsResult<CallerIdentity> get_caller_identity();

 private:
  /// Signs and sends one form body with the retries; the successful answer in *answer.
  bool send_form(std::string form, HttpResponse* answer, Error* err);

  ClientConfig config_;
  std::unique_ptr<Connection> connection_;
};

/// The checks made before signing, in this order: DurationSeconds at least 900, RoleArn at least
/// 20 bytes, RoleSessionName at least 2, SerialNumber at least 9, TokenCode at least 6 and
/// ExternalId at least 2 when sent. Fails with the InvalidParameter error when any fails.
AwsResult<> check_assume_role_input(const AssumeRoleInput& input);

/// The same checks for GetSessionToken, named GetSessionTokenInput.*: DurationSeconds at least
/// 900, SerialNumber at least 9 and TokenCode at least 6 when sent.
AwsResult<> check_session_token_input(const GetSessionTokenInput& input);

/// Form encoding: letters, digits and "-_.~" stay, a blank is "+", other bytes "%XX".
std::string form_encode(std::string_view s);

/// "NAME=VALUE&..." in the order of `fields`, both sides form-encoded.
std::string form_body(const std::map<std::string, std::string>& fields);

/// The form body: Action, DurationSeconds, ExternalId, RoleArn, RoleSessionName, SerialNumber and
/// TokenCode (the optional ones when sent), Version=2011-06-15; sorted by name.
std::string assume_role_form(const AssumeRoleInput& input);

/// The form bodies of GetSessionToken (Action, DurationSeconds, SerialNumber and TokenCode when
/// sent, Version) and of GetCallerIdentity (Action, Version).
std::string session_token_form(const GetSessionTokenInput& input);
std::string caller_identity_form();

/// "2026-01-02T03:04:05Z", optionally with a fraction of a second: the time it names.
std::optional<std::chrono::system_clock::time_point> parse_utc_timestamp(std::string_view text);

}  // namespace platform::aws
