#pragma once
// The run once an action flag is on: project file, run context, connection, one action.

#include <string>
#include <vector>

#include "action_flags.h"
#include "kavrel/configure.h"

/// "../" repeated `levels` times followed by `file`; ends the run for a negative count.
std::string project_config_path(const kavrel::Kavrel_config& settings);

/// Performs the run sequence and exactly one action, the first on in the order -s, -p, -u, -o, -a.
/// Returns when the action returned; every failure ends the run.
void run_sequence(const ActionFlags& flags, const std::vector<std::string>& targets,
                  const kavrel::Kavrel_config& settings);
