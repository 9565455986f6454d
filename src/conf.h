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
