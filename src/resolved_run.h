#pragma once
// The run, resolved once before anything acts from the working directory with its account and
// environment, the project file and the settings: one action, and the plain values that action
// hands the layers below.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "action_flags.h"
#include "aws_access/session.h"
#include "modules/module_fetch.h"
#include "settings/settings.h"
#include "terraform/terraform_options.h"

/// The plan guard of a run whose project turns it on (plan-guard: true).
struct PlanGuardUse {
  std::optional<std::int64_t> max_age_minutes;  ///< plan-max-age-minutes; none: no limit
  bool protected_environment = false;           ///< the environment is in protected-environments
  std::string environment;                      ///< the working directory's name, as shown
};

/// What an action on the environment's Terraform state is given: the AWS access it connects with
/// (its credentials are exported to terraform) and the Terraform options (program, command set,
/// state bucket and key, encryption, locking and targets).
struct TerraformRun {
  aws_access::AccessRequest aws;
  terraform::TerraformOptions terraform;
};

/// -s: the state bucket made sure of, then remote state set up.
struct SyncStateRun : TerraformRun {};
/// -p: the plan, guarded when the project turns the guard on.
struct PlanRun : TerraformRun {
  std::optional<PlanGuardUse> guard;
};
/// -u: the module fetch, which needs no AWS access.
struct ModuleFetchRun {
  modules::ModuleFetch fetch;
};
/// -o: the outputs shown.
struct OutputsRun : TerraformRun {};
/// -a: the plan applied, checked against its guard when the project turns the guard on.
struct ApplyRun : TerraformRun {
  std::optional<PlanGuardUse> guard;
};

/// The run resolved once before anything acts: its one action with what that action needs, and
/// nothing else. Whether the run connects to AWS follows from the action alone.
using ResolvedRun = std::variant<SyncStateRun, PlanRun, ModuleFetchRun, OutputsRun, ApplyRun>;

/// "PROJECT-ACCOUNT-ENVIRONMENT-tfstate"
std::string state_bucket_name(const std::string& project, const std::string& account,
                              const std::string& environment);
/// "PROJECT-ACCOUNT-ENVIRONMENT.tfstate"
std::string state_key(const std::string& project, const std::string& account,
                      const std::string& environment);

/// Splits a working directory into its last two components: {account, environment}.
std::pair<std::string, std::string> account_and_environment(const std::string& working_directory);

/// "../" repeated `levels` times followed by the project file name; ends the run for a negative
/// count.
std::string project_file_path(const settings::Settings& user_settings);

/// Resolves the run in its fixed order: the action the flags choose, project file, working
/// directory, account and environment, MFA lines, project check, derived names, account check, the
/// Terraform keys of the project file, then the AWS access request (for every action but the module
/// fetch) or the module fetch's paths. Ends the run at the first of those that fails.
ResolvedRun resolve_run(const ActionFlags& flags, const std::vector<std::string>& targets,
                        const settings::Settings& user_settings);
