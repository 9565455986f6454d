#pragma once
// The Terraform side of a run: the record the actions work from and the module list.

#include <any>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kavrel/configure.h"

namespace tf_helper {

/// What the Terraform actions and the state bucket step need, filled once by the run context.
struct Config {
  std::string Bucket_name;     ///< the S3 bucket that keeps this environment's state
  std::string State_filename;  ///< the state object's key inside the bucket
  bool Encrypt_s3_state = false;
  bool Versioning = true;
  std::vector<std::string> TargetsTF;  ///< -t values in command-line order
  /// The command set of Terraform 0.9 and later and of OpenTofu: remote state through `init`
  /// with backend settings. Off: the 0.7-0.8 command set (`remote config`).
  bool Backend_init = false;
  bool State_lock = false;  ///< with Backend_init: -backend-config=use_lockfile=true
  std::string Terraform_program = "terraform";  ///< run for every Terraform step

  /// Points Terraform's remote state at the state bucket; ends the run on failure. With
  /// Backend_init it then makes sure Terraform recorded an S3 backend, since current Terraform
  /// only warns when the templates declare none and goes on with a local state.
  void Setup_remote_state() const;
  /// Removes the cache (not with Backend_init, where it holds the providers) and the old plan,
  /// fetches modules, sets up remote state and writes a new plan.
  void Plan(const kavrel::Kavrel_config& kavrel_conf) const;
  /// Applies the saved plan. With Backend_init the targets are not passed again (a saved plan
  /// takes no planning options); a warning says so.
  void Apply() const;
  /// Sets up remote state, then shows Terraform's outputs.
  void Outputs() const;
  /// Makes sure the state bucket exists with versioning on. False: the bucket list could not be
  /// read and the caller may try again; every other failure ends the run. `client` is the handle
  /// that aws_helper::Config::Connect returned.
  bool Create_bucket(const std::any& client) const;

 private:
  bool enable_versioning(const std::any& client) const;
};

/// One module of the Terrafile.
struct Module {
  std::string Source;   ///< git repository, passed to git unchanged
  std::string Version;  ///< branch or tag, passed after "-b" unchanged
};

/// The module list read from the Terrafile.
struct Modules {
  std::map<std::string, Module> Name;

  /// Rebuilds the modules directory from the Terrafile; ends the run at the first failure.
  void Fetch_modules(const kavrel::Kavrel_config& kavrel_conf);
};

/// Argument vectors of the Terraform commands, kept apart so they can be checked on their own.
std::vector<std::string> remote_state_args(const Config& config);
std::vector<std::string> plan_args(const Config& config);
std::vector<std::string> apply_args(const Config& config);

/// Where Terraform records the initialised backend: $TF_DATA_DIR/terraform.tfstate when
/// TF_DATA_DIR is set and not empty, else .terraform/terraform.tfstate.
std::string backend_record_path();

/// Reads the backend type ("backend": {"type": ...}) from the JSON text of a backend record.
/// False with *err set when the text is not such a record.
bool backend_type_of(std::string_view record, std::string* type, std::string* err);

/// Empty when the backend record at `record_path` names the "s3" backend; otherwise what is wrong
/// with it (missing, unreadable, not a regular file, not a record, another backend).
std::string s3_backend_problem(const std::string& record_path);

}  // namespace tf_helper
