#pragma once
// The run, resolved once before anything acts: the working directory with its account and
// environment, the checked paths, the state bucket and key, the Terraform options and the AWS
// access request. The layers below are handed plain parts of it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
};

struct ResolvedRun {
  Action action = Action::plan;
  std::string working_directory;  ///< logical, absolute
  std::string account;            ///< the working directory's parent's name
  std::string environment;        ///< the working directory's name
  std::string project_file;       ///< the project file's path, "../" per level
  /// Program, command set, state bucket and key, encryption, locking and targets.
  terraform::TerraformOptions terraform;
  std::optional<aws_access::AccessRequest> aws;  ///< only when the run connects to AWS
  std::optional<modules::ModuleFetch> modules;   ///< only when the action is the module fetch
  std::optional<PlanGuardUse> guard;             ///< only with plan-guard, for -p and -a
};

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

/// Resolves the run in its fixed order: project file, working directory, account and environment,
/// MFA lines, project check, derived names, account check, the Terraform keys of the project file,
/// the AWS access request (when the flags connect) and the module fetch's paths (when that is the
/// action). Ends the run at the first of those that fails.
ResolvedRun resolve_run(const ActionFlags& flags, const std::vector<std::string>& targets,
                        const settings::Settings& user_settings);
