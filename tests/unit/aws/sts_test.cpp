/*
 * Follows an AssumeRole call through its stages: the input check, the form body and the client
 * that joins them with credentials. The check and the form are compared as plain text. The client
 * test uses a provider that counts its reads and fails each time, which shows the order of the
 * stages: a bad input stops before the provider is asked, and a failed provider stops the call
 * before a request is sent.
 */
#include "platform/aws/sts.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace platform::aws {
namespace {

TEST(AssumeRoleChecks, Table) {
  const std::string arn = "arn:aws:iam::123456789012:role/ops";
  struct Case {
    const char* name;
    AssumeRoleInput input;
    const char* text;  // nullptr: passes
  };
  // Rows sit at or just under the limits. "arn:aws:iam:::role/" has 19 characters against a
  // minimum of 20, while "arn:mfa/x" has exactly the 9 a serial number needs. std::nullopt means
  // not given and is not checked; an empty string is given and too short.
  const Case cases[] = {
      {"valid without MFA", {arn, "123456789012-ops"}, nullptr},
      {"valid with MFA", {arn, "s-x", 3600, "arn:mfa/x", "123456"}, nullptr},
      {"empty account and role",
       {"arn:aws:iam:::role/", "-"},
       "InvalidParameter: 2 validation error(s) found.\n- minimum field size of 20, "
       "AssumeRoleInput.RoleArn.\n- minimum field size of 2, AssumeRoleInput.RoleSessionName.\n"},
      {"short token",
       {arn, "s-x", 3600, "arn:mfa/x", "12345"},
       "InvalidParameter: 1 validation error(s) found.\n- minimum field size of 6, "
       "AssumeRoleInput.TokenCode.\n"},
      {"short serial",
       {arn, "s-x", 3600, "12345678", "123456"},
       "InvalidParameter: 1 validation error(s) found.\n- minimum field size of 9, "
       "AssumeRoleInput.SerialNumber.\n"},
      {"short serial and token",
       {arn, "s-x", 3600, "", ""},
       "InvalidParameter: 2 validation error(s) found.\n- minimum field size of 9, "
       "AssumeRoleInput.SerialNumber.\n- minimum field size of 6, AssumeRoleInput.TokenCode.\n"},
      {"short external id",
       {arn, "s-x", 3600, std::nullopt, std::nullopt, "x"},
       "InvalidParameter: 1 validation error(s) found.\n- minimum field size of 2, "
       "AssumeRoleInput.ExternalId.\n"},
      {"short duration",
       {arn, "s-x", 899},
       "InvalidParameter: 1 validation error(s) found.\n- minimum field value of 900, "
       "AssumeRoleInput.DurationSeconds.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AwsResult<> checked = check_assume_role_input(c.input);
    // EXPECT lets the remaining rows run after one fails.
    EXPECT_EQ(checked.has_value(), c.text == nullptr);
    if (c.text != nullptr && !checked) {
      EXPECT_EQ(checked.error().text(), c.text);
    }
  }
}

TEST(AssumeRoleForm, SortedAndEncoded) {
  // No duration is set here; the 3600 in the form is the input's default.
  AssumeRoleInput input{"arn:aws:iam::123456789012:role/ops", "123456789012-ops"};
  EXPECT_EQ(assume_role_form(input),
            "Action=AssumeRole&DurationSeconds=3600&RoleArn=arn%3Aaws%3Aiam%3A%3A123456789012%3A"
            "role%2Fops&RoleSessionName=123456789012-ops&Version=2011-06-15");
  // The two MFA parameters take their sorted places, between RoleSessionName and Version.
  input.serial_number = "arn:aws:iam::1:mfa/jane doe";
  input.token_code = "123456";
  EXPECT_EQ(assume_role_form(input),
            "Action=AssumeRole&DurationSeconds=3600&RoleArn=arn%3Aaws%3Aiam%3A%3A123456789012%3A"
            "role%2Fops&RoleSessionName=123456789012-ops&SerialNumber=arn%3Aaws%3Aiam%3A%3A1%3Amfa"
            "%2Fjane+doe&TokenCode=123456&Version=2011-06-15");
  // A new input drops the MFA fields set above. ExternalId sorts before RoleArn.
  input = AssumeRoleInput{"arn:aws:iam::123456789012:role/ops", "s-x", 900};
  input.external_id = "ext 7";
  EXPECT_EQ(assume_role_form(input),
            "Action=AssumeRole&DurationSeconds=900&ExternalId=ext+7&RoleArn=arn%3Aaws%3Aiam%3A%3A"
            "123456789012%3Arole%2Fops&RoleSessionName=s-x&Version=2011-06-15");
  // A space becomes '+', so a real '+' must become %2B to stay distinct. The é is encoded byte by
  // byte from its UTF-8 form, C3 A9.
  EXPECT_EQ(form_encode("aZ9-_.~ +/é"), "aZ9-_.~+%2B%2F%C3%A9");
}

/// Counts reads; never yields credentials.
class BrokenProvider : public CredentialsProvider {
 public:
  // Writes through err without testing it, so the caller must pass a valid pointer. The
  // credentials are left untouched.
  bool retrieve(Credentials*, Error* err) override {
    ++reads;
    *err = Error{.code = "SharedCredsLoad", .message = "failed to load shared credentials file"};
    return false;
  }
  int reads = 0;
};

TEST(StsClient, ChecksComeBeforeCredentialsAndNothingIsSent) {
  test_support::ScopedEnv env;
  // Must come before the set below, because it also removes AWS_ENDPOINT_URL_STS.
  testing::clear_aws_env(&env);
  // Port 1 on loopback refuses; a request that went out would fail with RequestError.
  env.set("AWS_ENDPOINT_URL_STS", "http://127.0.0.1:1");
  // The test keeps its own share of the provider so that it can read the count after each call.
  auto provider = std::make_shared<BrokenProvider>();
  StsClient sts(ClientConfig{std::make_shared<CredentialsObject>(provider), "eu-west-1", 3});
  // Both fields are too short, so the check answers first and the count stays at 0.
  const AwsResult<AssumeRoleOutput> invalid = sts.assume_role({"arn:aws:iam:::role/", "-"});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().code, "InvalidParameter");
  EXPECT_EQ(provider->reads, 0);

  // This input passes the check, so the provider is asked once. Its own error comes back, not
  // RequestError, which is how the test knows that no request went out.
  const AwsResult<AssumeRoleOutput> unsigned_request =
      sts.assume_role({"arn:aws:iam::123456789012:role/ops", "1-ops"});
  ASSERT_FALSE(unsigned_request);
  EXPECT_EQ(unsigned_request.error().text(),
            "SharedCredsLoad: failed to load shared credentials file");
  EXPECT_EQ(provider->reads, 1);  // not retried
}

}  // namespace
}  // namespace platform::aws
