/*
 * Turns the flags, settings, project file and working directory into one `ResolvedRun` holding
 * what the chosen action needs. `resolve_run` sets the order, and the helpers each derive one part
 * of the result. The last two directory names supply the account and environment, which name the
 * state bucket and key; the account also selects the role and account id. Unusable input ends the
 * run on the spot, so callers get no error value to check.
 */
#include "resolved_run.h"

#include <algorithm>
#include <cstdlib>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "project_file.h"

namespace log = platform::log;

namespace {

// A missing key gives an empty string, just as a key mapped to an empty value does, so callers
// cannot tell the two apart.
std::string lookup(const platform::yaml::TextMap& table, const std::string& key) {
  auto it = table.find(key);
  return it == table.end() ? std::string() : it->second;
}

/// The logical working directory; ends the run when it cannot be read.
std::string working_directory_or_stop() {
  platform::Result<std::string> wd = platform::fs::working_directory();
  if (!wd) {
    log::fatal(log::sprint(
        {"Failed to get current working directory. Aborting with error: " + wd.error().text}));
  }
  return *wd;
}

/// The run's MFA policy: the device of MFA_DEVICE_ID and the code of MFA_TOKEN, each announced
/// (the code only with a device), and the settings' session length. The code is taken out of the
/// environment: a used one-time code is of no use to the children, and is theirs to leak.
aws_access::MfaPolicy mfa_policy(const settings::Settings& user_settings) {
  aws_access::MfaPolicy mfa;
  mfa.device = platform::env::get("MFA_DEVICE_ID");
  mfa.code = platform::env::get("MFA_TOKEN");
  mfa.session_hours = user_settings.mfa_session_hours;
  ::unsetenv("MFA_TOKEN");
  // Without a device the policy still carries any code that was read; only the log line about the
  // code is skipped.
  if (mfa.device.empty()) {
    log::info(
        "No mfa device id is set in the env. Set `MFA_DEVICE_ID` in your environment if "
        "you want to use one.");
    return mfa;
  }
  log::info("MFA device with id: %s was detected in the environment. Using it.\n", {mfa.device});
  if (mfa.code.empty()) {
    log::info(
        "No mfa token was provided in the env. Set `MFA_TOKEN` in your environment if "
        "you want to use one.");
  }
  return mfa;
}

/// The account id the credentials must belong to when the project asks for the check; ends the
/// run when the account directory has no mapping to check against.
std::optional<std::string> expected_account(const ProjectFile& project,
                                            const std::string& account) {
  if (!project.check_account) return std::nullopt;
  const auto mapped = project.account_ids.find(account);
  // An id mapped to an empty string stops the run as a missing one does, so a returned id is never
  // empty.
  if (mapped == project.account_ids.end() || mapped->second.empty()) {
    log::fatal("check-account is on, but accounts-mapping has no account id for %s. Aborting.\n",
               {account});
  }
  return mapped->second;
}

/// The module fetch works from the account directory, `levels` - 1 above the working directory;
/// ends the run when there is none.
modules::ModuleFetch module_fetch_paths(const settings::Settings& user_settings,
                                        const std::string& working_directory,
                                        const std::string& project_file) {
  if (user_settings.levels < 1) {
    log::fatal(
        "The levels setting must be at least 1 to fetch modules, found %d. Set it with -c. "
        "Aborting.",
        {user_settings.levels});
  }
  // With levels 2 the prefix is "../", which leads from PROJECT/PROJECT-dev/ENVIRONMENT to
  // PROJECT-dev. Levels 0 would ask for -1 steps up, hence the check above.
  const std::string prefix = platform::fs::parent_dirs(user_settings.levels - 1);
  modules::ModuleFetch fetch;
  fetch.terrafile = platform::fs::absolute_path(prefix + "Terrafile");
  fetch.modules_dir = prefix + user_settings.modules_dir;
  fetch.modules_dir_setting = user_settings.modules_dir;
  fetch.working_directory = working_directory;
  const std::string absolute_project_file = platform::fs::absolute_path(project_file);
  const std::size_t slash = absolute_project_file.rfind('/');
  // For a file directly under the root, such as /main.yaml, the last slash is at 0 and `substr(0,
  // 0)` would be empty, so the root is spelled out.
  fetch.project_root = slash == 0 || slash == std::string::npos
                           ? std::string(1, '/')
                           : absolute_project_file.substr(0, slash);
  return fetch;
}

/// How a connected action reaches AWS: the profile (or the root profile with the role to assume),
/// the MFA policy, and the account the credentials must belong to; ends the run when that account
/// has no mapping to check against.
aws_access::AccessRequest access_request(const ProjectFile& project,
                                         const settings::Settings& user_settings,
                                         const std::string& account,
                                         const aws_access::MfaPolicy& mfa) {
  aws_access::AccessRequest aws;
  aws.region = project.region;
  // Without STS the account directory's name doubles as the AWS profile name, and `assume` stays
  // unset.
  aws.profile = project.use_sts ? user_settings.root_profile : account;
  if (project.use_sts) {
    aws_access::RoleToAssume& role = aws.assume.emplace();
    role.account_id = lookup(project.account_ids, account);
    role.role = lookup(project.roles, account);
  }
  aws.mfa = mfa;
  aws.expected_account = expected_account(project, account);
  aws.renew_credentials = project.renew_credentials;
  return aws;
}

PlanGuardUse plan_guard_use(const ProjectFile& project, const std::string& environment) {
  PlanGuardUse use;
  use.environment = environment;
  // Zero leaves the limit unset. `resolve_run` calls `check_terraform_keys` first, which refuses
  // negative values.
  if (project.plan_max_age_minutes > 0) use.max_age_minutes = project.plan_max_age_minutes;
  const auto& names = project.protected_environments;
  use.protected_environment = std::find(names.begin(), names.end(), environment) != names.end();
  return use;
}

}  // namespace

