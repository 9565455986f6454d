#pragma once
// The answers of the per-run credential endpoint, in the container credentials protocol that the
// AWS SDKs read through AWS_CONTAINER_CREDENTIALS_FULL_URI and AWS_CONTAINER_AUTHORIZATION_TOKEN:
// a GET of the endpoint's path with the token as the Authorization header is answered with
// AccessKeyId, SecretAccessKey, Token and Expiration; every failure with the protocol's
// {"code", "message"}.

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "platform/aws/credentials.h"
#include "platform/http_server/loopback_server.h"

namespace aws_access {

/// Credentials as the endpoint serves them, with the Expiration it shows.
struct ServedCredentials {
  platform::aws::Credentials creds;
  std::chrono::system_clock::time_point expiration;
};

/// Why the endpoint has nothing good to serve: the protocol's error code and message.
struct EndpointFailure {
  std::string code;
  std::string message;
};

/// What the endpoint serves right now.
using EndpointContent = std::variant<ServedCredentials, EndpointFailure>;

/// The endpoint's two secrets: the path it answers on and the token a request must present.
struct EndpointSecret {
  std::string path;   ///< "/" and random characters
  std::string token;  ///< the whole Authorization header value
};

/// Answers one request: another path 404, no or a wrong token 401, another method than GET 405,
/// else 200 with the credentials, or 503 with the failure when `content` holds one or credentials
/// past their Expiration. The path and the token are compared in constant time.
platform::http_server::Response answer_credentials_request(
    const platform::http_server::Request& request, const EndpointSecret& secret,
    const EndpointContent& content, std::chrono::system_clock::time_point now);

/// True when `given` equals `expected`, in a time that depends on the length of `expected` only.
bool equal_in_constant_time(std::string_view given, std::string_view expected);

}  // namespace aws_access
