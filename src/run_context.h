#pragma once
// The run context: account and environment from the working directory, the MFA settings from the
// environment, the state bucket and key names, and the two Config records the actions work from.

#include <optional>
#include <string>
#include <vector>

#include "aws_helper/conn.h"
#include "conf.h"
#include "kavrel/configure.h"
#include "tf_helper/tf_helper.h"

struct RunContext {
  conf project;  ///< with account and environment set
  bool use_mfa = false;
  tf_helper::Config state_config;
  std::optional<aws_helper::Config> awsconf;  ///< only when the run connects to AWS
};

/// "PROJECT-ACCOUNT-ENVIRONMENT-tfstate"
std::string state_bucket_name(const conf& c);
/// "PROJECT-ACCOUNT-ENVIRONMENT.tfstate"
std::string state_key(const conf& c);

/// Splits a working directory into its last two components: {account, environment}.
std::pair<std::string, std::string> account_and_environment(const std::string& working_directory);

/// Derives the run context in its fixed order: working directory, account and environment, MFA
/// lines, project check, derived names, account check, the Terraform keys of the project file, and
/// (when `connects`) the AWS record. Ends the run when the working directory cannot be read, the
/// project has no name, the account directory is not named after the project, or the Terraform
/// keys are refused (check_terraform_keys).
RunContext derive_run_context(conf project, const kavrel::Kavrel_config& settings,
                              const std::vector<std::string>& targets, bool connects);
