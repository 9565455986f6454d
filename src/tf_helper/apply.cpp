#include "platform/log.h"
#include "tf_helper/exec.h"
#include "tf_helper/tf_helper.h"

namespace tf_helper {
namespace log = platform::log;

std::vector<std::string> apply_args(const Config& config) {
  // Current Terraform reads its options before the plan file and takes no planning option
  // (-target among them) with a saved plan: the targets are already inside it.
  if (config.Backend_init) return {"apply", "-input=false", "plans/plan.tfplan"};
  std::vector<std::string> args = {"apply", "plans/plan.tfplan"};
  for (const auto& target : config.TargetsTF) args.push_back("-target=" + target);
  return args;
}

void Config::Apply() const {
  if (Backend_init && !TargetsTF.empty()) {
    log::print(
        {"[WARN] The targets given with -t are not passed to apply: they were fixed when the plan "
         "was made, and the saved plan is applied as it was made."});
  }
  log::print({"[INFO] Applying Terraform plan."});
  if (!ExecCmd(Terraform_program, apply_args(*this))) {
    log::print_and_stop({"[ERROR] Failed to apply Terraform plan. Aborting."});
  }
}

}  // namespace tf_helper
