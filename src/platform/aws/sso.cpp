/*
 * Turns a cached SSO login into short-lived credentials of a role. A caller derives the cache
 * file's path, reads the access token from it and, if the token is still valid, gives it to the
 * client, which asks the SSO portal for the role's credentials. The token itself authorises that
 * request, so it carries no SigV4 signature and goes through with_retries directly. Nothing here
 * renews a token or writes the cache.
 */
#include "platform/aws/sso.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/aws/digest.h"
#include "platform/aws/endpoints.h"
#include "platform/aws/http.h"
#include "platform/aws/iso_time.h"
#include "platform/aws/request.h"
#include "platform/aws/retry.h"
#include "platform/aws/sigv4.h"
#include "platform/fs.h"
#include "platform/json.h"

namespace platform::aws {
namespace {

/// The error of a failed portal answer (its REST-JSON form): the code from X-Amzn-ErrorType or
/// the body's "__type", up to the first ":" or "#"; the message from "message" or "Message".
Error portal_error(const HttpResponse& answer) {
  Error err;
  err.status = answer.status;
  err.request_id = answer.header("x-amzn-requestid");
  std::string code = answer.header("x-amzn-errortype");
  const Result<json::Value> parsed = json::parse(answer.body);
  // A body that is not JSON, such as a proxy's HTML page, becomes a default value, so the status,
  // request ID and header code still reach the error.
  const json::Value body = parsed.value_or(json::Value());
  if (parsed && body.is_object()) {
    // The header wins; "__type" is consulted only when the header gave no code.
    if (code.empty()) {
      if (const std::string* type = body.string_member("__type")) code = *type;
    }
    for (const char* name : {"message", "Message"}) {
      // The first name that holds a string ends the search even if that string is empty; the
      // default text below then fills the gap.
      if (const std::string* message = body.string_member(name)) {
        err.message = *message;
        break;
      }
    }
  }
  // The prefix up to the last "#" goes first, then everything from the first ":" on:
  // "ns#UnauthorizedException:extra" becomes "UnauthorizedException:extra" and then
  // "UnauthorizedException". A code without either mark stays whole.
  if (const std::size_t hash = code.rfind('#'); hash != std::string::npos) code.erase(0, hash + 1);
  code = code.substr(0, code.find(':'));
  err.code = code.empty() ? "UnknownError" : code;
  if (err.message.empty()) err.message = "the SSO portal refused the request";
  return err;
}

// Requires all three credential values to be non-empty and writes *out only once they are, so a
// failure leaves the caller's credentials untouched. The problem text says what is lacking without
// quoting the answer's values.
bool credentials_of_answer(const std::string& body, Credentials* out, std::string* problem) {
  Result<json::Value> parsed = json::parse(body);
  if (!parsed) {
    *problem = std::move(parsed.error().text);
    return false;
  }
  const json::Value doc = std::move(*parsed);
  const json::Value* role = doc.member("roleCredentials");
  if (role == nullptr || !role->is_object()) {
    *problem = "the answer lacks roleCredentials";
    return false;
  }
  const std::string* key_id = role->string_member("accessKeyId");
  const std::string* secret = role->string_member("secretAccessKey");
  const std::string* token = role->string_member("sessionToken");
  if (key_id == nullptr || key_id->empty() || secret == nullptr || secret->empty() ||
      token == nullptr || token->empty()) {
    *problem = "the answer lacks a credential value";
    return false;
  }
  *out = Credentials{*key_id, *secret, *token};
  // The portal gives the end as milliseconds since the epoch.
  if (const json::Value* ms = role->member("expiration");
      ms != nullptr && ms->kind == json::Value::Kind::number) {
    char* end = nullptr;
    const long long value = std::strtoll(ms->text.c_str(), &end, 10);
    // Accepts only a positive whole number that uses up the entire text: "1700000000000" is
    // 1700000000 seconds after the epoch, while "1.7e12" stops at the point and is ignored. The
    // credentials are still returned then, just without an expiration from the answer.
    if (end != nullptr && *end == '\0' && value > 0) {
      out->expiration = std::chrono::system_clock::time_point(std::chrono::milliseconds(value));
    }
  }
  return true;
}

}  // namespace

// Hashing gives a fixed-length name of hex digits, so a key such as a URL with slashes still makes
// a single file name. The key must match byte for byte what the login used, or another file is
// looked up.
std::string sso_cache_file(const std::string& home, const std::string& key) {
  return fs::clean_path(home + "/.aws/sso/cache/" + sha1_hex(key) + ".json");
}

SsoTokenRead read_sso_token(const std::string& file, std::chrono::system_clock::time_point now,
                            std::string* token, std::string* problem) {
  struct stat st;
  // Only ENOENT counts as missing. Other stat failures, such as a directory without search
  // permission, go on to read_file, whose error then explains them as unreadable.
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) {
    *problem = "no SSO token is cached in " + file;
    return SsoTokenRead::missing;
  }
  Result<std::string> read = fs::read_file(file);
  if (!read) {
    *problem = std::move(read.error().text);
    return SsoTokenRead::unreadable;
  }
  const std::string content = std::move(*read);
  Result<json::Value> parsed = json::parse(content);
  // Valid JSON of another kind, such as an array, fails here too, but without a parse error to
  // append.
  if (!parsed || !parsed->is_object()) {
    *problem = "the token cache " + file + " is not a JSON object" +
               (parsed ? std::string() : " (" + parsed.error().text + ")");
    return SsoTokenRead::unreadable;
  }
  const json::Value doc = std::move(*parsed);
  const std::string* access_token = doc.string_member("accessToken");
  const std::string* expires_at = doc.string_member("expiresAt");
  if (access_token == nullptr || access_token->empty() || expires_at == nullptr) {
    *problem = "the token cache " + file + " lacks accessToken or expiresAt";
    return SsoTokenRead::unreadable;
  }
  const auto expiry = parse_iso8601(*expires_at);
  if (!expiry) {
    *problem = "the expiresAt of the token cache " + file + " is not an ISO 8601 time";
    return SsoTokenRead::unreadable;
  }
  // The end itself counts as expired: a token that ends exactly at `now` is refused. *token is
  // written only past this point, so it is unchanged for every result but valid.
  if (*expiry <= now) {
    *problem = "the SSO token expired at " + format_iso8601(*expiry);
    return SsoTokenRead::expired;
  }
  *token = *access_token;
  return SsoTokenRead::valid;
}

