#pragma once
// The guard of a saved plan: a record beside plans/plan.tfplan of what the plan was made for
// (its digest, the account and caller, the region and remote state, the Terraform program, the
// time) and what it changes, written when the plan is made and checked before it is applied.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "terraform/plan_summary.h"

namespace terraform {

inline constexpr const char* kPlanFile = "plans/plan.tfplan";
inline constexpr const char* kGuardFile = "plans/plan.tfplan.guard";

/// The most a guard file may hold: its addresses of a plan that destroys many thousand resources
/// fit well within it.
inline constexpr std::size_t kGuardFileLimit = 4 * 1024 * 1024;

/// Everything a guard file holds.
struct PlanGuard {
  std::string plan_sha256;  ///< lower-case hex of the plan file
  std::string account_id;
  std::string caller_arn;
  std::string region;
  std::string state_bucket;
  std::string state_key;
  std::string terraform_path;  ///< the program as found on PATH, absolute
  std::string terraform_sha256;
  std::string terraform_version;
  std::string created;  ///< UTC, "YYYY-MM-DDTHH:MM:SSZ"
  PlanChanges changes;
  bool operator==(const PlanGuard&) const = default;
};

/// The plan id: the first 12 hex digits of the plan's SHA-256.
std::string plan_id(const std::string& plan_sha256);

/// `when` as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_time_text(std::time_t when);
/// The time of a "YYYY-MM-DDTHH:MM:SSZ" text; nothing for any other form or an impossible date.
std::optional<std::time_t> parse_utc_time(std::string_view text);

/// The guard as a JSON document. Fails when a text in it is not UTF-8 (a program path), which
/// JSON cannot hold.
platform::Result<std::string> encode_guard(const PlanGuard& guard);
/// Reads a guard document back; fails naming the first field that is missing or of another type.
platform::Result<PlanGuard> decode_guard(std::string_view text);

/// Writes the guard to `path` as a new file of mode 0600 (what was there, a link included, is
/// removed first), through a temporary file renamed into place.
platform::Result<> write_guard(const std::string& path, const PlanGuard& guard);
/// Reads the guard at `path`: a plain file within kGuardFileLimit (not a link, a FIFO or a
/// device) holding a whole guard document. Errors name the path.
platform::Result<PlanGuard> read_guard(const std::string& path);

/// What this run would apply with, to be compared with the guard.
struct ApplyFacts {
  std::string plan_sha256;
  std::string account_id;
  std::string state_bucket;
  std::string state_key;
  std::string terraform_path;
  std::string terraform_sha256;
  std::time_t now = 0;
  std::optional<std::int64_t> max_age_minutes;  ///< plan-max-age-minutes; none: no limit
};

/// Fails with a text naming the first thing that differs between the guard and this run: the
/// plan's digest, the account, the state bucket or key, the Terraform program's path or digest,
/// or the plan's age past the limit.
platform::Result<> check_guard(const PlanGuard& guard, const ApplyFacts& facts);

}  // namespace terraform
