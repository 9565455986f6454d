// Reading the first document: syntax error texts, what is (not) parsed, anchors and aliases.

#include <gtest/gtest.h>

#include "records.h"

namespace yaml_test {
namespace {

struct ErrorCase {
  std::string input;
  std::string error;
};

TEST(YamlSyntax, ErrorTexts) {
  const ErrorCase cases[] = {
      {"a: b: c", "yaml: mapping values are not allowed in this context"},
      {"a: b\nc\nd: e", "yaml: line 3: could not find expected ':'"},
      {"x: 1\nx: 2\n:", "yaml: line 2: did not find expected key"},
      {"a:\n\tb\n", "yaml: line 2: found character that cannot start any token"},
      {"a: \xFF", "yaml: invalid leading UTF-8 octet"},
      {"a: \x01", "yaml: control characters are not allowed"},
      {"a: *nope", "yaml: unknown anchor 'nope' referenced"},
      // The unknown alias stops reading before the later syntax error is seen.
      {"a: *x\nb: [", "yaml: unknown anchor 'x' referenced"},
      // An anchor is not known before its own node starts.
      {"a: *x\nb: &x 1", "yaml: unknown anchor 'x' referenced"},
      // A syntax error in the first document wins over values that do not fit.
      {"count: abc\nb: [", "yaml: line 2: did not find expected node content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Settings s;
    EXPECT_EQ(decode_into(c.input, &s), c.error);
  }
}

TEST(YamlSyntax, OnlyTheFirstDocumentIsRead) {
  const std::string inputs[] = {"a: b\n...\nc: [", "a: b\n---\n{{", "{a: 1}}",
                                "count: 4\n---\ncount: 5\n"};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    Settings s;
    EXPECT_EQ(decode_into(input, &s), "");
  }
  Settings s;
  ASSERT_EQ(decode_into("count: 4\n---\ncount: 5\n", &s), "");
  EXPECT_EQ(s.count, 4);
}

TEST(YamlSyntax, NoDocumentDecodesNothing) {
  const std::string inputs[] = {"", "\n", "   \n\n", "# only a comment\n", "# a\n# b"};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    Settings s{7, "keep", "keep", "keep"};
    Record r = bind(s);
    const platform::Result<> decoded = platform::yaml::decode(input, r);
    EXPECT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(s, (Settings{7, "keep", "keep", "keep"}));
  }
}

TEST(YamlSyntax, AliasesTakeTheLatestAnchor) {
  Settings s;
  ASSERT_EQ(decode_into("a: &p one\nb: &p two\nowner: *p\nfolder: &q x\n"
                        "file_name: *q\n",
                        &s),
            "");
  EXPECT_EQ(s.owner, "two");
  EXPECT_EQ(s.file_name, "x");
}

TEST(YamlSyntax, DeepNestingIsReadAndDecodedWithoutRecursion) {
  constexpr int kDepth = 5000;
  std::string deep_sequence = "a: " + std::string(kDepth, '[') + std::string(kDepth, ']') + "\n";
  Settings s;
  EXPECT_EQ(decode_into(deep_sequence, &s), "");

  std::string deep_merge;
  for (int i = 0; i < kDepth; ++i) deep_merge += "{<<: ";
  deep_merge += "{count: 3}";
  deep_merge += std::string(kDepth, '}');
  ASSERT_EQ(decode_into(deep_merge, &s), "");
  EXPECT_EQ(s.count, 3);
}

TEST(YamlSyntax, NestingBeyondTheLimitIsRefusedWithoutStalling) {
  // Far deeper input would keep libyaml's scanner busy for minutes; the limit stops it early.
  const std::string hostile = "a: " + std::string(200000, '[');
  Settings s;
  EXPECT_EQ(decode_into(hostile, &s), "yaml: exceeded max depth of 10000");
  // The root mapping and 9999 sequences are just within the limit.
  EXPECT_EQ(decode_into("a: " + std::string(9999, '[') + std::string(9999, ']'), &s), "");
}

}  // namespace
}  // namespace yaml_test
