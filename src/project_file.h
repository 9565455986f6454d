#pragma once
// The project file: one YAML file in the project root naming the project, its region, the role and
// account id of each account directory, the STS and encryption switches and the Terraform keys.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/yaml/record.h"

struct ProjectFile {
  std::string project;
  std::string region;
  platform::yaml::TextMap roles;        ///< account directory -> IAM role to assume
  platform::yaml::TextMap account_ids;  ///< account directory -> AWS account id
  bool use_sts = false;
  bool encrypt_state = false;
  /// The templates declare terraform { backend "s3" {} } and are initialised with `init`: the
  /// command set of Terraform 0.9 and later and of OpenTofu. Off: the 0.7-0.8 command set.
  bool backend_init = false;
  /// The program run for every Terraform step; empty (absent) means "terraform".
  std::string terraform_program;
  /// S3-native state locking (-backend-config=use_lockfile=true); needs backend_init.
  bool state_lock = false;
  /// The module fetch keeps Terrafile.lock: every module at a recorded commit, fetched in parallel
  /// through a per-user cache and swapped in whole. Off: one `git clone` after another.
  bool terrafile_lock = false;
  /// Before the action, the credentials are checked to belong to the account id that
  /// accounts-mapping gives the account directory.
  bool check_account = false;
  /// -p records what the plan was made for beside it (plans/plan.tfplan.guard) and -a applies it
  /// only when this run matches; needs backend_init (`show -json` and `version -json`).
  bool plan_guard = false;
  /// With plan_guard: -a refuses a plan older than this; 0 (absent) sets no limit.
  std::int64_t plan_max_age_minutes = 0;
  /// With plan_guard: environments whose apply the operator approves plan by plan.
  platform::yaml::TextList protected_environments;
  /// Terraform gets the credentials from a per-run credential endpoint that renews them while it
  /// runs, instead of in its environment; needs backend_init.
  bool renew_credentials = false;
};

/// The YAML type name of the project record, shown when the file's top level is not a mapping.
inline constexpr const char* kProjectFileTypeName = "main.conf";

/// Reads and decodes the project file at `path` (relative to the working directory, `levels`
/// levels up). Ends the run when it cannot be read or does not fit the record; when it is not
/// there, with a second line saying where it was looked for and where the tool runs from.
ProjectFile load_project_file(const std::string& path, std::int64_t levels);

/// Decodes project file text; fails with the decoder's text when it does not fit.
platform::Result<ProjectFile> decode_project_file(std::string_view text);

/// The program the Terraform steps run: `terraform_program`, or "terraform" when it is empty.
std::string terraform_program(const ProjectFile& p);

/// Ends the run when the Terraform keys cannot work as written: a terraform-program that begins
/// with "-" (it would be read as an option) or holds a control character, or state-lock without
/// backend-init (the 0.8 remote state has no locking, and ignoring the key would leave the operator
/// believing the state is locked), plan-guard without backend-init (Terraform 0.8 cannot show a
/// plan as JSON), and plan-max-age-minutes below 0 or either guard key without plan-guard.
void check_terraform_keys(const ProjectFile& p);
