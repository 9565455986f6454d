/*
 * Exercises the STS code that needs no client: the check on a GetSessionToken input, the form
 * bodies, the timestamp reader and the parsers for three kinds of answer. Text goes in and text or
 * a filled struct comes out, so nothing here touches the network or the environment. The parsers
 * return whether the XML could be read. Values that a readable answer lacks are listed by name in
 * a separate string, so a true return alone does not mean that the credentials are complete.
 */
#include <gtest/gtest.h>

#include "platform/aws/sts.h"
#include "platform/aws/xml.h"

namespace platform::aws {
namespace {

using std::chrono::system_clock;

TEST(SessionTokenChecks, NamedAfterTheirOwnRequest) {
  struct Case {
    const char* name;
    GetSessionTokenInput input;
    const char* text;  // nullptr: passes
  };
  // The limits are inclusive: 900 seconds passes and 899 does not. An MFA field left out is not
  // checked, but one given as an empty string is, so "" fails the minimum of 6. All violations go
  // into one error with their count, serial number before code.
  const Case cases[] = {
      {"valid", {3600, "arn:aws:iam::1:mfa/x", "123456"}, nullptr},
      {"valid without MFA", {900}, nullptr},
      {"short code",
       {3600, "arn:aws:iam::1:mfa/x", "12345"},
       "InvalidParameter: 1 validation error(s) found.\n- minimum field size of 6, "
       "GetSessionTokenInput.TokenCode.\n"},
      {"short device and code",
       {3600, "12345678", ""},
       "InvalidParameter: 2 validation error(s) found.\n- minimum field size of 9, "
       "GetSessionTokenInput.SerialNumber.\n- minimum field size of 6, "
       "GetSessionTokenInput.TokenCode.\n"},
      {"short duration",
       {899},
       "InvalidParameter: 1 validation error(s) found.\n- minimum field value of 900, "
       "GetSessionTokenInput.DurationSeconds.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AwsResult<> checked = check_session_token_input(c.input);
    EXPECT_EQ(checked.has_value(), c.text == nullptr);
    // error() is read only when the check did fail; a wrongly accepted row is already reported by
    // the line above.
    if (c.text != nullptr && !checked) {
      EXPECT_EQ(checked.error().text(), c.text);
    }
  }
}

TEST(SessionForms, SortedAndEncoded) {
  // Parameters are ordered by name. In the values ':' becomes %3A, '/' becomes %2F and a space
  // becomes '+'.
  EXPECT_EQ(session_token_form({129600, "arn:aws:iam::1:mfa/jane doe", "123456"}),
            "Action=GetSessionToken&DurationSeconds=129600&SerialNumber=arn%3Aaws%3Aiam%3A%3A1%3A"
            "mfa%2Fjane+doe&TokenCode=123456&Version=2011-06-15");
  // Fields left out add no parameter at all, not one with an empty value.
  EXPECT_EQ(session_token_form({3600}),
            "Action=GetSessionToken&DurationSeconds=3600&Version=2011-06-15");
  EXPECT_EQ(caller_identity_form(), "Action=GetCallerIdentity&Version=2011-06-15");
}

TEST(UtcTimestamps, Table) {
  // Wraps the time in an optional so that accepted and refused rows share the parser's result
  // type.
  const auto at = [](long long seconds) {
    return std::optional<system_clock::time_point>(system_clock::from_time_t(seconds));
  };
  // A fraction is accepted but dropped: 19:03:34.123Z gives the same whole second as 19:03:34Z.
  // The final Z is required, so a numeric offset is refused, as is a dot with no digits after it.
  const std::pair<const char*, std::optional<system_clock::time_point>> cases[] = {
      {"1970-01-01T00:00:00Z", at(0)},
      {"2026-12-21T19:03:34Z", at(1797879814)},
      {"2026-12-21T19:03:34.123Z", at(1797879814)},
      {"2026-12-21T19:03:34", std::nullopt},
      {"2026-12-21T19:03:34+01:00", std::nullopt},
      {"2026-13-21T19:03:34Z", std::nullopt},
      {"2026-12-21 19:03:34Z", std::nullopt},
      {"2026-12-21T19:03:34.Z", std::nullopt},
      {"", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_utc_timestamp(text), expected);
  }
}

TEST(SessionAnswers, CredentialsExpirationAndIdentity) {
  std::string description;
  std::string missing;
  SessionTokenOutput session;
  ASSERT_TRUE(parse_session_token_answer(
      "<GetSessionTokenResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\">"
      "<GetSessionTokenResult><Credentials><AccessKeyId>ASIAKEY</AccessKeyId>"
      "<SecretAccessKey>sec&amp;ret</SecretAccessKey><SessionToken>tok+/=</SessionToken>"
      "<Expiration>2026-12-21T19:03:34Z</Expiration></Credentials></GetSessionTokenResult>"
      "</GetSessionTokenResponse>",
      &session, &description, &missing));
  EXPECT_EQ(missing, "");
  EXPECT_EQ(session.access_key_id, "ASIAKEY");
  EXPECT_EQ(session.secret_access_key, "sec&ret");
  EXPECT_EQ(session.session_token, "tok+/=");
  EXPECT_EQ(session.expiration, system_clock::from_time_t(1797879814));

  // Starts from empty fields, so that nothing left from the first answer can pass for a value of
  // this one.
  session = SessionTokenOutput();
  ASSERT_TRUE(parse_session_token_answer(
      "<GetSessionTokenResponse><GetSessionTokenResult><Credentials><AccessKeyId>A</AccessKeyId>"
      "<Expiration>soon</Expiration></Credentials></GetSessionTokenResult>"
      "</GetSessionTokenResponse>",
      &session, &description, &missing));
  // What the answer lacks is named in its order; an expiration that is no time is lacking too.
  EXPECT_EQ(missing, "SecretAccessKey, SessionToken, Expiration");
  // An empty body is unreadable, not merely lacking values: the result is false and the reason
  // goes to the description.
  EXPECT_FALSE(parse_session_token_answer("", &session, &description, &missing));
  EXPECT_EQ(description, "EOF");

  CallerIdentity identity;
  // The account stands on a line of its own inside its element; the line breaks and spaces around
  // it are trimmed off.
  ASSERT_TRUE(parse_caller_identity_answer(
      "<GetCallerIdentityResponse><GetCallerIdentityResult><Arn>arn:aws:iam::123456789012:user/"
      "ops</Arn><UserId>AIDAX</UserId><Account>\n  123456789012\n</Account>"
      "</GetCallerIdentityResult></GetCallerIdentityResponse>",
      &identity, &description));
  EXPECT_EQ(identity.account, "123456789012");
  EXPECT_EQ(identity.arn, "arn:aws:iam::123456789012:user/ops");
  EXPECT_EQ(identity.user_id, "AIDAX");
  identity = CallerIdentity();
  // This parser has no list of lacking values. An answer without an identity still returns true,
  // so a caller that needs the account has to test it for emptiness.
  ASSERT_TRUE(
      parse_caller_identity_answer("<GetCallerIdentityResponse/>", &identity, &description));
  EXPECT_EQ(identity.account, "");

  AssumeRoleOutput role;
  // Only the role's ARN is present. Unlike the session parser, this one does not list a lacking
  // Expiration.
  ASSERT_TRUE(parse_assume_role_answer(
      "<AssumeRoleResponse><AssumeRoleResult><AssumedRoleUser><Arn>arn:aws:sts::1:assumed-role/"
      "r/s</Arn></AssumedRoleUser></AssumeRoleResult></AssumeRoleResponse>",
      &role, &description, &missing));
  EXPECT_EQ(role.assumed_role_arn, "arn:aws:sts::1:assumed-role/r/s");
  EXPECT_EQ(missing, "AccessKeyId, SecretAccessKey, SessionToken");
}

}  // namespace
}  // namespace platform::aws
