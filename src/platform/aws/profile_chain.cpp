#include "platform/aws/profile_chain.h"

#include <algorithm>
#include <chrono>

#include "platform/aws/process_credentials.h"
#include "platform/aws/sso.h"
#include "platform/aws/sts.h"
#include "platform/text.h"

namespace platform::aws {
namespace {

/// Names and values from the files, fit for one log line.
std::string shown(const std::string& s) {
  return text::escape_controls(s);
}

// Tests presence only, not content: static_keys(), for one, can be reached with an empty
// aws_access_key_id and reports it.
bool has(const IniSection& section, const char* key) {
  return section.find(key) != section.end();
}

/// The keys that make a profile give credentials: without any of them it only holds settings.
bool has_credential_keys(const IniSection& section) {
  // sso_region is not in this list: a requested profile with no other key of this kind stays
  // not_configured, although has_sso_keys() would accept it.
  for (const char* key : {"role_arn", "sso_session", "sso_start_url", "sso_account_id",
                          "sso_role_name", "credential_process", "aws_access_key_id"}) {
    if (has(section, key)) return true;
  }
  return false;
}

bool has_sso_keys(const IniSection& section) {
  for (const char* key :
       {"sso_session", "sso_start_url", "sso_region", "sso_account_id", "sso_role_name"}) {
    if (has(section, key)) return true;
  }
  return false;
}

// Walks one chain of profiles. Both files are held by reference and must outlive it, and visited_
// is never cleared, so one Planner plans one chain.
class Planner {
 public:
  Planner(const ConfigFile& config, const IniFile& credentials)
      : config_(config), credentials_(credentials) {}

  bool plan(const std::string& top, ProfileChain* out, std::string* problem) {
    problem_ = problem;
    return resolve(top, out);
  }

 private:
  /// The profile's keys: its config section, overlaid by its credentials-file section.
  bool merged(const std::string& name, IniSection* out, bool* keys_in_credentials) const {
    const IniSection* in_config = config_.profile(name);
    const IniSection* in_credentials = credentials_.section(name);
    if (in_config == nullptr && in_credentials == nullptr) return false;
    *out = in_config != nullptr ? *in_config : IniSection();
    *keys_in_credentials = false;
    // The overlay works key by key: a credentials-file value replaces the config value of the same
    // name, and the config file's other keys stay. A role_arn in the config file can thus combine
    // with keys in the credentials file.
    if (in_credentials != nullptr) {
      for (const auto& [key, value] : *in_credentials) (*out)[key] = value;
      *keys_in_credentials = has(*in_credentials, "aws_access_key_id");
    }
    return true;
  }

  bool fail(const std::string& profile, const std::string& what) {
    *problem_ = "profile " + shown(profile) + ": " + what;
    return false;
  }

  // Handles one profile and, through role(), calls itself for the profile that source_profile
  // names. The kind is picked by fixed precedence: for the top profile role_arn, then SSO, then
  // credential_process, then static keys; for a source profile static keys come first and end the
  // recursion.
  bool resolve(const std::string& name, ProfileChain* out) {
    IniSection section;
    bool keys_in_credentials = false;
    // The result can be ignored: plan_profile_chain() has found the top profile in the config
    // file, and role() checks a source before it recurses, so a section exists.
    merged(name, &section, &keys_in_credentials);
    const bool is_top = visited_.empty();
    const bool has_keys = has(section, "aws_access_key_id");
    const auto seen = std::find(visited_.begin(), visited_.end(), name);
    // Static keys end a chain; a role profile may name itself as the holder of its own keys.
    if (!is_top && has_keys) {
      // visited_.back() is the profile whose source_profile led here. If A has keys and names
      // itself, A is also the last entry and its keys are used; in A -> B -> A the last entry is
      // B, so it is a cycle even though A has keys.
      if (seen != visited_.end() && name != visited_.back()) return cycle(name);
      return static_keys(name, section, keys_in_credentials, out);
    }
    if (seen != visited_.end()) return cycle(name);
    visited_.push_back(name);
    if (has(section, "role_arn")) return role(name, section, out);
    if (has_sso_keys(section)) return sso(name, section, out);
    if (has(section, "credential_process")) {
      out->source.kind = CredentialSource::Kind::process;
      out->source.profile = name;
      out->source.command = ini_value(section, "credential_process");
      if (text::trim(out->source.command).empty()) return fail(name, "credential_process is empty");
      return true;
    }
    if (has_keys) return static_keys(name, section, keys_in_credentials, out);
    return fail(name,
                "no credentials (aws_access_key_id, credential_process, sso_session, "
                "sso_start_url or role_arn)");
  }

