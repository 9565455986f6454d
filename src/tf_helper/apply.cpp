#include "platform/log.h"
#include "tf_helper/exec.h"
#include "tf_helper/tf_helper.h"

namespace tf_helper {
namespace log = platform::log;

std::vector<std::string> apply_args(const Config& config) {
  std::vector<std::string> args = {"apply", "plans/plan.tfplan"};
  for (const auto& target : config.TargetsTF) args.push_back("-target=" + target);
  return args;
}

void Config::Apply() const {
  log::print({"[INFO] Applying Terraform plan."});
  if (!ExecCmd("terraform", apply_args(*this))) {
    log::print_and_stop({"[ERROR] Failed to apply Terraform plan. Aborting."});
  }
}

}  // namespace tf_helper
