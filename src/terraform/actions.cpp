/*
 * Runs the steps of each Terraform action in a fixed order. step() turns a failed command into the
 * line the run ends with, and the actions return that error at once, so a later step can count on
 * the earlier ones. Both plan and show_outputs go through setup_remote_state, since both need
 * Terraform pointed at the bucket's state. options.backend_init selects the command set and, with
 * it, the check of the backend record.
 */
#include "terraform/actions.h"

#include <string>
#include <vector>

#include "command_runner/run_command.h"
#include "platform/log.h"
#include "terraform/backend_record.h"
#include "terraform/command_sets.h"

namespace terraform {
namespace log = platform::log;
using command_runner::run_command;
using platform::fail;
using platform::Result;

namespace {

/// Runs one step; fails with `failure`, the line the run ends with, when the command fails.
Result<> step(const std::string& program, const std::vector<std::string>& args,
              const char* failure) {
  if (!run_command(program, args)) return fail(failure);
  return {};
}

}  // namespace

Result<> setup_remote_state(const TerraformOptions& options) {
  if (Result<> set = step(options.program, remote_state_args(options),
                          "[INFO] Remote state failed to be set up. Aborting.\n");
      !set) {
    return set;
  }
  // A successful init does not prove that the state is in the bucket, so the record it left is
  // read back. Without backend_init the command's own result decides.
  if (options.backend_init) {
    const BackendProblem problem = s3_backend_problem(backend_record_path());
    if (!problem.found.empty() && problem.no_s3_block) {
      return fail(log::format(
          "[ERROR] Remote state is not in the bucket %s: %s. The templates declare no backend "
          "\"s3\" block, so Terraform keeps the state on this machine. Add terraform { backend "
          "\"s3\" {} } to a .tf file of this directory and run again. Aborting.",
          {options.state.bucket, problem.found}));
    }
    // Problems that do not point to a missing "s3" block, such as an unreadable record, are
    // reported with their cause alone, without the advice about the templates.
    if (!problem.found.empty()) {
      return fail(log::format("[ERROR] Remote state is not in the bucket %s: %s. Aborting.",
                              {options.state.bucket, problem.found}));
    }
  }
  log::info("Remote State was set up successfully.");
  return {};
}

Result<> plan(const TerraformOptions& options) {
  // With init, .terraform holds the downloaded providers and the backend record; `get -update`
  // and `init` refresh what the older command set deleted the directory for.
  if (!options.backend_init) {
    log::info("Deleting Terraform cache directory.");
    if (Result<> removed = step("rm", {"-rf", ".terraform"},
                                "[ERROR] Failed to delete Terraform cache directory. Aborting.");
        !removed) {
      return removed;
    }
  }
  log::info("Deleting Terraform old plan.");
  // With the old plan gone first, a failure in a later step leaves no earlier plan for apply to
  // pick up. The -f makes a missing file no failure.
  if (Result<> removed = step("rm", {"-f", "plans/plan.tfplan"},
                              "[ERROR] Failed to delete Terraform old plan. Aborting.");
      !removed) {
    return removed;
  }
  log::info("Fetching Terraform modules and updating existing ones.");
  if (Result<> fetched = step(options.program, {"get", "-update=true"},
                              "[ERROR] Failed to fetch Terraform modules. Aborting.");
      !fetched) {
    return fetched;
  }
  // Comes after the cache removal because the older command set keeps its remote state
  // configuration in .terraform, and before plan because plan reads that state.
  if (Result<> set = setup_remote_state(options); !set) return set;
  log::info("Running Terraform plan.");
  return step(options.program, plan_args(options),
              "[ERROR] Failed to run Terraform plan. Aborting.");
}

Result<> apply(const TerraformOptions& options) {
  if (options.backend_init && !options.targets.empty()) {
    log::warn(
        "The targets given with -t are not passed to apply: they were fixed when the plan "
        "was made, and the saved plan is applied as it was made.");
  }
  log::info("Applying Terraform plan.");
  return step(options.program, apply_args(options),
              "[ERROR] Failed to apply Terraform plan. Aborting.");
}

Result<> show_outputs(const TerraformOptions& options) {
  if (Result<> set = setup_remote_state(options); !set) return set;
  log::info("Displaying Terraform outputs.");
  return step(options.program, {"output"}, "[ERROR] Failed to get Terraform outputs. Aborting.");
}

}  // namespace terraform