  bool cycle(const std::string& name) {
    std::string path;
    for (const std::string& step : visited_) path += shown(step) + " -> ";
    *problem_ = "source_profile cycle: " + path + shown(name);
    return false;
  }

  bool static_keys(const std::string& name, const IniSection& section, bool in_credentials,
                   ProfileChain* out) {
    out->source.kind = CredentialSource::Kind::static_keys;
    out->source.profile = name;
    out->source.in_credentials_file = in_credentials;
    out->source.keys.access_key_id = ini_value(section, "aws_access_key_id");
    out->source.keys.secret_access_key = ini_value(section, "aws_secret_access_key");
    out->source.keys.session_token = ini_value(section, "aws_session_token");
    if (out->source.keys.access_key_id.empty()) return fail(name, "aws_access_key_id is empty");
    if (out->source.keys.secret_access_key.empty()) {
      return fail(name, "aws_secret_access_key is missing or empty");
    }
    return true;
  }

  bool role(const std::string& name, const IniSection& section, ProfileChain* out) {
    RoleHop hop;
    hop.profile = name;
    hop.role_arn = ini_value(section, "role_arn");
    if (has(section, "external_id")) hop.external_id = ini_value(section, "external_id");
    if (has(section, "role_session_name")) {
      hop.role_session_name = ini_value(section, "role_session_name");
    }
    if (has(section, "mfa_serial")) hop.mfa_serial = ini_value(section, "mfa_serial");
    if (has(section, "duration_seconds")) {
      const std::string value = ini_value(section, "duration_seconds");
      // At most six digits keep std::stoi in range, 999999 being the largest value; signs and
      // units such as "1h" are refused. The range AWS accepts is not checked here.
      if (value.empty() || value.size() > 6 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        return fail(name, "duration_seconds is not a whole number of seconds");
      }
      hop.duration_seconds = std::stoi(value);
    }
    const bool has_source = has(section, "source_profile");
    if (has(section, "credential_source")) {
      if (has_source) return fail(name, "both source_profile and credential_source are set");
      const std::string source = ini_value(section, "credential_source");
      if (source == "Environment") {
        return fail(name,
                    "credential_source = Environment is not supported: the AWS variables of the "
                    "environment are not used for credentials; name a source_profile instead");
      }
      return fail(name, "credential_source = " + shown(source) +
                            " is not supported; name a source_profile instead");
    }
    if (!has_source) return fail(name, "role_arn needs a source_profile");
    const std::string source = ini_value(section, "source_profile");
    // Checked before recursing so that the message names the profile holding the bad
    // source_profile.
    if (config_.profile(source) == nullptr && credentials_.section(source) == nullptr) {
      return fail(name, "its source_profile " + shown(source) +
                            " is neither in the config file nor in the credentials file");
    }
    if (!resolve(source, out)) return false;
    // Appended after the recursion returns, which puts the roles in the order they are assumed:
    // with A sourcing B and B sourcing the keys of C, roles is B, A.
    out->roles.push_back(std::move(hop));
    return true;
  }

