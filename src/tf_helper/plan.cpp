#include "platform/log.h"
#include "tf_helper/exec.h"
#include "tf_helper/tf_helper.h"

namespace tf_helper {
namespace log = platform::log;

std::vector<std::string> plan_args(const Config& config) {
  std::vector<std::string> args = {"plan", "-module-depth=3", "-refresh=true",
                                   "-out=plans/plan.tfplan", "-var-file=params/env.tfvars"};
  for (const auto& target : config.TargetsTF) args.push_back("-target=" + target);
  return args;
}

void Config::Plan(const kavrel::Kavrel_config& /*kavrel_conf*/) const {
  log::print({"[INFO] Deleting Terraform cache directory."});
  if (!ExecCmd("rm", {"-rf", ".terraform"})) {
    log::print_and_stop({"[ERROR] Failed to delete Terraform cache directory. Aborting."});
  }
  log::print({"[INFO] Deleting Terraform old plan."});
  if (!ExecCmd("rm", {"-f", "plans/plan.tfplan"})) {
    log::print_and_stop({"[ERROR] Failed to delete Terraform old plan. Aborting."});
  }
  log::print({"[INFO] Fetching Terraform modules and updating existing ones."});
  if (!ExecCmd("terraform", {"get", "-update=true"})) {
    log::print_and_stop({"[ERROR] Failed to fetch Terraform modules. Aborting."});
  }
  Setup_remote_state();
  log::print({"[INFO] Running Terraform plan."});
  if (!ExecCmd("terraform", plan_args(*this))) {
    log::print_and_stop({"[ERROR] Failed to run Terraform plan. Aborting."});
  }
}

}  // namespace tf_helper
