#pragma once
// One AWS operation on the wire: every attempt reads the credentials, is signed afresh with the
// current UTC time, sent on the client's connection and its answer read; retries per retry.h.

#include <chrono>
#include <functional>
#include <string>

#include "platform/aws/client_config.h"
#include "platform/aws/endpoints.h"
#include "platform/aws/error.h"
#include "platform/aws/http.h"
#include "platform/aws/sigv4.h"

namespace platform::aws {

/// The operation's own part of a request; the target gives host and path.
struct ServiceRequest {
  std::string method{};  ///< "GET", "POST" or "PUT"
  Pairs query{};
  Pairs headers{};  ///< e.g. Content-Type, Content-MD5
  std::string body{};
};

/// The wire form of one attempt: the request's headers plus X-Amz-Date, X-Amz-Security-Token
/// (when there is a token), X-Amz-Content-Sha256 (S3), Content-Length (a body, or any PUT), all
/// signed together with host; then Host and Authorization. `signing` receives the intermediate
/// texts when not null.
HttpRequest prepare_attempt(const Target& target, const ServiceRequest& request,
                            const Credentials& creds, std::chrono::system_clock::time_point now,
                            SigningResult* signing = nullptr);

/// "RequestError: send request failed\ncaused by: Method \"URL\": DESCRIPTION".
Error transport_error(const std::string& method, const std::string& url,
                      const std::string& description);

/// Reads the error value out of an answer with status 300 or more.
using AnswerError = std::function<Error(const HttpResponse&)>;

/// Sends `request` with up to config.max_retries retries (transport failures are retried, answers
/// as classify_answer() says), dated by config.clock, and returns the successful answer (status
/// below 300) in *answer. Credentials failures end it at once.
bool send_with_retries(Connection& connection, const ClientConfig& config, const Target& target,
                       const ServiceRequest& request, const AnswerError& answer_error,
                       HttpResponse* answer, Error* err);

}  // namespace platform::aws
