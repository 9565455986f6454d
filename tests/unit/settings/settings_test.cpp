#include "settings/settings.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

TEST(LevelAnswer, DecimalOnlyClampedTo32Bits) {
  struct Case {
    const char* answer;
    std::optional<std::int64_t> level;
  } cases[] = {
      {"3", 3},
      {"+3", 3},
      {"-1", -1},
      {"0", 0},
      {"3 ", std::nullopt},
      {" 3", std::nullopt},
      {"three", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"0x10", std::nullopt},
      {"3\r", std::nullopt},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483648LL},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483648LL},
      {"-2147483649", -2147483648LL},
      {"000000000000000000000000000000000000012", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(parse_level_answer(c.answer), c.level);
  }
}

}  // namespace
}  // namespace settings
