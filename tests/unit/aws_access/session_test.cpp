// connect() without a role: the profile's credentials exported once for the children, the AWS
// variables of the tool's own environment cleared first, and the session's configuration.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "aws_access/session.h"
#include "platform/log.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace aws_access {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// Both tests fill these with a left-over value before connecting, so a variable that connect()
// neither sets nor clears shows up as "left over" in the checks.
constexpr const char* kExported[] = {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY",
                                     "AWS_SECURITY_TOKEN", "AWS_SESSION_TOKEN",
                                     "AWS_DEFAULT_REGION"};

// Keeps an unset variable (nullopt) apart from one set to an empty string, so a token exported as
// "" does not pass for a cleared one.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

/// The log without the "YYYY/MM/DD HH:MM:SS " prefix of each line.
std::string without_times(const std::string& log) {
  // The match may begin with the newline that ends the line before, so $1 puts it back; without it
  // the log's lines would run together.
  static const std::regex prefix("(^|\n)[0-9/]{10} [0-9:]{8} ");
  return std::regex_replace(log, prefix, "$1");
}

/// The session connect(request) returned or the line it failed with, and its log.
struct Connected {
  // Exactly one of session and failure is set, depending on whether connect() succeeded.
  std::optional<Session> session;
  std::optional<std::string> failure;
  std::string log;
};

Connected connect_logged(const AccessRequest& request, const TempDir& dir) {
  const std::string log_path = dir.file("log");
  const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  platform::log::set_output_fd_for_tests(log_fd);
  Connected result;
  platform::Result<Session> connected = connect(request);
  if (connected) {
    result.session.emplace(std::move(*connected));
  } else {
    result.failure = connected.error().text;
  }
  // The log goes back to standard error before the descriptor is closed, so that later messages do
  // not go to a closed or reused number.
  platform::log::set_output_fd_for_tests(STDERR_FILENO);
  ::close(log_fd);
  result.log = without_times(test_support::read_file(log_path));
  return result;
}

TEST(Connect, ExportsTheProfilesCredentialsAndClearsTheRest) {
  // The first profile has no token, so both token variables must end up unset although they held a
  // value before; the second expects "tok" in both.
  struct Case {
    const char* profile_lines;
    std::optional<std::string> token;  // both token variables
  } cases[] = {
      {"aws_access_key_id = AKID\naws_secret_access_key = secret\n", std::nullopt},
      {"aws_access_key_id = AKID\naws_secret_access_key = secret\naws_session_token = tok\n",
       "tok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile_lines);
    TempDir dir;
    ScopedEnv env;
    for (const char* name : kExported) env.set(name, "left over");
    env.set("AWS_SHARED_CREDENTIALS_FILE",
            dir.write("credentials", std::string("[shop-dev]\n") + c.profile_lines));
    const Connected run =
        connect_logged({"eu-west-1", "shop-dev", std::nullopt, std::nullopt}, dir);
    ASSERT_TRUE(run.session.has_value()) << run.log;
    EXPECT_EQ(run.session->client_config().region, "eu-west-1");
    EXPECT_EQ(env_value("AWS_ACCESS_KEY_ID"), "AKID");
    EXPECT_EQ(env_value("AWS_SECRET_ACCESS_KEY"), "secret");
    EXPECT_EQ(env_value("AWS_SESSION_TOKEN"), c.token);
    EXPECT_EQ(env_value("AWS_SECURITY_TOKEN"), c.token);
    EXPECT_EQ(env_value("AWS_DEFAULT_REGION"), "eu-west-1");
    EXPECT_EQ(run.log,
              "[INFO] Using aws shared credentials profile: shop-dev\n"
              "[INFO] Initializing S3 Connection\n");
  }
}

TEST(Connect, ProfileWithoutCredentialsFailsAndExportsNothing) {
  TempDir dir;
  ScopedEnv env;
  for (const char* name : kExported) env.set(name, "left over");
  // The file is there but names only another profile, so what fails is finding credentials for
  // shop-dev.
  env.set("AWS_SHARED_CREDENTIALS_FILE", dir.write("credentials", "[other]\n"));
  const Connected run = connect_logged({"eu-west-1", "shop-dev", std::nullopt, std::nullopt}, dir);
  ASSERT_TRUE(run.failure.has_value()) << run.log;
  EXPECT_EQ(run.log, "[INFO] Using aws shared credentials profile: shop-dev\n");
  // A search from position 0 backwards can match only at the start, so this checks a prefix and
  // leaves the reason after it open.
  EXPECT_EQ(run.failure->rfind("[ERROR] Failed to get aws credentials for profile: "
                               "shop-dev with error: ",
                               0),
            0u)
      << *run.failure;
  // The old values are gone even though connecting failed, and the region is not exported either.
  for (const char* name : kExported) EXPECT_EQ(env_value(name), std::nullopt) << name;
}

}  // namespace
}  // namespace aws_access
