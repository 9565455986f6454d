/*
 * Tests how an MFA session is kept in the user's kernel keyring and found again. A scope is turned
 * into a key description, the session is encoded as lines of text and stored under it, and a
 * lookup decodes it and weighs its expiration against the time passed in. The description and
 * payload tests are pure, while the KeptSession tests use the real keyring and are skipped where
 * it cannot be read. The last table covers taking the account number out of an ARN.
 */
#include "aws_access/mfa_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "aws_access/account_check.h"
#include "platform/aws/iso_time.h"
#include "platform/keyring.h"

namespace aws_access {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::system_clock;

// The '+', '/' and '=' in the values show that the payload carries them unescaped.
MfaSession sample_session(system_clock::time_point expiration) {
  return MfaSession{{"ASIAKEY", "secret/+=", "token+/=="}, expiration};
}

TEST(MfaSessionKey, EachPartOfTheScopeMakesItsOwnKey) {
  const MfaSessionScope scope{"/home/a/.aws/credentials", "ops", "AKIA1", "arn:mfa/x",
                              "https://sts.amazonaws.com/"};
  const std::string description = mfa_session_key_description(scope);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(description.rfind("kavrel:mfa-session:", 0), 0U);
  EXPECT_EQ(description.size(), std::string("kavrel:mfa-session:").size() + 64);
  // The same scope must always give the same description, since a lookup computes it anew to find
  // the key.
  EXPECT_EQ(description, mfa_session_key_description(scope));
  // Pointers to members let the loop change one part at a time. A field added to the scope has to
  // be added here to be covered.
  std::string MfaSessionScope::*parts[] = {
      &MfaSessionScope::credentials_file, &MfaSessionScope::root_profile,
      &MfaSessionScope::access_key_id, &MfaSessionScope::device, &MfaSessionScope::sts_endpoint};
  for (auto part : parts) {
    MfaSessionScope other = scope;
    other.*part += "x";
    EXPECT_NE(mfa_session_key_description(other), description);
  }
  // The parts are delimited: moving a byte from one to the next makes another key.
  MfaSessionScope shifted = scope;
  // Joined without a delimiter, "ops" with "AKIA1" and "op" with "sAKIA1" would both read
  // "opsAKIA1".
  shifted.root_profile = "op";
  shifted.access_key_id = "sAKIA1";
  EXPECT_NE(mfa_session_key_description(shifted), description);
}

TEST(MfaSessionPayload, RoundTripAndRefusals) {
  const MfaSession session = sample_session(system_clock::from_time_t(1797879814));
  const std::string payload = encode_mfa_session(session);
  // The layout is a header with its version, the expiration in epoch seconds and the three
  // credential values, each line closed by a line break.
  EXPECT_EQ(payload, "kavrel-mfa-session 1\n1797879814\nASIAKEY\nsecret/+=\ntoken+/==\n");
  MfaSession decoded;
  ASSERT_TRUE(decode_mfa_session(payload, &decoded));
  EXPECT_EQ(decoded.expiration, session.expiration);
  EXPECT_EQ(decoded.credentials.access_key_id, "ASIAKEY");
  EXPECT_EQ(decoded.credentials.secret_access_key, "secret/+=");
  EXPECT_EQ(decoded.credentials.session_token, "token+/==");

  // A far-future expiration (a planted key) is held at the latest time, never overflowed.
  for (const char* far : {"99999999999", "9223372036854775807"}) {
    SCOPED_TRACE(far);
    ASSERT_TRUE(decode_mfa_session(
        std::string("kavrel-mfa-session 1\n") + far + "\nASIAKEY\nsecret\ntoken\n", &decoded));
    EXPECT_EQ(decoded.expiration, platform::aws::time_from_epoch_seconds(LLONG_MAX));
    // A multiplication that wrapped could land in the past. Where the clock counts nanoseconds in
    // 64 bits, 99999999999 seconds would need about 1e20 and the limit is near 9.2e18.
    EXPECT_GT(decoded.expiration, system_clock::now() + hours(24 * 365 * 100));
  }

  // The closing line break is what shows that the token is whole: without it, a cut token would
  // look like a shorter valid one. Extra lines, a negative time and an empty key id are refused
  // too.
  const char* broken[] = {
      "",
      "kavrel-mfa-session 1\n1797879814\nASIAKEY\nsecret\ntoken",    // cut short
      "kavrel-mfa-session 2\n1797879814\nASIAKEY\nsecret\ntoken\n",  // another layout
      "kavrel-mfa-session 1\n17978x9814\nASIAKEY\nsecret\ntoken\n",
      "kavrel-mfa-session 1\n-5\nASIAKEY\nsecret\ntoken\n",
      "kavrel-mfa-session 1\n1797879814\n\nsecret\ntoken\n",
      "kavrel-mfa-session 1\n1797879814\nASIAKEY\nsecret\ntoken\nmore\n",
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decode_mfa_session(text, &decoded));
  }
}