  // Two forms are accepted: sso_session pointing to a section with URL and region, or both given
  // in the profile. Account and role come from the profile either way. session_name stays empty in
  // the second form, which later code tests to tell them apart.
  bool sso(const std::string& name, const IniSection& section, ProfileChain* out) {
    SsoSettings sso;
    sso.account_id = ini_value(section, "sso_account_id");
    sso.role_name = ini_value(section, "sso_role_name");
    if (has(section, "sso_session")) {
      sso.session_name = ini_value(section, "sso_session");
      const IniSection* session = config_.sso_session(sso.session_name);
      if (session == nullptr) {
        return fail(name, "sso_session " + shown(sso.session_name) + " has no [sso-session " +
                              shown(sso.session_name) + "] section in " + shown(config_.path));
      }
      sso.start_url = ini_value(*session, "sso_start_url");
      sso.region = ini_value(*session, "sso_region");
      for (const char* key : {"sso_start_url", "sso_region"}) {
        // The profile may repeat the session's URL or region, but only with equal values; the
        // session's are the ones used.
        if (has(section, key) && ini_value(section, key) != ini_value(*session, key)) {
          return fail(name, std::string(key) + " differs from that of sso-session " +
                                shown(sso.session_name));
        }
      }
      if (sso.start_url.empty() || sso.region.empty()) {
        return fail(
            name, "sso-session " + shown(sso.session_name) + " needs sso_start_url and sso_region");
      }
    } else {
      sso.start_url = ini_value(section, "sso_start_url");
      sso.region = ini_value(section, "sso_region");
      if (sso.start_url.empty()) return fail(name, "sso_start_url is missing or empty");
      if (sso.region.empty()) return fail(name, "sso_region is missing or empty");
    }
    if (sso.account_id.empty()) return fail(name, "sso_account_id is missing or empty");
    if (sso.role_name.empty()) return fail(name, "sso_role_name is missing or empty");
    out->source.kind = CredentialSource::Kind::sso;
    out->source.profile = name;
    out->source.sso = std::move(sso);
    return true;
  }

