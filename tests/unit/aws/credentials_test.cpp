#include <gtest/gtest.h>

#include "fake_credentials.h"
#include "platform/aws/credentials.h"
#include "test_support.h"

namespace platform::aws {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

constexpr const char* kGood =
    "[default]\naws_access_key_id = AKIDDEFAULT\naws_secret_access_key = secretdefault\n"
    "[ops]\naws_access_key_id=AKIDOPS\naws_secret_access_key=secretops\n"
    "aws_session_token=tokenops\n";

class SharedCredentials : public ::testing::Test {
 protected:
  void SetUp() override { testing::clear_aws_env(&env_); }

  /// Retrieves through a fresh provider; returns the error text, or "" on success.
  std::string retrieve(const std::string& filename, const std::string& profile,
                       Credentials* out = nullptr) {
    Credentials creds;
    Error err;
    if (!shared_credentials_provider(filename, profile)->retrieve(&creds, &err)) {
      return err.text();
    }
    if (out != nullptr) *out = creds;
    return "";
  }

  ScopedEnv env_;
  TempDir dir_;
};

TEST_F(SharedCredentials, ReadsTheChosenProfile) {
  const std::string file = dir_.write("credentials", kGood);
  Credentials creds;
  ASSERT_EQ(retrieve(file, "ops", &creds), "");
  EXPECT_EQ(creds.access_key_id, "AKIDOPS");
  EXPECT_EQ(creds.secret_access_key, "secretops");
  EXPECT_EQ(creds.session_token, "tokenops");
  ASSERT_EQ(retrieve(file, "default", &creds), "");
  EXPECT_EQ(creds.access_key_id, "AKIDDEFAULT");
  EXPECT_EQ(creds.session_token, "");
}

TEST_F(SharedCredentials, EmptyValuesAreEmptyTexts) {
  const std::string file =
      dir_.write("c", "[p]\naws_access_key_id =\naws_secret_access_key=\naws_session_token=\n");
  Credentials creds{"x", "y", "z"};
  ASSERT_EQ(retrieve(file, "p", &creds), "");
  EXPECT_EQ(creds.access_key_id, "");
  EXPECT_EQ(creds.secret_access_key, "");
  EXPECT_EQ(creds.session_token, "");
}

TEST_F(SharedCredentials, FileLookupOrder) {
  const std::string named = dir_.write("named/credentials",
                                       "[default]\naws_access_key_id=NAMED\n"
                                       "aws_secret_access_key=s\n");
  dir_.write("home/.aws/credentials",
             "[default]\naws_access_key_id=HOME\naws_secret_access_key=s\n");
  dir_.write("profile/.aws/credentials",
             "[default]\naws_access_key_id=USERPROFILE\naws_secret_access_key=s\n");
  struct Case {
    const char* credentials_file;
    std::string home;
    std::string userprofile;
    const char* key;
  };
  const Case cases[] = {
      {"", dir_.path() + "/home", dir_.path() + "/profile", "HOME"},
      {"", dir_.path() + "/home//", "", "HOME"},
      {"", "", dir_.path() + "/profile", "USERPROFILE"},
      {"set", dir_.path() + "/home", "", "NAMED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ScopedEnv env;
    env.set("AWS_SHARED_CREDENTIALS_FILE", c.credentials_file[0] ? named : "");
    env.set("HOME", c.home);
    env.set("USERPROFILE", c.userprofile);
    Credentials creds;
    ASSERT_EQ(retrieve("", "", &creds), "");
    EXPECT_EQ(creds.access_key_id, c.key);
  }
}

TEST_F(SharedCredentials, HomeJoinedAndCleanedInTexts) {
  env_.set("HOME", dir_.path() + "/u/");
  EXPECT_EQ(retrieve("", ""),
            "SharedCredsLoad: failed to load shared credentials file\n"
            "caused by: open " +
                dir_.path() + "/u/.aws/credentials: no such file or directory");
}

TEST_F(SharedCredentials, ProfileLookupOrder) {
  const std::string file = dir_.write("credentials", kGood);
  Credentials creds;
  env_.set("AWS_PROFILE", "ops");
  ASSERT_EQ(retrieve(file, "", &creds), "");
  EXPECT_EQ(creds.access_key_id, "AKIDOPS");
  ASSERT_EQ(retrieve(file, "default", &creds), "");
  EXPECT_EQ(creds.access_key_id, "AKIDDEFAULT");
  env_.set("AWS_PROFILE", "");
  ASSERT_EQ(retrieve(file, "", &creds), "");
  EXPECT_EQ(creds.access_key_id, "AKIDDEFAULT");
}

TEST_F(SharedCredentials, Failures) {
  const std::string dir = dir_.path();
  const std::string good = dir_.write("good", kGood);
  const std::string no_key = dir_.write("no_key", "[p]\naws_secret_access_key=s\n");
  const std::string no_secret = dir_.write("no_secret", "[p]\naws_access_key_id=AKID\n");
  const std::string broken = dir_.write("broken", "[p]\naws_access_key_id AKID\n");
  const std::string unclosed = dir_.write("unclosed", "[p\n");
  struct Case {
    std::string file;
    const char* profile;
    std::string text;
  };
  const Case cases[] = {
      {dir + "/missing", "p",
       "SharedCredsLoad: failed to load shared credentials file\ncaused by: open " + dir +
           "/missing: no such file or directory"},
      {dir, "p",
       "SharedCredsLoad: failed to load shared credentials file\ncaused by: BOM: read " + dir +
           ": is a directory"},
      {broken, "p",
       "SharedCredsLoad: failed to load shared credentials file\ncaused by: key-value delimiter "
       "not found: line 2"},
      {unclosed, "p",
       "SharedCredsLoad: failed to load shared credentials file\ncaused by: unclosed section: "
       "[p\n"},
      {good, "shop-dev",
       "SharedCredsLoad: failed to get profile\ncaused by: error when getting section: section "
       "'shop-dev' not exists"},
      {no_key, "p",
       "SharedCredsAccessKey: shared credentials p in " + no_key +
           " did not contain aws_access_key_id\ncaused by: error when getting key of section 'p': "
           "key 'aws_access_key_id' not exists"},
      {no_secret, "p",
       "SharedCredsSecret: shared credentials p in " + no_secret +
           " did not contain aws_secret_access_key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(retrieve(c.file, c.profile), c.text);
  }
}

TEST_F(SharedCredentials, NoHomeAtAll) {
  env_.set("HOME", "");
  env_.set("USERPROFILE", "");
  EXPECT_EQ(retrieve("", "p"), "UserHomeNotFound: user home directory not found.");
}

TEST_F(SharedCredentials, FailureTextsHoldNoSecret) {
  const std::string file =
      dir_.write("c", "[p]\naws_secret_access_key = TopSecretValue\naws_session_token=Tok123\n");
  const std::string text = retrieve(file, "p");
  EXPECT_NE(text, "");
  EXPECT_EQ(text.find("TopSecretValue"), std::string::npos);
  EXPECT_EQ(text.find("Tok123"), std::string::npos);
}

using test_support::CountingProvider;

TEST(CredentialsObject, ReadsOnceUntilExpired) {
  auto provider = std::make_shared<CountingProvider>();
  CredentialsObject object(provider);
  EXPECT_EQ(provider->reads, 0);
  Credentials creds;
  Error err;
  ASSERT_TRUE(object.get(&creds, &err));
  ASSERT_TRUE(object.get(&creds, &err));
  EXPECT_EQ(provider->reads, 1);
  EXPECT_EQ(creds.access_key_id, "AKID1");
  object.expire();
  ASSERT_TRUE(object.get(&creds, &err));
  EXPECT_EQ(provider->reads, 2);
  EXPECT_EQ(creds.access_key_id, "AKID2");
}

TEST(CredentialsObject, FailureIsNotKept) {
  auto provider = std::make_shared<CountingProvider>();
  provider->fail = true;
  CredentialsObject object(provider);
  Credentials creds;
  Error err;
  EXPECT_FALSE(object.get(&creds, &err));
  EXPECT_EQ(err.text(), "Broken: no");
  provider->fail = false;
  EXPECT_TRUE(object.get(&creds, &err));
  EXPECT_EQ(provider->reads, 2);
}

TEST(StaticCredentials, GivesItsValuesAndRefusesEmptyOnes) {
  Credentials creds;
  Error err;
  ASSERT_TRUE(static_credentials_provider({"AKID", "secret", "token"})->retrieve(&creds, &err));
  EXPECT_EQ(creds.session_token, "token");
  EXPECT_FALSE(static_credentials_provider({"AKID", "", "token"})->retrieve(&creds, &err));
  EXPECT_EQ(err.text(), "EmptyStaticCreds: static credentials are empty");
}

}  // namespace
}  // namespace platform::aws
