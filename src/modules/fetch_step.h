#pragma once
// One step of the locked fetch (resolving, fetching): its jobs run side by side, and once they
// have all ended, the line that ends the run when a module failed or an interrupt came.

#include <string>
#include <vector>

#include "modules/module_blocks.h"
#include "modules/module_swap.h"
#include "platform/process/child_group.h"
#include "platform/result.h"

namespace modules {

/// The line that ends a locked fetch that failed.
inline constexpr const char* kFetchFailed =
    "[ERROR] Failed to fetch Terraform modules from remote. Aborting.";

/// Shared by the jobs of one step: the blocks, and whether any module failed.
struct StepState {
  ModuleBlocks& blocks;
  bool failed = false;
};

/// The line that ends the run after the interrupt `sig`.
std::string interrupted_line(int sig);

/// Runs the jobs of one step, up to 8 commands at a time, starting no further command once a module
/// failed. When every command has ended and every block is shown, fails with the line that ends
/// the run after a failure or an interrupt, the work directory of `swap` (when given) removed.
platform::Result<> run_step(const std::vector<platform::process::Job*>& jobs, StepState& step,
                            ModulesSwap* swap);

}  // namespace modules
