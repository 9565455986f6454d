// The credential endpoint's answers: the refusals in the order a caller meets them, the
// credentials in the shape the SDKs read, and the protocol's error when nothing good is left.

#include "aws_access/container_credentials.h"

#include <gtest/gtest.h>

#include "platform/aws/iso_time.h"
#include "platform/json.h"

namespace aws_access {
namespace {

namespace http = platform::http_server;
using std::chrono::system_clock;
using namespace std::chrono_literals;

// The path and the token that the near misses below are built from, each off by a character, a
// prefix or a suffix.
const EndpointSecret kSecret{"/c0ffee", "token-0123456789abcdef"};
// The clock is passed in, so expirations can be compared exactly. The result is dereferenced
// unchecked; the literal must stay a time that parses.
const system_clock::time_point kNow = *platform::aws::parse_iso8601("2027-01-01T10:00:00Z");

// The default token contains a quote, so a body that did not escape it would not come back intact
// from the JSON parser.
ServedCredentials served(system_clock::time_point expiration, std::string token = "TOK\"EN") {
  return {{"ASIAKEY", "se/cr+et", std::move(token)}, expiration};
}

// Unless a test says otherwise the content is good for another hour, so a refusal comes from the
// request and not from the credentials.
http::Response ask(std::string_view method, std::string_view path,
                   std::optional<std::string_view> authorization,
                   const EndpointContent& content = served(kNow + 1h)) {
  return answer_credentials_request({method, path, authorization}, kSecret, content, kNow);
}

// On unreadable JSON it records a failure and returns an empty value, so the failed result is
// never dereferenced.
platform::json::Value parsed(const std::string& body) {
  auto doc = platform::json::parse(body);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text) << ": " << body;
  return doc ? *doc : platform::json::Value();
}

// The marker keeps an absent member apart from one that is present but empty.
std::string member(const platform::json::Value& doc, const char* name) {
  const std::string* value = doc.string_member(name);
  return value == nullptr ? "<absent>" : *value;
}

// The rows fix the order of the checks: path, then token, then method. A wrong path without a
// token gives 404, a PUT without a token gives 401, and only a caller with both right learns from
// a 405 that the method is wrong.
TEST(CredentialEndpointAnswer, RefusesWhatIsNotTheRightRequest) {
  struct Case {
    const char* name;
    std::string_view method;
    std::string_view path;
    // std::nullopt stands for no authorization at all and "" for an empty one; both end in 401.
    std::optional<std::string_view> authorization;
    int status;
    const char* code;
  } cases[] = {
      {"other path", "GET", "/c0ffe", kSecret.token, 404, "NotFound"},
      {"longer path", "GET", "/c0ffee/x", kSecret.token, 404, "NotFound"},
      {"root", "GET", "/", kSecret.token, 404, "NotFound"},
      {"other path without a token", "GET", "/nope", std::nullopt, 404, "NotFound"},
      {"no token", "GET", "/c0ffee", std::nullopt, 401, "Unauthorized"},
      {"empty token", "GET", "/c0ffee", "", 401, "Unauthorized"},
      {"wrong token", "GET", "/c0ffee", "token-0123456789abcdeF", 401, "Unauthorized"},
      {"token prefix", "GET", "/c0ffee", "token-0123456789abcde", 401, "Unauthorized"},
      {"token and more", "GET", "/c0ffee", "token-0123456789abcdef ", 401, "Unauthorized"},
      {"bearer form", "GET", "/c0ffee", "Bearer token-0123456789abcdef", 401, "Unauthorized"},
      {"wrong method without a token", "PUT", "/c0ffee", std::nullopt, 401, "Unauthorized"},
      {"POST", "POST", "/c0ffee", kSecret.token, 405, "MethodNotAllowed"},
      {"HEAD", "HEAD", "/c0ffee", kSecret.token, 405, "MethodNotAllowed"},
      {"lower-case get", "get", "/c0ffee", kSecret.token, 405, "MethodNotAllowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const http::Response r = ask(c.method, c.path, c.authorization);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, "application/json");
    const auto doc = parsed(r.body);
    EXPECT_EQ(member(doc, "code"), c.code);
    EXPECT_NE(member(doc, "message"), "<absent>");
    // Searches the raw body, so the key id would be noticed in any member, the message included.
    EXPECT_EQ(r.body.find("ASIAKEY"), std::string::npos);
  }
}

TEST(CredentialEndpointAnswer, ServesTheCredentialsWithTheirExpirationInUtc) {
  // 90 seconds after 10:00:00 is the 10:01:30Z expected below.
  const http::Response r = ask("GET", "/c0ffee", kSecret.token, served(kNow + 90s));
  EXPECT_EQ(r.status, 200);
  const auto doc = parsed(r.body);
  EXPECT_EQ(member(doc, "AccessKeyId"), "ASIAKEY");
  EXPECT_EQ(member(doc, "SecretAccessKey"), "se/cr+et");
  EXPECT_EQ(member(doc, "Token"), "TOK\"EN");
  EXPECT_EQ(member(doc, "Expiration"), "2027-01-01T10:01:30Z");
}

// An empty session token leaves the member out instead of writing an empty string.
TEST(CredentialEndpointAnswer, LongTermKeysGoWithoutAToken) {
  const http::Response r = ask("GET", "/c0ffee", kSecret.token, served(kNow + 24h, ""));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(member(parsed(r.body), "Token"), "<absent>");
}

TEST(CredentialEndpointAnswer, NeverServesEndedCredentialsButSaysWhy) {
  struct Case {
    const char* name;
    EndpointContent content;
    // CredentialsExpired is decided from the expiration, and an expiration equal to now already
    // counts as ended. RenewalFailed is handed through from the failure, whose message has quotes
    // and a line break that must be escaped for the body to parse.
    const char* code;
  } cases[] = {
      {"ended", served(kNow - 1s), "CredentialsExpired"},
      {"ending now", served(kNow), "CredentialsExpired"},
      {"no credentials", EndpointFailure{"RenewalFailed", "AccessDenied: \"no\"\n"},
       "RenewalFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const http::Response r = ask("GET", "/c0ffee", kSecret.token, c.content);
    EXPECT_EQ(r.status, 503);
    const auto doc = parsed(r.body);
    EXPECT_EQ(member(doc, "code"), c.code);
    EXPECT_EQ(doc.string_member("AccessKeyId"), nullptr);
    EXPECT_EQ(r.body.find("ASIAKEY"), std::string::npos);
  }
}

TEST(EqualInConstantTime, ComparesWholeValues) {
  // Covers a difference within equal lengths, a prefix in either direction and empty values. The
  // last row gives its length explicitly, because a view made from the bare literal would stop at
  // the zero byte and hold only "a".
  struct Case {
    std::string_view given, expected;
    bool equal;
  } cases[] = {
      {"abc", "abc", true},   {"", "", true},
      {"abd", "abc", false},  {"ab", "abc", false},
      {"abcd", "abc", false}, {"", "abc", false},
      {"abc", "", false},     {std::string_view("a\0c", 3), "abc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equal_in_constant_time(c.given, c.expected), c.equal) << c.given << " " << c.expected;
  }
}

}  // namespace
}  // namespace aws_access
