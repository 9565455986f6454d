/*
 * Builds documents with ObjectWriter and checks them by exact text, by reading them back with
 * parse, or by asking valid once the members are added.
 */
#include "platform/json_write.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace platform::json {
namespace {

TEST(JsonWrite, ObjectsReadBackAsWritten) {
  // The space before the last word also ends the hex escape, which would otherwise take in the e
  // as another digit.
  const std::string tricky = "q\"b\\s/\n\t\r\x01\x7f\xC3\xA9\xF0\x9F\x98\x80 end";
  ObjectWriter w;
  w.text("name", tricky).integer("count", -42).text_list("items", {"a", tricky, ""});
  w.text_list("none", {});
  ASSERT_TRUE(w.valid());
  const Result<Value> parsed = parse(w.str());
  ASSERT_TRUE(parsed) << parsed.error().text << "\n" << w.str();
  const Value& doc = *parsed;
  EXPECT_EQ(*doc.string_member("name"), tricky);
  EXPECT_EQ(doc.member("count")->text, "-42");
  const Value* items = doc.member("items");
  ASSERT_EQ(items->items.size(), 3u);
  EXPECT_EQ(items->items[1].text, tricky);
  EXPECT_EQ(doc.member("none")->kind, Value::Kind::array);
  EXPECT_TRUE(doc.member("none")->items.empty());
}

TEST(JsonWrite, OneMemberPerLineInOrder) {
  ObjectWriter w;
  w.text("b", "x").integer("a", 1);
  EXPECT_EQ(w.str(), "{\n  \"b\": \"x\",\n  \"a\": 1\n}\n");
  // With no members the braces share one line.
  EXPECT_EQ(ObjectWriter().str(), "{}\n");
}

TEST(JsonWrite, TextThatIsNotUtf8MakesTheDocumentInvalid) {
  ObjectWriter w;
  w.text("path", "/opt/\xFF/terraform");
  EXPECT_FALSE(w.valid());
  ObjectWriter list;
  // A lead byte with nothing after it is enough, even behind a good item.
  list.text_list("items", {"ok", "\xC3"});
  EXPECT_FALSE(list.valid());
}

}  // namespace
}  // namespace platform::json
