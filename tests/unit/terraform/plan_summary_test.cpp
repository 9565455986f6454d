/*
 * Checks how a Terraform plan's JSON becomes counts and address lists, and how the version JSON
 * yields its version text. The helpers paste raw text together, so a test can put a malformed
 * piece inside an otherwise valid document. Each document goes through plan_changes or
 * terraform_version, whose result holds either a value or an error text. Error texts are compared
 * whole, so rewording a message in the reader breaks these tests.
 */
#include "terraform/plan_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace terraform {
namespace {

/// A plan document of format 1.2 whose resource_changes is `changes` (a JSON list's inside).
std::string plan_with(const std::string& changes) {
  return R"({"format_version": "1.2", "planned_values": {}, "resource_changes": [)" + changes +
         "]}";
}

// `actions` is pasted as raw JSON, not quoted, so the failure cases can pass a bare string or a
// list holding a number. A delete built here still has a non-null `after`, so the expected counts
// rest on the actions alone.
std::string change(const std::string& address, const std::string& actions) {
  return R"({"address": ")" + address + R"(", "mode": "managed", "change": {"actions": )" +
         actions + R"(, "before": null, "after": {"id": "x"}}})";
}

TEST(PlanSummary, CountsEveryKindOfAction) {
  // Nine entries, of which six are counted: two creates, one update, one delete and two
  // replacements. The read, no-op and forget entries must be accepted without adding to any of the
  // four counters.
  const std::string doc = plan_with(
      change("a.new", R"(["create"])") + "," + change("a.changed", R"(["update"])") + "," +
      change("a.gone", R"(["delete"])") + "," + change("a.swapped", R"(["delete","create"])") +
      "," + change("a.flipped", R"(["create","delete"])") + "," +
      change("data.a.read", R"(["read"])") + "," + change("a.same", R"(["no-op"])") + "," +
      change("a.forgotten", R"(["forget"])") + "," + change("a.other", R"(["create"])"));
  auto changes = plan_changes(doc);
  // Must stop the test on failure, because the lines below dereference the result.
  ASSERT_TRUE(changes) << changes.error().text;
  EXPECT_EQ(changes->create, 2);
  EXPECT_EQ(changes->update, 1);
  EXPECT_EQ(changes->remove, 1);
  // Delete-then-create and create-then-delete both count as one replacement, and neither raises
  // `create` or `remove`.
  EXPECT_EQ(changes->replace, 2);
  EXPECT_EQ(changes->deleted, std::vector<std::string>{"a.gone"});
  // Addresses keep the order of the document; sorted, a.flipped would come first.
  EXPECT_EQ(changes->replaced, (std::vector<std::string>{"a.swapped", "a.flipped"}));
  // As Terraform's own summary counts them: a replacement adds one and destroys one.
  EXPECT_EQ(changes->to_add(), 4);
  // One delete plus two replacements gives 3, just as two creates plus two replacements gives 4
  // above.
  EXPECT_EQ(changes->to_destroy(), 3);
}

TEST(PlanSummary, APlanWithoutChangesLacksTheList) {
  // Terraform leaves resource_changes out when it is empty; older formats (0.x) read the same.
  for (const char* doc :
       {R"({"format_version": "1.0", "planned_values": {"root_module": {}}})",
        R"({"format_version": "0.2", "planned_values": {}, "resource_changes": []})"}) {
    SCOPED_TRACE(doc);
    auto changes = plan_changes(doc);
    ASSERT_TRUE(changes) << changes.error().text;
    // A missing list and an empty one are both a success with nothing in it, not an error.
    EXPECT_EQ(*changes, PlanChanges{});
  }
}

TEST(PlanSummary, RefusesWhatIsNoPlanItKnows) {
  struct Case {
    std::string doc;
    std::string error;
  };
  // The major version is the whole number before the dot, so "10.1" is refused although it starts
  // with 1. Entry errors give the index from 0, and the address too once it is known. Action lists
  // must match a known combination: an empty list or a doubled delete is refused rather than
  // ignored or counted once.
  const Case cases[] = {
      {"", "the plan's JSON is not JSON: unexpected end of input at offset 0"},
      {"Error: Failed to load plan\n",
       "the plan's JSON is not JSON: invalid character at offset 0"},
      {"[]", "the plan's JSON is not a JSON object"},
      {R"({"planned_values": {}})", "the plan's JSON has no format_version"},
      {R"({"format_version": 1, "planned_values": {}})", "the plan's JSON has no format_version"},
      {R"({"format_version": "2.0", "planned_values": {}})",
       "the plan's JSON has format_version \"2.0\", a major version this reader does not know"},
      {R"({"format_version": "10.1", "planned_values": {}})",
       "the plan's JSON has format_version \"10.1\", a major version this reader does not know"},
      // A state's JSON: neither the list nor planned_values.
      {R"({"format_version": "1.0", "values": {}})", "the plan's JSON has no resource_changes"},
      {R"({"format_version": "1.0", "resource_changes": {}})",
       "the plan's JSON has a resource_changes that is not a list"},
      {plan_with(R"({"change": {"actions": ["create"]}})"), "resource_changes[0] has no address"},
      {plan_with(change("a.b", R"(["create"])") + R"(, {"address": "a.c"})"),
       "resource_changes[1] (a.c) has no list of actions"},
      {plan_with(change("a.b", R"("delete")")), "resource_changes[0] (a.b) has no list of actions"},
      {plan_with(change("a.b", R"(["delete", 1])")),
       "resource_changes[0] (a.b) has an action that is not a text"},
      {plan_with(change("a.b", R"(["delete","delete"])")),
       "resource_changes[0] (a.b) has the actions [\"delete\",\"delete\"], which this reader does "
       "not know"},
      {plan_with(change("a.b", R"([])")),
       "resource_changes[0] (a.b) has the actions [], which this reader does not know"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto changes = plan_changes(c.doc);
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().text, c.error);
  }
}

TEST(PlanSummary, TerraformVersion) {
  auto version = terraform_version(
      R"({"terraform_version": "1.9.8", "platform": "linux_amd64", "provider_selections": {}})");
  ASSERT_TRUE(version) << version.error().text;
  EXPECT_EQ(*version, "1.9.8");
  // An empty version text is refused with the same message as a missing one.
  const std::pair<const char*, const char*> refused[] = {
      {"Terraform v1.9.8\n", "the version's JSON is not JSON: invalid character at offset 0"},
      {R"({"platform": "linux_amd64"})", "the version's JSON has no terraform_version"},
      {R"({"terraform_version": ""})", "the version's JSON has no terraform_version"},
  };
  for (const auto& [doc, error] : refused) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(terraform_version(doc).error().text, error);
  }
}

}  // namespace
}  // namespace terraform
