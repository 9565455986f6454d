/*
 * Builds the `RunContext` from a loaded project, the tool settings, the targets and the
 * environment. derive_run_context first puts account and environment into its own copy of the
 * project, because the state names, the account check and the AWS lookups all read them from
 * there. The state record is then filled in steps between the checks, and the AWS record is made
 * only for a run that connects.
 */
#include "run_context.h"

#include "kavrel/working_directory.h"
#include "platform/env.h"
#include "platform/log.h"

namespace log = platform::log;

namespace {

std::string lookup(const platform::yaml::TextMap& table, const std::string& key) {
  auto it = table.find(key);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace

// Needs account and environment already set in `c`; state_key has the same precondition.
std::string state_bucket_name(const conf& c) {
  return c.Project + "-" + c.account + "-" + c.environment + "-tfstate";
}

std::string state_key(const conf& c) {
  return c.Project + "-" + c.account + "-" + c.environment + ".tfstate";
}

std::pair<std::string, std::string> account_and_environment(const std::string& wd) {
  const auto last = wd.rfind('/');
  if (last == std::string::npos) return {std::string(), wd};
  std::string environment = wd.substr(last + 1);
  // Handles a directory directly below the root, such as /web, and keeps `last - 1` below from
  // wrapping around.
  if (last == 0) return {std::string(), environment};
  const auto before = wd.rfind('/', last - 1);
  const auto start = before == std::string::npos ? 0 : before + 1;
  return {wd.substr(start, last - start), environment};
}

RunContext derive_run_context(conf project, const kavrel::Kavrel_config& settings,
                              const std::vector<std::string>& targets, bool connects) {
  RunContext ctx;
  // `project` was passed by value, so this changes the copy that ends up in the context.
  std::tie(project.account, project.environment) =
      account_and_environment(kavrel::working_directory_or_stop());

  const std::string device = platform::env::get("MFA_DEVICE_ID");
  std::string token;
  if (!device.empty()) {
    log::printf("[INFO] MFA device with id: %s was detected in the environment. Using it.\n",
                {device});
    token = platform::env::get("MFA_TOKEN");
    if (token.empty()) {
      log::print(
          {"[INFO] No mfa token was provided in the env. Set `MFA_TOKEN` in your environment if "
           "you want to use one."});
    }
    // MFA is on only when both device and token are present; a device alone leaves it off,
    // although its id is still copied into the AWS record.
    ctx.use_mfa = !token.empty();
  } else {
    log::print(
        {"[INFO] No mfa device id is set in the env. Set `MFA_DEVICE_ID` in your environment if "
         "you want to use one."});
  }

  // Stops before an empty name can reach the bucket name, the key and the two accepted account
  // names.
  if (project.Project.empty()) {
    log::print_and_stop({"[ERROR] No project is set in your project.yaml configuration."});
  }

  const std::string dev_account = project.Project + "-dev";
  const std::string prd_account = project.Project + "-prd";
  ctx.state_config.Bucket_name = state_bucket_name(project);
  ctx.state_config.State_filename = state_key(project);
  ctx.state_config.Encrypt_s3_state = project.Encrypt_s3_state;
  ctx.state_config.Versioning = true;
  ctx.state_config.TargetsTF = targets;

  // Only the two exact names pass, so for project shop a directory shop-test ends the run.
  if (project.account != dev_account && project.account != prd_account) {
    log::printf_and_stop(
        "[ERROR] Account directories do not match project name. Name found: %s, expected %s-dev "
        "or %s-prd\n",
        {project.account, project.Project, project.Project});
  }
  check_terraform_keys(project);
  ctx.state_config.Backend_init = project.Backend_init;
  ctx.state_config.State_lock = project.State_lock;
  ctx.state_config.Terraform_program = terraform_program(project);

  // Role and account id are looked up whether or not STS is used, and are empty when the account
  // has no entry. `Use_sts` records which way of access applies, and it also picks the profile.
  if (connects) {
    aws_helper::Config aws;
    aws.Region = project.Region;
    aws.Profile = project.Use_sts ? settings.Root_profile : project.account;
    aws.Role = lookup(project.Roam_roles, project.account);
    aws.Account_id = lookup(project.Accounts_mapping, project.account);
    aws.Use_mfa = ctx.use_mfa;
    aws.Use_sts = project.Use_sts;
    aws.Mfa_device_id = device;
    aws.Mfa_token = token;
    ctx.awsconf = aws;
  }
  // The move comes last because the steps above still read `project`; nothing may use its fields
  // after this line.
  ctx.project = std::move(project);
  return ctx;
}