// The account directory already starts with the project name, so the project appears twice:
// project shop, account shop-dev and environment web give shop-shop-dev-web-tfstate.
std::string state_bucket_name(const std::string& project, const std::string& account,
                              const std::string& environment) {
  return project + "-" + account + "-" + environment + "-tfstate";
}

// Same parts as the bucket name, but the suffix is joined with a dot: shop-shop-dev-web.tfstate.
std::string state_key(const std::string& project, const std::string& account,
                      const std::string& environment) {
  return project + "-" + account + "-" + environment + ".tfstate";
}

// For /work/shop/shop-dev/web the last slash is at 19 and the one before at 10, so the account is
// the 8 characters from 11, shop-dev, and the environment is web.
std::pair<std::string, std::string> account_and_environment(const std::string& wd) {
  const auto last = wd.rfind('/');
  if (last == std::string::npos) return {std::string(), wd};
  std::string environment = wd.substr(last + 1);
  // A path such as /web has no account part. Returning here also keeps `last - 1` below from
  // wrapping around.
  if (last == 0) return {std::string(), environment};
  const auto before = wd.rfind('/', last - 1);
  // A relative path such as shop-dev/web has no earlier slash, so the account starts at 0.
  const auto start = before == std::string::npos ? 0 : before + 1;
  return {wd.substr(start, last - start), environment};
}

// Levels 2 with main.yaml gives ../../main.yaml; levels 0 looks in the working directory itself.
std::string project_file_path(const settings::Settings& user_settings) {
  if (user_settings.levels < 0) {
    log::fatal("The levels setting must not be negative, found %d. Set it with -c. Aborting.",
               {user_settings.levels});
  }
  return platform::fs::parent_dirs(user_settings.levels) + user_settings.project_file;
}

ResolvedRun resolve_run(const ActionFlags& flags, const std::vector<std::string>& targets,
                        const settings::Settings& user_settings) {
  const Action action = chosen_action(flags);
  const std::string project_file = project_file_path(user_settings);
  const ProjectFile project = load_project_file(project_file, user_settings.levels);

  const std::string working_directory = working_directory_or_stop();
  const auto [account, environment] = account_and_environment(working_directory);
  // Runs for every action, the module fetch included, so MFA_TOKEN has left the environment
  // whichever action follows.
  const aws_access::MfaPolicy mfa = mfa_policy(user_settings);

  // Must come before the account check: with an empty project name, a directory called "-dev"
  // would pass it.
  if (project.project.empty()) {
    log::fatal("No project is set in your project.yaml configuration.");
  }
  terraform::TerraformOptions terraform;
  terraform.state.bucket = state_bucket_name(project.project, account, environment);
  terraform.state.key = state_key(project.project, account, environment);
  terraform.state.encrypt = project.encrypt_state;
  terraform.targets = targets;

  // Project shop accepts only shop-dev and shop-prd. The empty account of a path that is too short
  // is refused here too.
  if (account != project.project + "-dev" && account != project.project + "-prd") {
    log::fatal(
        "Account directories do not match project name. Name found: %s, expected %s-dev "
        "or %s-prd\n",
        {account, project.project, project.project});
  }
  check_terraform_keys(project);
  terraform.backend_init = project.backend_init;
  terraform.state.lock = project.state_lock;
  terraform.program = terraform_program(project);
  std::optional<PlanGuardUse> guard;
  // Other actions leave `guard` empty even when the project turns plan-guard on.
  if (project.plan_guard && (action == Action::plan || action == Action::apply)) {
    guard = plan_guard_use(project, environment);
  }

  // The module fetch leaves before `access_request`, so a missing account mapping does not stop it
  // even with check-account on.
  if (!connects(action)) {
    modules::ModuleFetch fetch = module_fetch_paths(user_settings, working_directory, project_file);
    fetch.locked = project.terrafile_lock;
    return ModuleFetchRun{std::move(fetch)};
  }
  TerraformRun connected{access_request(project, user_settings, account, mfa),
                         std::move(terraform)};
  // True only for a guarded plan or apply.
  connected.aws.caller_identity = guard.has_value();
  if (action == Action::sync) return SyncStateRun{std::move(connected)};
  if (action == Action::plan) return PlanRun{std::move(connected), std::move(guard)};
  if (action == Action::outputs) return OutputsRun{std::move(connected)};
  // Any connecting action not matched above ends up as an apply, so a new one needs its own line
  // before this.
  return ApplyRun{std::move(connected), std::move(guard)};
}
