#pragma once
// The run once it is resolved: the AWS session when the run connects, then its one action.

#include "resolved_run.h"

/// Connects when `run.aws` is set, then performs the run's one action. Returns when the action
/// returned; every failure ends the run.
void run_sequence(const ResolvedRun& run);