SsoClient::SsoClient(ClientConfig config)
    : config_(std::move(config)),
      connection_(std::make_unique<Connection>(config_.timeouts, config_.user_agent)) {}

SsoClient::~SsoClient() = default;

bool SsoClient::get_role_credentials(const std::string& access_token, const std::string& account_id,
                                     const std::string& role_name, Credentials* out, Error* err) {
  AwsResult<Target> portal = sso_portal_target(config_.region);
  if (!portal) {
    *err = std::move(portal.error());
    return false;
  }
  const Target& target = *portal;
  const Pairs query = {{"account_id", account_id}, {"role_name", role_name}};
  HttpRequest wire;
  wire.method = "GET";
  // canonical_query percent-encodes both values, so a blank in one is sent as "%20". The request
  // is built once and resent unchanged on each attempt, as it holds no date or signature.
  wire.url = target.url(canonical_query(query));
  wire.headers = {{"Host", target.host}, {"x-amz-sso_bearer_token", access_token}};
  // A line break or NUL in the token would break the header line, so this is refused before
  // anything is sent. The explicit length 3 is needed because the literal would otherwise end at
  // its NUL.
  if (access_token.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    *err = transport_error(wire.method, wire.url,
                           "invalid header field value for \"x-amz-sso_bearer_token\"");
    return false;
  }
  HttpResponse answer;
  auto attempt = [&](AttemptFailure* failure) {
    // Clears what an earlier attempt left, so that the answer decoded after the loop comes from
    // the last attempt alone.
    answer = HttpResponse();
    std::string description;
    if (!connection_->send(wire, &answer, &description)) {
      failure->error = transport_error(wire.method, wire.url, description);
      // Without an answer there is no status to classify, so the attempt itself marks the failure
      // as worth retrying.
      failure->retry.retryable = true;
      return false;
    }
    if (answer.status < 300) return true;
    failure->error = portal_error(answer);
    // classify_answer needs the shortened code, so portal_error has to run first.
    failure->retry =
        classify_answer(answer.status, failure->error.code, answer.header("retry-after"));
    failure->retry.expired_credentials = false;  // a new token comes only from a new login
    return false;
  };
  if (!with_retries(config_, attempt, err)) return false;
  std::string problem;
  // Decoding happens after the loop, so a successful answer with an unusable body is reported at
  // once and not requested again.
  if (!credentials_of_answer(answer.body, out, &problem)) {
    *err = Error{.code = "SerializationError",
                 .message = "failed decoding GetRoleCredentials response",
                 .status = answer.status,
                 .request_id = answer.header("x-amzn-requestid"),
                 .cause = problem};
    return false;
  }
  return true;
}

}  // namespace platform::aws
