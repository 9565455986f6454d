#pragma once
// The Terraform side of a run: the record the actions work from and the module list.

#include <any>
#include <map>
#include <string>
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

  /// Points Terraform's remote state at the state bucket; ends the run on failure.
  void Setup_remote_state() const;
  /// Removes the cache and old plan, fetches modules, sets up remote state and writes a new plan.
  void Plan(const kavrel::Kavrel_config& kavrel_conf) const;
  /// Applies the saved plan.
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

}  // namespace tf_helper
