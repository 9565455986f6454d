#include "platform/aws/process_credentials.h"

#include <gtest/gtest.h>

#include "platform/aws/iso_time.h"

namespace platform::aws {
namespace {

using std::chrono::system_clock;

system_clock::time_point at(const char* text) {
  return *parse_iso8601(text);
}

TEST(IsoTime, ZonesAndFractions) {
  const auto base = at("2026-01-02T03:04:05Z");
  EXPECT_EQ(format_iso8601(base), "2026-01-02T03:04:05Z");
  EXPECT_EQ(at("2026-01-02T03:04:05.123456Z") - base, std::chrono::seconds(0));
  EXPECT_EQ(at("2026-01-02T03:04:05UTC"), base);
  EXPECT_EQ(at("2026-01-02 05:04:05+02:00"), base);
  EXPECT_EQ(at("2026-01-01T23:04:05-0400"), base);
  // Far-future and far-past times are held at the ends of the range, never overflowed.
  const auto latest = at("9999-12-31T23:59:59Z");
  EXPECT_EQ(format_iso8601(latest), "2200-01-01T00:00:00Z");
  EXPECT_EQ(at("2262-04-12T00:00:00Z"), latest);
  EXPECT_EQ(time_from_epoch_seconds(9223372036854775807LL), latest);
  EXPECT_GT(latest - base, std::chrono::hours(24 * 365 * 150));
  EXPECT_LT(at("0001-01-01T00:00:00Z"), at("1900-01-01T00:00:00Z"));
  for (const char* bad : {"2026-01-02", "2026-01-02T03:04:05", "2026-13-02T03:04:05Z",
                          "2026-01-02T03:04:05+2", "2026-01-02T03:04:05Zjunk", ""}) {
    EXPECT_FALSE(parse_iso8601(bad)) << bad;
  }
}

TEST(ProcessCredentials, ReadsVersionOne) {
  Result<Credentials> creds = parse_process_credentials(
      R"({"Version": 1, "AccessKeyId": "AKID", "SecretAccessKey": "sec", "SessionToken": "tok",
          "Expiration": "2026-01-02T04:00:00Z"})",
      at("2026-01-02T03:00:00Z"));
  ASSERT_TRUE(creds) << creds.error().text;
  EXPECT_EQ(creds->access_key_id, "AKID");
  EXPECT_EQ(creds->secret_access_key, "sec");
  EXPECT_EQ(creds->session_token, "tok");

  creds = parse_process_credentials(R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"s"})",
                                    at("2026-01-02T03:00:00Z"));
  ASSERT_TRUE(creds);
  EXPECT_EQ(creds->session_token, "");

  for (const char* later : {"9999-12-31T23:59:59Z", "2026-01-02T03:01:00Z"}) {
    creds = parse_process_credentials(
        std::string(R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"s","Expiration":")") +
            later + "\"}",
        at("2026-01-02T03:00:00Z"));
    EXPECT_TRUE(creds) << later << ": " << creds.error().text;
  }
}

TEST(ProcessCredentials, RefusesWithoutShowingTheOutput) {
  struct Case {
    const char* output;
    const char* problem;
  };
  const Case cases[] = {
      {"AKIDsecret", "the output is not JSON (invalid character at offset 0)"},
      {"[1]", "the output is not a JSON object"},
      {R"({"AccessKeyId":"A","SecretAccessKey":"s"})", "the output lacks Version"},
      {R"({"Version":"1","AccessKeyId":"A","SecretAccessKey":"s"})",
       "unsupported Version (only 1 is supported)"},
      {R"({"Version":2,"AccessKeyId":"A","SecretAccessKey":"s"})",
       "unsupported Version (only 1 is supported)"},
      {R"({"Version":1,"SecretAccessKey":"s"})", "the output lacks AccessKeyId"},
      {R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":""})",
       "the output lacks SecretAccessKey"},
      {R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":7})", "SecretAccessKey is not a string"},
      {R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"s","Expiration":"soon"})",
       "Expiration is not an ISO 8601 time"},
      {R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"s","Expiration":"2026-01-02T03:00:00Z"})",
       "the credentials expired at 2026-01-02T03:00:00Z"},
      {R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"s","Expiration":"2026-01-02T03:00:59Z"})",
       "the credentials expire at 2026-01-02T03:00:59Z, in less than a minute"},
      {R"({"Version":1,"AccessKeyId":"AKID\r\nX-Injected: 1","SecretAccessKey":"s"})",
       "AccessKeyId holds a control character"},
      {R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"s\u0000"})",
       "SecretAccessKey holds a control character"},
      {R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"s","SessionToken":"t\tok"})",
       "SessionToken holds a control character"},
      {R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"s","SessionToken":"t\u007f"})",
       "SessionToken holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const Result<Credentials> creds =
        parse_process_credentials(c.output, at("2026-01-02T03:00:00Z"));
    ASSERT_FALSE(creds);
    EXPECT_EQ(creds.error().text, c.problem);
  }
}

}  // namespace
}  // namespace platform::aws
