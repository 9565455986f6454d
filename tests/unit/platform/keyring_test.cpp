#include "platform/keyring.h"

#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

namespace platform::keyring {
namespace {

/// A description no other test or run uses, and the key removed again whatever happens.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string payload;
    if (const Result<bool> read = read_user_key(description, &payload); !read) {
      GTEST_SKIP() << "the kernel keyring cannot be used here: " << read.error().text;
    }
  }
  void TearDown() override { (void)remove_user_key(description); }

  /// The /proc/keys line of the key: its timeout and permissions are the kernel's own account.
  std::string proc_line() const {
    std::ifstream keys("/proc/keys");
    for (std::string line; std::getline(keys, line);) {
      if (line.find(description) != std::string::npos) return line;
    }
    return "";
  }

  /// The timeout and permissions fields of the key's /proc/keys line.
  std::pair<std::string, std::string> timeout_and_permissions() const {
    std::istringstream fields(proc_line());
    std::string id, flags, usage, timeout, permissions;
    fields >> id >> flags >> usage >> timeout >> permissions;
    return {timeout, permissions};
  }

  /// The exit status of `body` run in a child process (gtest's assertions do not cross fork).
  static int in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string description = "kavrel-unit-test:" + std::to_string(::getpid()) + ":" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(KeyringTest, StoreReplaceReadRemove) {
  std::string payload;
  EXPECT_EQ(read_user_key(description, &payload), Result<bool>(false));
  const Result<> stored =
      store_user_key(description, std::string("first\0with nul", 14), std::chrono::seconds(600));
  ASSERT_TRUE(stored) << stored.error().text;
  ASSERT_EQ(read_user_key(description, &payload), Result<bool>(true));
  EXPECT_EQ(payload, std::string("first\0with nul", 14));

  const std::string big(10000, 'x');  // larger than the first read buffer
  ASSERT_TRUE(store_user_key(description, big, std::chrono::seconds(600)));
  ASSERT_EQ(read_user_key(description, &payload), Result<bool>(true));
  EXPECT_EQ(payload, big);

  const auto [timeout, permissions] = timeout_and_permissions();
  EXPECT_EQ(permissions, "003f0000");  // the user all, possessors, group and others nothing
  EXPECT_TRUE(timeout == "10m" || timeout == "9m") << timeout;

  EXPECT_TRUE(remove_user_key(description));
  EXPECT_EQ(read_user_key(description, &payload), Result<bool>(false));
  EXPECT_TRUE(remove_user_key(description));  // none left: still fine
}

long keyctl(int operation, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
  return ::syscall(SYS_keyctl, operation, a, b, c, 0);
}

/// A new session keyring for the calling process, as `keyctl session` makes; with `link_user`
/// it links the user keyring, as a login session's keyring does.
bool join_new_session_keyring(bool link_user) {
  const long session = keyctl(KEYCTL_JOIN_SESSION_KEYRING, 0);
  if (session < 0) return false;
  return !link_user || keyctl(KEYCTL_LINK, static_cast<unsigned long>(KEY_SPEC_USER_KEYRING),
                              static_cast<unsigned long>(session)) == 0;
}

// Under a session keyring that does not link the user keyring, a key made straight in the user
// keyring is not possessed, and its owner may not set its permissions or timeout.
TEST_F(KeyringTest, AKeyIsKeptWithItsLimitsUnderASessionKeyringOfItsOwn) {
  const int status = in_child([&] {
    if (!join_new_session_keyring(false)) return 2;
    if (!store_user_key(description, "payload", std::chrono::seconds(600))) return 3;
    std::string payload;
    return read_user_key(description, &payload) == Result<bool>(true) && payload == "payload" ? 0
                                                                                              : 4;
  });
  ASSERT_EQ(status, 0);
  const auto [timeout, permissions] = timeout_and_permissions();
  EXPECT_EQ(permissions, "003f0000");
  EXPECT_TRUE(timeout == "10m" || timeout == "9m") << timeout;
}

// Another uid that kept the user's session keyring (so that it possesses what the user keyring
// holds) reads nothing: possession gives no right.
TEST_F(KeyringTest, AnotherUidHoldingTheSessionKeyringCannotReadTheKey) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing to another uid needs root";
  const int status = in_child([&] {
    if (!join_new_session_keyring(true)) return 2;
    if (!store_user_key(description, "secret", std::chrono::seconds(600))) return 3;
    const long serial = keyctl(KEYCTL_SEARCH, static_cast<unsigned long>(KEY_SPEC_USER_KEYRING),
                               reinterpret_cast<unsigned long>("user"),
                               reinterpret_cast<unsigned long>(description.c_str()));
    if (serial < 0) return 4;
    constexpr gid_t kOther = 65534;
    if (::setresgid(kOther, kOther, kOther) != 0 || ::setresuid(kOther, kOther, kOther) != 0) {
      return 5;
    }
    char buffer[64];
    const long size = keyctl(KEYCTL_READ, static_cast<unsigned long>(serial),
                             reinterpret_cast<unsigned long>(buffer), sizeof buffer);
    return size < 0 && errno == EACCES ? 0 : 6;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace platform::keyring