/// Against the real user keyring, with a scope no other run uses; skipped where it is refused.
class KeptSession : public ::testing::Test {
 protected:
  // A missing probe key is no obstacle, as the read then succeeds with false; only an error skips
  // the test.
  void SetUp() override {
    std::string payload;
    if (const auto read = platform::keyring::read_user_key("kavrel-unit-test:probe", &payload);
        !read) {
      GTEST_SKIP() << "the kernel keyring cannot be used here: " << read.error().text;
    }
  }
  // Runs after failed tests as well, so no key is left behind for the next test, which uses the
  // same scope.
  void TearDown() override {
    (void)platform::keyring::remove_user_key(mfa_session_key_description(scope));
  }
  // The process id keeps runs at the same time from touching each other's keys.
  const MfaSessionScope scope{"/unit-test/" + std::to_string(::getpid()), "p", "AKIA", "dev", "e"};
};

TEST_F(KeptSession, KeptFoundWithEnoughTimeLeftAndDropped) {
  // One fixed time serves all calls, so the time left is exact: two hours at first, then 14
  // minutes in the lookup that finds none.
  const system_clock::time_point now = system_clock::now();
  MfaSession found;
  EXPECT_EQ(find_mfa_session(scope, now, &found), MfaSessionLookup::none);
  ASSERT_TRUE(keep_mfa_session(scope, sample_session(now + hours(2)), now));
  EXPECT_EQ(find_mfa_session(scope, now, &found), MfaSessionLookup::live);
  EXPECT_EQ(found.credentials.session_token, "token+/==");
  // Less than the margin left: not used (the key itself stays until the kernel drops it).
  EXPECT_EQ(find_mfa_session(scope, now + hours(2) - minutes(14), &found), MfaSessionLookup::none);
  drop_mfa_session(scope);
  EXPECT_EQ(find_mfa_session(scope, now, &found), MfaSessionLookup::none);
}

TEST_F(KeptSession, AKeyThatDoesNotDecodeIsDropped) {
  // Stores directly under the session's key, past the encoder, to get a payload that cannot be
  // decoded.
  ASSERT_TRUE(platform::keyring::store_user_key(mfa_session_key_description(scope), "garbage",
                                                seconds(600)));
  MfaSession found;
  // Capturing must begin before the lookup, which writes the warning.
  testing::internal::CaptureStderr();
  EXPECT_EQ(find_mfa_session(scope, system_clock::now(), &found), MfaSessionLookup::none);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[WARN] The cached MFA session of dev could not be read; it was dropped."),
            std::string::npos)
      << log;
  std::string payload;
  // A result holding false means the read worked and found no key, so the entry is really gone and
  // not just unreadable.
  EXPECT_EQ(platform::keyring::read_user_key(mfa_session_key_description(scope), &payload),
            platform::Result<bool>(false));
}

TEST(ArnAccount, Table) {
  // The account is the fifth part between colons, and it counts only if another colon follows: the
  // ARN that ends right after its number gives an empty text. The partition may differ, as aws-cn
  // does, but the first part must be "arn".
  const std::pair<const char*, const char*> cases[] = {
      {"arn:aws:sts::123456789012:assumed-role/deployer/s", "123456789012"},
      {"arn:aws:iam::123456789012:user/ops", "123456789012"},
      {"arn:aws-cn:sts::210987654321:assumed-role/r/s", "210987654321"},
      {"arn:aws:sts::123456789012", ""},
      {"nra:aws:sts::123456789012:x", ""},
      {"", ""},
  };
  for (const auto& [arn, account] : cases) {
    SCOPED_TRACE(arn);
    EXPECT_EQ(arn_account(arn), account);
  }
}

}  // namespace
}  // namespace aws_access
