#pragma once
// AWS Signature Version 4 over one request, written on libcrypto. The caller sets every header
// it sends (X-Amz-Date, X-Amz-Security-Token, X-Amz-Content-Sha256, ...) before signing; the
// signer adds nothing to the request but returns the Authorization value.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/aws/credentials.h"

namespace platform::aws {

using Pairs = std::vector<std::pair<std::string, std::string>>;

/// What the signature covers.
struct SigningInput {
  std::string method;          ///< "GET", "POST", "PUT"
  std::string host;            ///< the Host header: host, and ":port" when the URL names one
  std::string path;            ///< as sent, already encoded; "/" when empty
  Pairs query;                 ///< names and values before encoding, in any order
  Pairs headers;               ///< every header sent besides Host; Authorization and User-Agent
                               ///< are left out of the signature
  std::string payload_sha256;  ///< lower-case hex SHA-256 of the body
};

/// The intermediate texts and the header value, kept apart so tests can compare each step.
struct SigningResult {
  std::string canonical_request;
  std::string string_to_sign;
  std::string signed_headers;
  std::string authorization;
};

/// "YYYYMMDDTHHMMSSZ" in UTC, whatever TZ says.
std::string amz_date(std::chrono::system_clock::time_point when);

/// Percent-encoding of SigV4: letters, digits and "-_.~" stay, every other byte is "%XX" with
/// upper-case hex (a blank is "%20").
std::string uri_encode(std::string_view s);

/// The query as signed and as sent: each name and value encoded, pairs sorted by encoded name
/// then value, "name=value" joined by "&"; a parameter without value keeps its "=".
std::string canonical_query(const Pairs& query);

/// Signs `in` for `region` and `service` at `amz_date_value` ("20150830T123600Z").
SigningResult sign_v4(const SigningInput& in, const Credentials& creds, std::string_view region,
                      std::string_view service, std::string_view amz_date_value);

}  // namespace platform::aws
