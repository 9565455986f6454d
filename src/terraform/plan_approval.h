#pragma once
// The operator's approval of one reviewed plan before it is applied to a protected environment:
// the environment's name typed back on the terminal, or, without a terminal, the plan's id in
// KAVREL_APPROVE.

#include <string>

#include "platform/result.h"
#include "terraform/plan_guard.h"

namespace terraform {

/// Whether `approval` (KAVREL_APPROVE) names the plan with SHA-256 `plan_sha256`: its 12-digit
/// plan id or the whole digest, in either case of hex digits.
bool approves(const std::string& approval, const std::string& plan_sha256);

/// Logs the plan's summary and every address it destroys or replaces, then asks on the terminal
/// (not standard input) "Type the environment name to apply this plan: " and succeeds only when
/// the answer is `environment` exactly. Without a terminal, succeeds only when KAVREL_APPROVE
/// approves this plan. Fails with a whole sentence saying why the plan is not applied.
platform::Result<> approve_apply(const PlanGuard& guard, const std::string& environment);

}  // namespace terraform
