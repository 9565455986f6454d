#include "platform/aws/s3.h"

#include <gtest/gtest.h>

#include "fake_credentials.h"
#include "platform/aws/digest.h"
#include "platform/aws/sts.h"
#include "test_support.h"

namespace platform::aws {
namespace {

TEST(S3Bodies, CreateBucketCarriesTheRegionOutsideUsEast1) {
  EXPECT_EQ(create_bucket_body("us-east-1"), "");
  EXPECT_EQ(create_bucket_body(""), "");
  EXPECT_EQ(create_bucket_body("eu-west-1"),
            "<CreateBucketConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
            "<LocationConstraint>eu-west-1</LocationConstraint></CreateBucketConfiguration>");
}

TEST(S3Bodies, VersioningAndItsDigest) {
  EXPECT_EQ(enable_versioning_body(),
            "<VersioningConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
            "<Status>Enabled</Status></VersioningConfiguration>");
  EXPECT_EQ(md5_base64(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(md5_base64("The quick brown fox jumps over the lazy dog"), "nhB9nTcrtoJr2B01QqQZ1g==");
}

using test_support::CountingProvider;

TEST(S3Client, EmptyRegionFailsEveryCallBeforeAnythingElse) {
  test_support::ScopedEnv env;
  testing::clear_aws_env(&env);
  env.set("AWS_ENDPOINT_URL_S3", "http://127.0.0.1:1");
  auto provider = std::make_shared<CountingProvider>();
  std::vector<std::chrono::milliseconds> waits;
  ClientConfig config{.credentials = std::make_shared<CredentialsObject>(provider)};
  config.sleep = [&](std::chrono::milliseconds d) { waits.push_back(d); };
  S3Client s3(config);
  const std::string missing = "MissingRegion: could not find region configuration";
  auto text_of = [](const auto& result) { return result ? "" : result.error().text(); };
  const std::string failures[] = {text_of(s3.has_bucket("")), text_of(s3.create_bucket("b")),
                                  text_of(s3.get_bucket_versioning("")),
                                  text_of(s3.put_bucket_versioning_enabled("b"))};
  for (const std::string& failure : failures) EXPECT_EQ(failure, missing);
  EXPECT_EQ(provider->reads, 0);
  EXPECT_TRUE(waits.empty());  // not retried
}

TEST(S3Client, EmptyBucketIsAParameterError) {
  test_support::ScopedEnv env;
  testing::clear_aws_env(&env);
  auto provider = std::make_shared<CountingProvider>();
  S3Client s3(ClientConfig{std::make_shared<CredentialsObject>(provider), "eu-west-1", 3});
  const AwsResult<> created = s3.create_bucket("");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(),
            "InvalidParameter: 1 validation error(s) found.\n- minimum field size of 1, "
            "CreateBucketInput.Bucket.\n");
  EXPECT_EQ(provider->reads, 0);
}

TEST(S3Client, LineBreakInATokenIsRefusedBeforeSending) {
  test_support::ScopedEnv env;
  testing::clear_aws_env(&env);
  env.set("AWS_ENDPOINT_URL_S3", "http://127.0.0.1:1");
  auto creds = std::make_shared<CredentialsObject>(
      static_credentials_provider({"AKID", "secret", "tok\r\nX-Evil: 1"}));
  std::vector<std::chrono::milliseconds> waits;
  ClientConfig config{.credentials = creds, .region = "eu-west-1"};
  config.sleep = [&](std::chrono::milliseconds d) { waits.push_back(d); };
  S3Client s3(config);
  const AwsResult<bool> found = s3.has_bucket("");
  ASSERT_FALSE(found);
  EXPECT_EQ(
      found.error().text(),
      "RequestError: send request failed\ncaused by: Get \"http://127.0.0.1:1/?max-buckets=1000\": "
      "invalid "
      "header field value for \"X-Amz-Security-Token\"");
  EXPECT_TRUE(waits.empty());  // not retried
}

}  // namespace
}  // namespace platform::aws
