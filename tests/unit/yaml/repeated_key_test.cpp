// Keys written twice in one mapping: found wherever they are, merges and aliases aside.

#include "platform/yaml/repeated_key.h"

#include <gtest/gtest.h>

namespace yaml_test {
namespace {

using platform::yaml::first_repeated_key;

struct RepeatCase {
  const char* input;
  const char* key;  ///< null when none is repeated
  std::size_t line;
};

TEST(YamlRepeatedKey, FoundInAnyMappingAtItsSecondOccurrence) {
  const RepeatCase cases[] = {
      {"a: 1\nb: 2\n", nullptr, 0},
      {"a: 1\na: 2\n", "a", 2},
      // Quoting does not make another key; the earliest repetition in the text is named.
      {"x:\n  s: 1\n  s: 2\ny: 1\ny: 2\n", "s", 3},
      {"y: 1\nx:\n  s: 1\n  \"s\": 2\ny: 2\n", "s", 4},
      {"net: {source: a, source: b}\n", "source", 1},
      {"- {a: 1}\n- {b: 1, b: 2}\n", "b", 2},
      // The same key in two mappings is no repetition.
      {"a: {k: 1}\nb: {k: 1}\n", nullptr, 0},
      // Merges are not keys of their own, and what they bring in is not written twice.
      {"base: &b {k: 1}\nx:\n  <<: *b\n  <<: *b\n  k: 2\n", nullptr, 0},
      {"x:\n  \"<<\": 1\n  \"<<\": 2\n", "<<", 3},
      // Nothing to say about text that is not YAML, or holds no document.
      {"a: [\n", nullptr, 0},
      {"", nullptr, 0},
      {"a: *nope\na: 1\n", nullptr, 0},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.input);
    const auto found = first_repeated_key(c.input);
    if (c.key == nullptr) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->key, c.key);
    EXPECT_EQ(found->line, c.line);
  }
}

TEST(YamlRepeatedKey, DeepNestingNeedsNoStack) {
  std::string deep(5000, '[');
  deep += "{a: 1, a: 2}";
  deep += std::string(5000, ']');
  const auto found = first_repeated_key(deep);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->key, "a");
}

}  // namespace
}  // namespace yaml_test
