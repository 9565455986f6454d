#include "platform/log.h"
#include "tf_helper/exec.h"
#include "tf_helper/tf_helper.h"

namespace tf_helper {
namespace log = platform::log;

std::vector<std::string> plan_args(const Config& config) {
  // Terraform 0.12 and later refuse -module-depth; -input=false keeps a missing variable from
  // waiting on a prompt whose standard input is /dev/null.
  std::vector<std::string> args =
      config.Backend_init
          ? std::vector<std::string>{"plan", "-input=false", "-refresh=true",
                                     "-out=plans/plan.tfplan", "-var-file=params/env.tfvars"}
          : std::vector<std::string>{"plan", "-module-depth=3", "-refresh=true",
                                     "-out=plans/plan.tfplan", "-var-file=params/env.tfvars"};
  for (const auto& target : config.TargetsTF) args.push_back("-target=" + target);
  return args;
}

void Config::Plan(const kavrel::Kavrel_config& /*kavrel_conf*/) const {
  // With init, .terraform holds the downloaded providers and the backend record; `get -update`
  // and `init` refresh what the older command set deleted the directory for.
  if (!Backend_init) {
    log::print({"[INFO] Deleting Terraform cache directory."});
    if (!ExecCmd("rm", {"-rf", ".terraform"})) {
      log::print_and_stop({"[ERROR] Failed to delete Terraform cache directory. Aborting."});
    }
  }
  log::print({"[INFO] Deleting Terraform old plan."});
  if (!ExecCmd("rm", {"-f", "plans/plan.tfplan"})) {
    log::print_and_stop({"[ERROR] Failed to delete Terraform old plan. Aborting."});
  }
  log::print({"[INFO] Fetching Terraform modules and updating existing ones."});
  if (!ExecCmd(Terraform_program, {"get", "-update=true"})) {
    log::print_and_stop({"[ERROR] Failed to fetch Terraform modules. Aborting."});
  }
  Setup_remote_state();
  log::print({"[INFO] Running Terraform plan."});
  if (!ExecCmd(Terraform_program, plan_args(*this))) {
    log::print_and_stop({"[ERROR] Failed to run Terraform plan. Aborting."});
  }
}

}  // namespace tf_helper
