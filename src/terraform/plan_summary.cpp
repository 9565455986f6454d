/*
 * Reduces Terraform's JSON output to the few facts the tool needs: the changes of a plan and the
 * program's version. Both public functions parse through object_of with a filter that names the
 * members to keep, so a large document is not held whole. plan_changes checks the format version
 * first, then hands each entry to count_change, which sorts it by its action list and adds to one
 * shared PlanChanges. The first entry that cannot be understood fails the whole plan.
 */
#include "terraform/plan_summary.h"

#include "platform/json.h"
#include "platform/json_write.h"

namespace terraform {
namespace json = platform::json;
using platform::fail;

namespace {

// none is an entry that is understood and left uncounted; unknown makes count_change fail, so a
// new action cannot slip by as no change.
enum class Kind { none, create, update, remove, replace, unknown };

/// The kind of one change's action list, as Terraform's JSON output format documents them.
Kind kind_of(const std::vector<std::string>& actions) {
  using List = std::vector<std::string>;
  // Whole lists are compared, length and order included. An empty list or ["create","update"]
  // matches nothing here and ends as unknown.
  if (actions == List{"no-op"} || actions == List{"read"} || actions == List{"forget"}) {
    return Kind::none;
  }
  if (actions == List{"create"}) return Kind::create;
  if (actions == List{"update"}) return Kind::update;
  if (actions == List{"delete"}) return Kind::remove;
  if (actions == List{"delete", "create"} || actions == List{"create", "delete"}) {
    return Kind::replace;
  }
  return Kind::unknown;
}

// Quotes each action and joins them with commas, as in ["create","update"]; an empty list gives
// [].
std::string listed(const std::vector<std::string>& actions) {
  std::string text = "[";
  for (std::size_t i = 0; i < actions.size(); ++i) text += (i ? "," : "") + json::quote(actions[i]);
  return text + "]";
}

/// Adds one entry of resource_changes; fails with what is wrong with entry `index`.
platform::Result<> count_change(const json::Value& entry, std::size_t index, PlanChanges* changes) {
  // The index counts from 0, so the third entry is named resource_changes[2].
  const std::string where = "resource_changes[" + std::to_string(index) + "]";
  const std::string* address = entry.string_member("address");
  if (address == nullptr) return fail(where + " has no address");
  const json::Value* change = entry.member("change");
  // A missing change and a change without actions both end as null here and share one error.
  const json::Value* actions = change == nullptr ? nullptr : change->member("actions");
  if (actions == nullptr || actions->kind != json::Value::Kind::array) {
    return fail(where + " (" + *address + ") has no list of actions");
  }
  // The names are gathered before any counting, since a replacement shows only in the pair of
  // actions, not in either one alone.
  std::vector<std::string> names;
  for (const json::Value& action : actions->items) {
    if (action.kind != json::Value::Kind::string) {
      return fail(where + " (" + *address + ") has an action that is not a text");
    }
    names.push_back(action.text);
  }
  switch (kind_of(names)) {
    case Kind::none:
      break;
    case Kind::create:
      ++changes->create;
      break;
    case Kind::update:
      ++changes->update;
      break;
    case Kind::remove:
      ++changes->remove;
      changes->deleted.push_back(*address);
      break;
    case Kind::replace:
      ++changes->replace;
      changes->replaced.push_back(*address);
      break;
    case Kind::unknown:
      return fail(where + " (" + *address + ") has the actions " + listed(names) +
                  ", which this reader does not know");
  }
  return {};
}

/// What the count reads of a plan. The rest (the values before and after each change, the
/// configuration, the prior state) is most of a large plan's JSON, and may hold secrets: it is
/// checked as JSON but never held.
bool read_of_plan(const std::vector<std::string>& path) {
  // The path holds member names from the root and must not be empty. List positions are not part
  // of it: the address of every entry is tested as resource_changes, address.
  if (path.size() == 1) {
    return path[0] == "format_version" || path[0] == "resource_changes" ||
           path[0] == "planned_values";
  }
  if (path[0] != "resource_changes") return false;  // planned_values: its presence is enough
  if (path.size() == 2) return path[1] == "address" || path[1] == "change";
  // Of a change only its actions are kept, which leaves out the values before and after it.
  return path.size() == 3 && path[1] == "change" && path[2] == "actions";
}

/// The document as a JSON object, keeping what `keep` asks for; `what` names it in the error.
platform::Result<json::Value> object_of(std::string_view text, const char* what,
                                        const json::KeepMember& keep) {
  platform::Result<json::Value> doc = json::parse(text, keep);
  if (!doc) return fail(std::string(what) + " is not JSON: " + doc.error().text);
  if (!doc->is_object()) return fail(std::string(what) + " is not a JSON object");
  return doc;
}

}  // namespace

platform::Result<PlanChanges> plan_changes(std::string_view show_json) {
  auto doc = object_of(show_json, "the plan's JSON", read_of_plan);
  if (!doc) return tl::unexpected(doc.error());
  const std::string* format = doc->string_member("format_version");
  if (format == nullptr) return fail("the plan's JSON has no format_version");
  // The dot belongs to the test: "1.2" passes, while "10.0" and a bare "1" are refused. rfind with
  // position 0 looks at the start of the text only.
  if (format->rfind("0.", 0) != 0 && format->rfind("1.", 0) != 0) {
    return fail("the plan's JSON has format_version " + json::quote(*format) +
                ", a major version this reader does not know");
  }
  PlanChanges changes;
  const json::Value* list = doc->member("resource_changes");
  if (list == nullptr) {
    if (doc->member("planned_values") != nullptr) return changes;  // a plan without changes
    return fail("the plan's JSON has no resource_changes");
  }
  if (list->kind != json::Value::Kind::array) {
    return fail("the plan's JSON has a resource_changes that is not a list");
  }
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    // Counts made before a bad entry are dropped with the local changes, so a caller gets a full
    // count or an error.
    if (auto counted = count_change(list->items[i], i, &changes); !counted) {
      return tl::unexpected(counted.error());
    }
  }
  return changes;
}

platform::Result<std::string> terraform_version(std::string_view version_json) {
  auto doc =
      object_of(version_json, "the version's JSON", [](const std::vector<std::string>& path) {
        // Only the top-level member is kept; one of the same name deeper in the document does not
        // match.
        return path.size() == 1 && path[0] == "terraform_version";
      });
  if (!doc) return tl::unexpected(doc.error());
  const std::string* version = doc->string_member("terraform_version");
  // An empty version is treated like a missing one, so a successful result is never an empty text.
  if (version == nullptr || version->empty()) {
    return fail("the version's JSON has no terraform_version");
  }
  return *version;
}

}  // namespace terraform
