#pragma once
// The plan and apply actions of a run with the plan guard: the guard written after the plan, and
// checked (and, for a protected environment, the plan approved) before the apply.

#include "aws_access/session.h"
#include "resolved_run.h"

/// Removes the old plan's guard, makes the plan, then writes its guard and logs its summary.
/// Ends the run at the first failure.
void plan_with_guard(const terraform::TerraformOptions& options, const PlanGuardUse& guard,
                     const aws_access::Session& session);

/// Applies the plan only when this run matches its guard and, in a protected environment, the
/// operator approved it; then removes the guard. Ends the run, before anything runs, when not.
void apply_with_guard(const terraform::TerraformOptions& options, const PlanGuardUse& guard,
                      const aws_access::Session& session);
