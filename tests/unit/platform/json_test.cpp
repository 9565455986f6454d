/*
 * Runs literal JSON through parse and checks either the tree it gives back or the whole error
 * text. Expected offsets count bytes from zero in the text that parse receives, so a changed input
 * needs its offset counted again. The last test also passes a filter that decides which members
 * stay in the tree.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::json {
namespace {

TEST(Json, ReadsNestedValues) {
  const Result<Value> parsed = parse(
      " {\"a\": [1, -2.5e3, true, null], \"b\": {\"c\": \"x\\u00e9\\ud83d\\ude00\\n\"},"
      " \"a2\": false, \"b\": {\"c\": \"later\"}} ");
  ASSERT_TRUE(parsed) << parsed.error().text;
  Value doc = *parsed;
  ASSERT_TRUE(doc.is_object());
  const Value* a = doc.member("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->items.size(), 4u);
  EXPECT_EQ(a->items[1].kind, Value::Kind::number);
  EXPECT_EQ(a->items[1].text, "-2.5e3");
  EXPECT_TRUE(a->items[2].boolean);
  EXPECT_EQ(a->items[3].kind, Value::Kind::null);
  // A repeated name keeps the later value.
  EXPECT_EQ(*doc.member("b")->string_member("c"), "later");
  // The name is found but holds an array: string_member gives null for that too.
  EXPECT_EQ(doc.string_member("a"), nullptr);

  // A failed parse becomes a default Value here and shows up as a text mismatch. The tree that a
  // was looked up in is replaced, so a must not be used from here on.
  doc = parse("\"x\\u00e9\\ud83d\\ude00\\n\\/\"").value_or(Value());
  EXPECT_EQ(doc.text, "x\xC3\xA9\xF0\x9F\x98\x80\n/");
}

TEST(Json, RefusesWhatIsNotStrictJson) {
  struct Case {
    std::string input;
    const char* error;
  };
  // In 01 the 0 is a complete number, so the 1 at offset 1 is left over. A bad literal is placed
  // at its start instead, as nul at offset 0.
  const Case cases[] = {
      {"", "unexpected end of input at offset 0"},
      {"{\"a\":1,}", "expected a member name at offset 7"},
      {"{'a':1}", "expected a member name at offset 1"},
      {"[1 2]", "expected ',' or ']' at offset 3"},
      {"{} {}", "unexpected data after the value at offset 3"},
      {"01", "unexpected data after the value at offset 1"},
      {"1.", "invalid number at offset 2"},
      {"nul", "invalid literal at offset 0"},
      {"\"a\tb\"", "control character in a string at offset 2"},
      {"\"\\x\"", "invalid escape at offset 2"},
      {"\"\\ud800\"", "invalid surrogate at offset 7"},
      {"\"\xFF\"", "invalid UTF-8 at offset 1"},
      {std::string(kMaxDepth + 1, '['), "nesting too deep at offset 64"},
      {"{\"secret\": AKIAEXAMPLE}", "invalid character at offset 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(parse(c.input), platform::fail(c.error));
  }
}

}  // namespace
}  // namespace platform::json

namespace platform::json {
namespace {

TEST(Json, KeepsOnlyTheMembersAskedFor) {
  // The path holds member names from the top down and no entry for an array element: the first id
  // arrives as list, id and is kept, while list, big is dropped.
  const KeepMember keep = [](const std::vector<std::string>& path) {
    return path[0] == "list" && (path.size() == 1 || path[1] == "id");
  };
  const Result<Value> parsed =
      parse(R"({"list": [{"id": "a", "big": {"x": [1, 2]}}, {"id": "b"}, 3],
                        "other": {"id": "c"}, "id": "d"})",
            keep);
  ASSERT_TRUE(parsed) << parsed.error().text;
  const Value& doc = *parsed;
  EXPECT_EQ(doc.members.size(), 1u);
  const Value* list = doc.member("list");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items.size(), 3u);
  EXPECT_EQ(list->items[0].members.size(), 1u);
  EXPECT_EQ(*list->items[0].string_member("id"), "a");
  EXPECT_EQ(*list->items[1].string_member("id"), "b");
  EXPECT_EQ(list->items[2].text, "3");

  // What is not kept is still checked: a fault there fails the whole document.
  EXPECT_EQ(parse(R"({"list": [], "other": {"x": [1,]}})", keep),
            platform::fail("invalid character at offset 31"));
  // The escape fills offsets 11 to 16, so its missing second half is reported at 17.
  EXPECT_EQ(parse(R"({"other": "\ud800"})", keep),
            platform::fail("invalid surrogate at offset 17"));
}

}  // namespace
}  // namespace platform::json
