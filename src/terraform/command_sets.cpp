#include "terraform/command_sets.h"

namespace terraform {

std::vector<std::string> remote_state_args(const TerraformOptions& options) {
  const RemoteState& state = options.state;
  const std::string encrypt = state.encrypt ? "true" : "false";
  if (options.backend_init) {
    std::vector<std::string> args = {
        "init", "-input=false", "-backend-config=bucket=" + state.bucket,
        "-backend-config=key=" + state.key, "-backend-config=encrypt=" + encrypt};
    if (state.lock) args.push_back("-backend-config=use_lockfile=true");
    return args;
  }
  return {"remote",
          "config",
          "-backend=S3",
          "-backend-config=bucket=" + state.bucket,
          "-backend-config=key=" + state.key,
          "-backend-config=encrypt=" + encrypt};
}

std::vector<std::string> plan_args(const TerraformOptions& options) {
  // Terraform 0.12 and later refuse -module-depth; -input=false keeps a missing variable from
  // waiting on a prompt whose standard input is /dev/null.
  std::vector<std::string> args =
      options.backend_init
          ? std::vector<std::string>{"plan", "-input=false", "-refresh=true",
                                     "-out=plans/plan.tfplan", "-var-file=params/env.tfvars"}
          : std::vector<std::string>{"plan", "-module-depth=3", "-refresh=true",
                                     "-out=plans/plan.tfplan", "-var-file=params/env.tfvars"};
  for (const auto& target : options.targets) args.push_back("-target=" + target);
  return args;
}

std::vector<std::string> apply_args(const TerraformOptions& options) {
  // Current Terraform reads its options before the plan file and takes no planning option
  // (-target among them) with a saved plan: the targets are already inside it.
  if (options.backend_init) return {"apply", "-input=false", "plans/plan.tfplan"};
  std::vector<std::string> args = {"apply", "plans/plan.tfplan"};
  for (const auto& target : options.targets) args.push_back("-target=" + target);
  return args;
}

}  // namespace terraform
