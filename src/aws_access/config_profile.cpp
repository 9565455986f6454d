#include "aws_access/config_profile.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "aws_access/mfa_code.h"
#include "aws_access/mfa_role.h"
#include "platform/aws/config_file.h"
#include "platform/aws/iso_time.h"
#include "platform/aws/process_credentials.h"
#include "platform/aws/profile_chain.h"
#include "platform/aws/sso.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/process/captured_run.h"
#include "platform/process/exit_status.h"

namespace aws_access {
namespace aws = platform::aws;
namespace log = platform::log;
namespace process = platform::process;

namespace {

tl::unexpected<platform::Error> no_credentials(const std::string& profile,
                                               const std::string& problem) {
  return platform::fail(
      log::format("[ERROR] Failed to get aws credentials for profile: %s with error: %s\n",
                  {profile, log::Error{problem}}));
}

/// The value of a step of the chain's callbacks, which cannot return why they failed: else its
/// line, and the end of the run.
template <class T>
T value_or_stop(platform::Result<T> result) {
  if (!result) {
    log::plain(result.error().text);
    log::end_run();
  }
  return std::move(*result);
}

/// A credential helper's output, or why there is none.
bool helper_output(process::CapturedRun run, std::string* output, std::string* problem) {
  if (!run.started) {
    *problem = run.start_error;
  } else if (run.timed_out) {
    *problem = "it ran longer than " + std::to_string(aws::kProcessTimeLimit.count()) +
               " s and was killed";
  } else if (run.too_large) {
    *problem = "it printed more than " + std::to_string(aws::kProcessOutputLimit / 1024) +
               " KiB and was killed";
  } else if (!run.wait_error.empty()) {
    *problem = run.wait_error;
  } else {
    *output = std::move(run.output);
    return true;
  }
  return false;
}

/// Runs a credential helper through the shell, as the SDKs do on POSIX systems.
bool run_credential_process(const std::string&, const std::string& command, std::string* output,
                            std::string* problem) {
  process::CapturedRun run = process::run_captured(
      "/bin/sh", "sh", {"-c", command}, aws::kProcessOutputLimit, aws::kProcessTimeLimit);
  if (run.interrupt != 0) {
    log::fatal("Interrupted by signal: %s. Aborting.\n", {process::signal_name(run.interrupt)});
  }
  return helper_output(std::move(run), output, problem);
}

/// run_credential_process for a renewal on a thread of the tool's own: no interrupt handling of its
/// own (the main thread has that), the environment given, and nothing that ends the run.
bool run_credential_process_in_background(const std::vector<std::string>& environment,
                                          const std::string& command, std::string* output,
                                          std::string* problem) {
  return helper_output(process::run_captured_in_background("/bin/sh", "sh", {"-c", command},
                                                           aws::kProcessOutputLimit,
                                                           aws::kProcessTimeLimit, environment),
                       output, problem);
}

/// The process environment as it is now, one NAME=VALUE each.
std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

/// How the chain is run again during the run; empty when a role of it asks for MFA.
std::function<platform::Result<aws::Credentials>()> chain_renewal(const aws::ProfileChain& chain,
                                                                  aws::ChainServices services) {
  for (const aws::RoleHop& hop : chain.roles) {
    if (hop.mfa_serial) return {};
  }
  services.run_process = [environment = current_environment()](
                             const std::string&, const std::string& command, std::string* output,
                             std::string* problem) {
    return run_credential_process_in_background(environment, command, output, problem);
  };
  services.mfa_code = {};
  services.assume_with_mfa_session = {};
  return [chain, services]() -> platform::Result<aws::Credentials> {
    aws::Credentials creds;
    std::string problem;
    if (!aws::fetch_chain_credentials(chain, services, &creds, &problem)) {
      return platform::fail(problem);
    }
    return creds;
  };
}

/// When the cached SSO token of an SSO source ends, as its cache file says; empty when it cannot
/// be read (the chain has read it already, so this only serves a note).
std::optional<std::chrono::system_clock::time_point> sso_token_end(const aws::ProfileChain& chain,
                                                                   const std::string& home) {
  const aws::SsoSettings& sso = chain.source.sso;
  const auto text = platform::fs::read_file(
      aws::sso_cache_file(home, sso.session_name.empty() ? sso.start_url : sso.session_name));
  if (!text) return std::nullopt;
  const auto doc = platform::json::parse(*text);
  if (!doc) return std::nullopt;
  const std::string* expires = doc->string_member("expiresAt");
  return expires != nullptr ? aws::parse_iso8601(*expires) : std::nullopt;
}

}  // namespace

platform::Result<std::optional<ConfigProfileCredentials>> config_profile_credentials(
    const std::string& profile, const std::string& region,
    const aws::CredentialsFileText* credentials_text, const MfaPolicy& mfa) {
  if (credentials_text == nullptr) return std::nullopt;
  const std::string name = aws::shared_credentials_profile(profile);
  aws::IniFile credentials;
  if (credentials_text->read) {
    platform::Result<aws::IniFile> parsed = aws::parse_ini(credentials_text->content);
    if (!parsed) return std::nullopt;
    credentials = std::move(*parsed);
    if (credentials.section(name) != nullptr) return std::nullopt;
  } else {
    struct stat st;
    const bool missing = ::stat(credentials_text->file.c_str(), &st) != 0 && errno == ENOENT;
    if (!missing) return std::nullopt;
  }

  const std::string config_path = aws::config_file_path();
  if (config_path.empty()) return std::nullopt;
  aws::IniFile config_ini;
  std::string err;
  switch (aws::read_ini_file(config_path, &config_ini, &err)) {
    case aws::SharedFileRead::read:
      break;
    case aws::SharedFileRead::missing:
      return std::nullopt;
    case aws::SharedFileRead::failed:
      return no_credentials(name, "failed to load the config file: " + err);
  }
  const aws::ConfigFile config = aws::config_from_ini(config_ini, config_path);

  aws::ProfileChain chain;
  std::string problem;
  switch (aws::plan_profile_chain(name, config, credentials, &chain, &problem)) {
    case aws::ChainPlan::not_configured:
      return std::nullopt;
    case aws::ChainPlan::invalid:
      return no_credentials(name, problem);
    case aws::ChainPlan::planned:
      break;
  }
  log::info("Credentials of profile %s from the config file %s: %s\n",
            {name, config_path, chain.description()});

  aws::ChainServices services;
  services.client.region = region;
  services.client.max_retries = 3;
  services.client.user_agent = "kavrel";
  services.home = aws::aws_home_directory();
  services.run_process = run_credential_process;
  // The code at hand serves a role's own device (mfa_serial) too, with or without the project's.
  services.mfa_code = [&mfa](const std::string&, const std::string& serial) {
    return value_or_stop(mfa_code_for(serial, mfa.code));
  };
  if (mfa.session_hours > 0) {
    services.assume_with_mfa_session =
        [&mfa](const std::string& role_profile, const std::string& serial,
               const aws::ClientConfig& source, const aws::AssumeRoleInput& role,
               aws::AssumeRoleOutput* answer) {
          return value_or_stop(
              assume_role_with_mfa_session(role_profile, serial, mfa, source, role, answer));
        };
  }
  services.default_session_name = "kavrel-" + std::to_string(std::time(nullptr));
  aws::Credentials creds;
  if (!aws::fetch_chain_credentials(chain, services, &creds, &problem)) {
    return no_credentials(name, problem);
  }
  std::optional<std::chrono::system_clock::time_point> token_end;
  if (chain.source.kind == aws::CredentialSource::Kind::sso) {
    token_end = sso_token_end(chain, services.home);
  }
  return ConfigProfileCredentials{std::move(creds), chain_renewal(chain, std::move(services)),
                                  token_end};
}

}  // namespace aws_access
