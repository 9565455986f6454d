#pragma once
// The run once it is resolved: its one action, step by step, on the AWS session it connects.

#include "resolved_run.h"

/// Performs the run's one action, connecting first for every action but the module fetch. Returns
/// when the action returned; every failure ends the run.
void run_sequence(const ResolvedRun& run);
