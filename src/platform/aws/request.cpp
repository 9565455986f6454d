/*
 * Builds, signs and sends a request, and leaves the repeat loop to with_retries. The lambda in
 * send_with_retries is a single attempt: it fetches credentials, has prepare_attempt sign the
 * headers with the current time, sends the result and sorts the outcome into success, final
 * failure or retryable failure. What it leaves in AttemptFailure is what with_retries reads to go
 * on or stop, so an early return without a retry hint ends the run.
 */
#include "platform/aws/request.h"

#include <exception>
#include <new>
#include <string_view>

#include "platform/aws/digest.h"
#include "platform/aws/retry.h"
#include "platform/text.h"

namespace platform::aws {
namespace {

/// "GET" -> "Get": the method as the transport's error texts write it.
std::string method_word(const std::string& method) {
  std::string out = method;
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

}  // namespace

HttpRequest prepare_attempt(const Target& target, const ServiceRequest& request,
                            const Credentials& creds, std::chrono::system_clock::time_point when,
                            SigningResult* signing) {
  // The same text goes into the X-Amz-Date header and into sign_v4; two clock reads could differ,
  // and the signature would not match.
  const std::string date = amz_date(when);
  SigningInput in;
  in.method = request.method;
  in.host = target.host;
  in.path = target.path;
  in.query = request.query;
  in.headers = request.headers;
  in.payload_sha256 = sha256_hex(request.body);
  in.headers.emplace_back("X-Amz-Date", date);
  if (!creds.session_token.empty())
    in.headers.emplace_back("X-Amz-Security-Token", creds.session_token);
  if (target.service == "s3") in.headers.emplace_back("X-Amz-Content-Sha256", in.payload_sha256);
  // An empty PUT still sends a Content-Length of 0; an empty GET or POST gets none here.
  if (!request.body.empty() || request.method == "PUT") {
    in.headers.emplace_back("Content-Length", std::to_string(request.body.size()));
  }
  // Headers to be signed must be in `in` by now; those added to `out` alone, such as
  // Authorization, are not part of that list.
  SigningResult signed_request = sign_v4(in, creds, target.signing_region, target.service, date);

  HttpRequest out;
  out.method = request.method;
  out.url = target.url(canonical_query(request.query));
  out.headers.emplace_back("Host", target.host);
  out.headers.insert(out.headers.end(), in.headers.begin(), in.headers.end());
  out.headers.emplace_back("Authorization", signed_request.authorization);
  out.body = request.body;
  // Moved last, since the Authorization header above is copied out of it.
  if (signing != nullptr) *signing = std::move(signed_request);
  return out;
}

Error transport_error(const std::string& method, const std::string& url,
                      const std::string& description) {
  return Error{.code = "RequestError",
               .message = "send request failed",
               .cause = method_word(method) + " " + text::quote(url) + ": " + description};
}

bool send_with_retries(Connection& connection, const ClientConfig& config, const Target& target,
                       const ServiceRequest& request, const AnswerError& answer_error,
                       HttpResponse* answer, Error* err) {
  if (config.credentials == nullptr) {
    *err = Error{.code = "NoCredentialProviders", .message = "no credentials are configured"};
    return false;
  }
  auto attempt = [&](AttemptFailure* failure) {
    Credentials creds;
    // Asked anew in each attempt, because with_retries may have called expire() on this provider
    // after the one before.
    if (!config.credentials->get(&creds, &failure->error)) return false;  // never retried
    HttpRequest wire;
    try {
      wire = prepare_attempt(target, request, creds,
                             config.clock ? config.clock() : std::chrono::system_clock::now());
    } catch (const std::bad_alloc&) {
      throw;  // out of memory is the run's to report, not a signing failure
    } catch (const std::exception&) {
      failure->error = Error{.code = "SigningError", .message = "failed to sign the request"};
      return false;
    }
    // The length 3 keeps the NUL in the searched set, which a plain C string would end before.
    for (const auto& [name, value] : wire.headers) {
      // A line break in a value (a token read from a file or an answer) would forge headers.
      if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        failure->error = transport_error(wire.method, wire.url,
                                         "invalid header field value for " + text::quote(name));
        return false;  // never retried: the next attempt would carry the same value
      }
    }
    std::string description;
    if (!connection.send(wire, answer, &description)) {
      failure->error = transport_error(wire.method, wire.url, description);
      failure->retry.retryable = true;
      return false;
    }
    // Redirects count as failures too: a 301 goes to answer_error, whose code must be known before
    // classify_answer can judge it.
    if (answer->status < 300) return true;
    failure->error = answer_error(*answer);
    failure->retry =
        classify_answer(answer->status, failure->error.code, answer->header("retry-after"));
    return false;
  };
  return with_retries(config, attempt, err);
}

}  // namespace platform::aws
