#pragma once
// The plan guard's two steps around the Terraform actions: after a plan, the guard is written from
// what Terraform says of the plan and of itself; before an apply, this run is compared with it.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/result.h"
#include "terraform/plan_guard.h"
#include "terraform/terraform_options.h"

namespace terraform {

/// Who and where the run is, as the driver learnt it from AWS and the project file.
struct GuardIdentity {
  std::string account_id;
  std::string caller_arn;
  std::string region;
};

/// The most `terraform show -json` may print; a large infrastructure's plan is many megabytes.
inline constexpr std::size_t kShowJsonLimit = 128 * 1024 * 1024;

/// After `terraform plan` wrote plans/plan.tfplan: reads it with `terraform show -json` and the
/// program with `terraform version -json` (both captured within a size and time limit, never
/// shown), and writes the guard. The texts of its failures are whole sentences; no guard is left
/// behind then.
platform::Result<PlanGuard> guard_plan(const TerraformOptions& options,
                                       const GuardIdentity& identity, std::time_t now);

/// Before `terraform apply`: the guard of plans/plan.tfplan, when this run matches it (see
/// check_guard). Fails, in whole sentences, when there is none or anything differs.
platform::Result<PlanGuard> check_plan_before_apply(const TerraformOptions& options,
                                                    const std::string& account_id,
                                                    std::optional<std::int64_t> max_age_minutes,
                                                    std::time_t now);

/// Removes the guard file (none there is no failure): after an apply, so that the plan cannot be
/// applied twice, and before a new plan is made.
platform::Result<> remove_guard();

/// "Plan for ACCOUNT/ENVIRONMENT: N to add, M to change, K to destroy (R of them replaced); plan
/// id ID"
std::string plan_summary_line(const PlanGuard& guard, const std::string& environment);

}  // namespace terraform