  const ConfigFile& config_;
  const IniFile& credentials_;
  std::vector<std::string> visited_;
  std::string* problem_ = nullptr;
};

std::string source_description(const CredentialSource& source) {
  switch (source.kind) {
    case CredentialSource::Kind::process:
      return "credential_process";
    case CredentialSource::Kind::sso: {
      const SsoSettings& sso = source.sso;
      const std::string from = sso.session_name.empty() ? "sso_start_url " + shown(sso.start_url)
                                                        : "sso-session " + shown(sso.session_name);
      return from + ", account " + shown(sso.account_id) + ", role " + shown(sso.role_name);
    }
    case CredentialSource::Kind::static_keys:
      break;
  }
  return source.in_credentials_file ? "static keys in the credentials file"
                                    : "static keys in the config file";
}

std::string sso_login_hint(const CredentialSource& source) {
  return source.sso.session_name.empty()
             ? "run aws sso login --profile " + shown(source.profile)
             : "run aws sso login --sso-session " + shown(source.sso.session_name);
}

bool fetch_sso(const CredentialSource& source, const ChainServices& services, Credentials* out,
               std::string* problem) {
  const SsoSettings& sso = source.sso;
  const std::string cache =
      sso_cache_file(services.home, sso.session_name.empty() ? sso.start_url : sso.session_name);
  const auto now =
      services.client.clock ? services.client.clock() : std::chrono::system_clock::now();
  std::string token;
  std::string why;
  switch (read_sso_token(cache, now, &token, &why)) {
    case SsoTokenRead::valid:
      break;
    case SsoTokenRead::missing:
    case SsoTokenRead::expired:
      *problem = why + "; " + sso_login_hint(source);
      return false;
    case SsoTokenRead::unreadable:
      *problem = why;
      return false;
  }
  ClientConfig config = services.client;
  // The portal call goes to the SSO region, which may differ from the region of the other AWS
  // calls. It carries the token, so configured credentials are dropped.
  config.region = sso.region;
  config.credentials.reset();
  SsoClient client(std::move(config));
  Error err;
  if (!client.get_role_credentials(token, sso.account_id, sso.role_name, out, &err)) {
    *problem = "GetRoleCredentials: " + err.text();
    // The service can refuse a token that the cache still shows as valid; a new login is then the
    // remedy.
    if (err.code == "UnauthorizedException") *problem += "\n" + sso_login_hint(source);
    return false;
  }
  return true;
}

bool fetch_source(const CredentialSource& source, const ChainServices& services, Credentials* out,
                  std::string* problem) {
  switch (source.kind) {
    case CredentialSource::Kind::static_keys:
      *out = source.keys;
      return true;
    case CredentialSource::Kind::sso:
      return fetch_sso(source, services, out, problem);
    case CredentialSource::Kind::process:
      break;
  }
  std::string output;
  std::string why;
  if (!services.run_process(source.profile, source.command, &output, &why)) {
    *problem = "credential_process: " + why;
    return false;
  }
  const auto now =
      services.client.clock ? services.client.clock() : std::chrono::system_clock::now();
  Result<Credentials> creds = parse_process_credentials(output, now);
  if (!creds) {
    *problem = "credential_process: " + creds.error().text;
    return false;
  }
  *out = std::move(*creds);
  return true;
}

bool assume(const RoleHop& hop, const ChainServices& services, Credentials* creds,
            std::string* problem) {
  AssumeRoleInput input;
  input.role_arn = hop.role_arn;
  input.role_session_name = hop.role_session_name.value_or(services.default_session_name);
  input.duration_seconds = hop.duration_seconds;
  input.external_id = hop.external_id;
  ClientConfig config = services.client;
  config.credentials =
      std::make_shared<CredentialsObject>(static_credentials_provider(std::move(*creds)));
  AssumeRoleOutput answer;
  const bool through_session =
      hop.mfa_serial && services.assume_with_mfa_session &&
      services.assume_with_mfa_session(hop.profile, *hop.mfa_serial, config, input, &answer);
  if (!through_session) {
    if (hop.mfa_serial) {
      input.serial_number = *hop.mfa_serial;
      input.token_code = services.mfa_code(hop.profile, *hop.mfa_serial);
    }
    StsClient sts(std::move(config));
    AwsResult<AssumeRoleOutput> assumed = sts.assume_role(input);
    if (!assumed) {
      const Error& err = assumed.error();
      *problem =
          "AssumeRole " + shown(hop.role_arn) + ": " +
          (err.code == kMissingCredentials ? "the answer lacks a credential value" : err.text());
      return false;
    }
    answer = std::move(*assumed);
  }
  *creds = Credentials{answer.access_key_id, answer.secret_access_key, answer.session_token,
                       answer.expiration};
  return true;
}

}  // namespace

std::string ProfileChain::description() const {
  if (roles.empty()) return source_description(source);
  std::string out = source_description(source) + " of profile " + shown(source.profile);
  for (const RoleHop& hop : roles) {
    out += ", then role " + shown(hop.role_arn) + " (profile " + shown(hop.profile) + ")";
  }
  return out;
}

ChainPlan plan_profile_chain(const std::string& profile, const ConfigFile& config,
                             const IniFile& credentials, ProfileChain* out, std::string* problem) {
  const IniSection* section = config.profile(profile);
  // Only the config file is asked here: a profile that exists just in the credentials file, or has
  // only settings, is not_configured and *out stays untouched. Credentials-file keys come in once
  // planning starts.
  if (section == nullptr || !has_credential_keys(*section)) return ChainPlan::not_configured;
  *out = ProfileChain();
  return Planner(config, credentials).plan(profile, out, problem) ? ChainPlan::planned
                                                                  : ChainPlan::invalid;
}

// Works in a local creds, so *out is written only after the source and every role have succeeded.
bool fetch_chain_credentials(const ProfileChain& chain, const ChainServices& services,
                             Credentials* out, std::string* problem) {
  Credentials creds;
  if (!fetch_source(chain.source, services, &creds, problem)) {
    // With roles, the failing source can be another profile than the one asked for, so it is
    // named.
    if (!chain.roles.empty()) *problem = "profile " + shown(chain.source.profile) + ": " + *problem;
    return false;
  }
  for (const RoleHop& hop : chain.roles) {
    if (!assume(hop, services, &creds, problem)) return false;
  }
  *out = std::move(creds);
  return true;
}

}  // namespace platform::aws
