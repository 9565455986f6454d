#pragma once
// The project configuration file: one YAML file in the project root naming the project, its region,
// the role and account id of each account directory, and the STS and encryption switches.

#include <string>

#include "platform/yaml/yaml.h"

struct conf {
  std::string Project;
  std::string Region;
  platform::yaml::TextMap Roam_roles;        ///< account directory -> IAM role to assume
  platform::yaml::TextMap Accounts_mapping;  ///< account directory -> AWS account id
  bool Use_sts = false;
  bool Encrypt_s3_state = false;
  /// The templates declare terraform { backend "s3" {} } and are initialised with `init`: the
  /// command set of Terraform 0.9 and later and of OpenTofu. Off: the 0.7-0.8 command set.
  bool Backend_init = false;
  /// The program run for every Terraform step; empty (absent) means "terraform".
  std::string Terraform_program;
  /// S3-native state locking (-backend-config=use_lockfile=true); needs Backend_init.
  bool State_lock = false;
  std::string environment;  ///< set by the run context, never read from the file
  std::string account;      ///< set by the run context, never read from the file
};

/// The YAML type name of the project record, shown when the file's top level is not a mapping.
inline constexpr const char* kConfTypeName = "main.conf";

/// Reads and decodes the project configuration file at `project_config_file` (relative to the
/// working directory). Ends the run when it cannot be read or does not fit the record.
conf load_config(const std::string& project_config_file);

/// Decodes project configuration text; false with *err set when it does not fit.
bool decode_conf(std::string_view text, conf* out, std::string* err);

/// The program the Terraform steps run: `Terraform_program`, or "terraform" when it is empty.
std::string terraform_program(const conf& c);

/// Ends the run when the Terraform keys cannot work as written: a terraform-program that begins
/// with "-" (it would be read as an option) or holds a control character, or state-lock without
/// backend-init (the 0.8 remote state has no locking, and ignoring the key would leave the operator
/// believing the state is locked).
void check_terraform_keys(const conf& c);
