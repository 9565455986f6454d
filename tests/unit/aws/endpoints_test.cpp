#include "platform/aws/endpoints.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace platform::aws {
namespace {

using test_support::ScopedEnv;

class Endpoints : public ::testing::Test {
 protected:
  void SetUp() override { testing::clear_aws_env(&env_); }
  ScopedEnv env_;
};

TEST_F(Endpoints, Sts) {
  struct Case {
    const char* region;
    const char* url;
    const char* signing_region;
  };
  const Case cases[] = {
      {"eu-west-1", "https://sts.eu-west-1.amazonaws.com/", "eu-west-1"},
      {"us-east-1", "https://sts.us-east-1.amazonaws.com/", "us-east-1"},
      {"", "https://sts.amazonaws.com/", "us-east-1"},
      {"cn-north-1", "https://sts.cn-north-1.amazonaws.com.cn/", "cn-north-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    const AwsResult<Target> t = sts_target(c.region);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->url(""), c.url);
    EXPECT_EQ(t->signing_region, c.signing_region);
    EXPECT_EQ(t->service, "sts");
  }
}

TEST_F(Endpoints, S3Addressing) {
  struct Case {
    const char* region;
    const char* bucket;
    const char* url;
  };
  const Case cases[] = {
      {"eu-west-1", "", "https://s3.eu-west-1.amazonaws.com/"},
      {"us-east-1", "shop-state", "https://shop-state.s3.us-east-1.amazonaws.com/"},
      {"eu-west-1", "shop.state", "https://s3.eu-west-1.amazonaws.com/shop.state"},
      {"eu-west-1", "Shop-State", "https://s3.eu-west-1.amazonaws.com/Shop-State"},
      {"eu-west-1", "a b", "https://s3.eu-west-1.amazonaws.com/a%20b"},
      {"eu-west-1", "x/../y", "https://s3.eu-west-1.amazonaws.com/x%2F..%2Fy"},
      {"cn-north-1", "shop-state", "https://shop-state.s3.cn-north-1.amazonaws.com.cn/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    const AwsResult<Target> t = s3_target(c.region, c.bucket);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->url(""), c.url);
    EXPECT_EQ(t->signing_region, c.region);
    EXPECT_EQ(t->service, "s3");
  }
}

TEST_F(Endpoints, VirtualHostCompatibility) {
  struct Case {
    std::string bucket;
    bool https, compatible;
  };
  const Case cases[] = {
      {"abc", true, true},
      {"ab", true, false},
      {"my-bucket-1", true, true},
      {"my.bucket", true, false},
      {"my.bucket", false, true},
      {"my..bucket", false, false},
      {"192.168.1.1", false, false},
      {"1.2.3", false, true},
      {"-abc", true, false},
      {"abc-", true, false},
      {"aBc", true, false},
      {"a_c", true, false},
      {std::string(63, 'a'), true, true},
      {std::string(64, 'a'), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket + (c.https ? " https" : " http"));
    EXPECT_EQ(virtual_host_compatible(c.bucket, c.https), c.compatible);
  }
}

TEST_F(Endpoints, EndpointVariables) {
  AwsResult<Target> t;
  env_.set("AWS_ENDPOINT_URL", "http://127.0.0.1:9000");
  t = s3_target("eu-west-1", "shop-state");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->url("versioning="), "http://127.0.0.1:9000/shop-state?versioning=");
  EXPECT_EQ(t->host, "127.0.0.1:9000");
  t = sts_target("");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->url(""), "http://127.0.0.1:9000/");
  EXPECT_EQ(t->signing_region, "us-east-1");

  env_.set("AWS_ENDPOINT_URL_S3", "HTTPS://Local.Test:443/ignored/path");
  env_.set("AWS_ENDPOINT_URL_STS", "https://[::1]:8443");
  t = s3_target("eu-west-1", "shop-state");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->url(""), "https://local.test/shop-state");
  t = sts_target("eu-west-1");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->url(""), "https://[::1]:8443/");
  EXPECT_EQ(t->signing_region, "eu-west-1");

  env_.set("AWS_ENDPOINT_URL_S3", "");  // empty: falls back to AWS_ENDPOINT_URL
  t = s3_target("eu-west-1", "");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->url(""), "http://127.0.0.1:9000/");
}

TEST_F(Endpoints, Refusals) {
  AwsResult<Target> t;
  env_.set("AWS_ENDPOINT_URL", "http://127.0.0.1:9000");
  t = s3_target("", "b");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().text(), "MissingRegion: could not find region configuration");

  t = s3_target("eu-west-1/evil", "b");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code, "InvalidRegion");
  t = sts_target("x.example.com#");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code, "InvalidRegion");

  const std::string userinfo = "a user name or password in the URL is not supported";
  const struct {
    const char* url;
    const char* shown;  ///< as the error text writes it
    std::string problem;
  } urls[] = {
      {"127.0.0.1:9000", "127.0.0.1:9000", "the scheme must be http or https"},
      {"ftp://host", "ftp://host", "the scheme must be http or https"},
      {"http://", "http://", "the host is empty"},
      {"http://user@host", "http://***@host", userinfo},
      {"http://user:s3cr3t@127.0.0.1:9000/p@th", "http://***@127.0.0.1:9000/p@th", userinfo},
      {"https://:s3cr3t@[::1]:8443", "https://***@[::1]:8443", userinfo},
      {"http://host:", "http://host:", "the port is empty"},
      {"http://host:99999", "http://host:99999", "invalid port"},
      {"http://host:0", "http://host:0", "invalid port"},
      {"http://[::1", "http://[::1", "unclosed bracket in the host"},
  };
  for (const auto& c : urls) {
    SCOPED_TRACE(c.url);
    env_.set("AWS_ENDPOINT_URL_STS", c.url);
    t = sts_target("eu-west-1");
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), std::string("InvalidEndpointURL: invalid endpoint uri\ncaused by: "
                                            "AWS_ENDPOINT_URL_STS \"") +
                                    c.shown + "\": " + c.problem);
    EXPECT_EQ(t.error().text().find("s3cr3t"), std::string::npos);
  }
}

}  // namespace
}  // namespace platform::aws
