#include "terraform/actions.h"

#include "command_runner/run_command.h"
#include "platform/log.h"
#include "terraform/backend_record.h"
#include "terraform/command_sets.h"

namespace terraform {
namespace log = platform::log;
using command_runner::run_command;

void setup_remote_state(const TerraformOptions& options) {
  if (!run_command(options.program, remote_state_args(options))) {
    log::print_and_stop({"[INFO] Remote state failed to be set up. Aborting.\n"});
  }
  if (options.backend_init) {
    const BackendProblem problem = s3_backend_problem(backend_record_path());
    if (!problem.found.empty() && problem.no_s3_block) {
      log::printf_and_stop(
          "[ERROR] Remote state is not in the bucket %s: %s. The templates declare no backend "
          "\"s3\" block, so Terraform keeps the state on this machine. Add terraform { backend "
          "\"s3\" {} } to a .tf file of this directory and run again. Aborting.",
          {options.state.bucket, problem.found});
    }
    if (!problem.found.empty()) {
      log::printf_and_stop("[ERROR] Remote state is not in the bucket %s: %s. Aborting.",
                           {options.state.bucket, problem.found});
    }
  }
  log::print({"[INFO] Remote State was set up successfully."});
}

void plan(const TerraformOptions& options) {
  // With init, .terraform holds the downloaded providers and the backend record; `get -update`
  // and `init` refresh what the older command set deleted the directory for.
  if (!options.backend_init) {
    log::print({"[INFO] Deleting Terraform cache directory."});
    if (!run_command("rm", {"-rf", ".terraform"})) {
      log::print_and_stop({"[ERROR] Failed to delete Terraform cache directory. Aborting."});
    }
  }
  log::print({"[INFO] Deleting Terraform old plan."});
  if (!run_command("rm", {"-f", "plans/plan.tfplan"})) {
    log::print_and_stop({"[ERROR] Failed to delete Terraform old plan. Aborting."});
  }
  log::print({"[INFO] Fetching Terraform modules and updating existing ones."});
  if (!run_command(options.program, {"get", "-update=true"})) {
    log::print_and_stop({"[ERROR] Failed to fetch Terraform modules. Aborting."});
  }
  setup_remote_state(options);
  log::print({"[INFO] Running Terraform plan."});
  if (!run_command(options.program, plan_args(options))) {
    log::print_and_stop({"[ERROR] Failed to run Terraform plan. Aborting."});
  }
}

void apply(const TerraformOptions& options) {
  if (options.backend_init && !options.targets.empty()) {
    log::print(
        {"[WARN] The targets given with -t are not passed to apply: they were fixed when the plan "
         "was made, and the saved plan is applied as it was made."});
  }
  log::print({"[INFO] Applying Terraform plan."});
  if (!run_command(options.program, apply_args(options))) {
    log::print_and_stop({"[ERROR] Failed to apply Terraform plan. Aborting."});
  }
}

void show_outputs(const TerraformOptions& options) {
  setup_remote_state(options);
  log::print({"[INFO] Displaying Terraform outputs."});
  if (!run_command(options.program, {"output"})) {
    log::print_and_stop({"[ERROR] Failed to get Terraform outputs. Aborting."});
  }
}

}  // namespace terraform
