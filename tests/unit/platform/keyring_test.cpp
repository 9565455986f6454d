#include "platform/keyring.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace platform::keyring {
namespace {

/// A description no other test or run uses, and the key removed again whatever happens.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string payload, problem;
    if (read_user_key(description, &payload, &problem) == Lookup::failed) {
      GTEST_SKIP() << "the kernel keyring cannot be used here: " << problem;
    }
  }
  void TearDown() override {
    std::string problem;
    remove_user_key(description, &problem);
  }

  /// The /proc/keys line of the key: its timeout and permissions are the kernel's own account.
  std::string proc_line() const {
    std::ifstream keys("/proc/keys");
    for (std::string line; std::getline(keys, line);) {
      if (line.find(description) != std::string::npos) return line;
    }
    return "";
  }

  const std::string description = "kavrel-unit-test:" + std::to_string(::getpid()) + ":" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(KeyringTest, StoreReplaceReadRemove) {
  std::string payload, problem;
  EXPECT_EQ(read_user_key(description, &payload, &problem), Lookup::absent);
  ASSERT_TRUE(store_user_key(description, std::string("first\0with nul", 14),
                             std::chrono::seconds(600), &problem))
      << problem;
  ASSERT_EQ(read_user_key(description, &payload, &problem), Lookup::found);
  EXPECT_EQ(payload, std::string("first\0with nul", 14));

  const std::string big(10000, 'x');  // larger than the first read buffer
  ASSERT_TRUE(store_user_key(description, big, std::chrono::seconds(600), &problem));
  ASSERT_EQ(read_user_key(description, &payload, &problem), Lookup::found);
  EXPECT_EQ(payload, big);

  const std::string line = proc_line();
  ASSERT_FALSE(line.empty());
  std::istringstream fields(line);
  std::string id, flags, usage, timeout, permissions;
  fields >> id >> flags >> usage >> timeout >> permissions;
  EXPECT_EQ(permissions, "3f3f0000");  // possessor and user all, group and others nothing
  EXPECT_TRUE(timeout == "10m" || timeout == "9m") << timeout;

  EXPECT_TRUE(remove_user_key(description, &problem));
  EXPECT_EQ(read_user_key(description, &payload, &problem), Lookup::absent);
  EXPECT_TRUE(remove_user_key(description, &problem));  // none left: still fine
}

}  // namespace
}  // namespace platform::keyring
