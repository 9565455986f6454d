#pragma once
// What a saved plan changes, read from Terraform's JSON form of it (`terraform show -json PLAN`):
// the resources it creates, updates, deletes and replaces, and the addresses of those it destroys.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace terraform {

/// The changes of one plan, counted by kind. A replacement (["delete","create"] or
/// ["create","delete"]) counts only as a replacement here; Terraform's own summary counts it both
/// to add and to destroy, as to_add() and to_destroy() do.
struct PlanChanges {
  std::int64_t create = 0;
  std::int64_t update = 0;
  std::int64_t remove = 0;            ///< ["delete"]
  std::int64_t replace = 0;           ///< delete and create, in either order
  std::vector<std::string> deleted;   ///< addresses of the deleted resources, in plan order
  std::vector<std::string> replaced;  ///< addresses of the replaced resources, in plan order

  std::int64_t to_add() const { return create + replace; }
  std::int64_t to_destroy() const { return remove + replace; }
  bool operator==(const PlanChanges&) const = default;
};

/// Counts the resource changes of `show_json`, the output of `terraform show -json PLAN`. Refuses
/// a document that is not JSON, not a plan of a format version this reader knows (major 0 or 1),
/// whose resource_changes is not a list of changes with an address and a list of actions, or that
/// holds an action list Terraform does not document. Terraform leaves resource_changes out of a
/// plan that changes nothing; a plan is told from other JSON by its planned_values then.
platform::Result<PlanChanges> plan_changes(std::string_view show_json);

/// The terraform_version of `version_json`, the output of `terraform version -json`.
platform::Result<std::string> terraform_version(std::string_view version_json);

}  // namespace terraform
