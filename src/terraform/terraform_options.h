#pragma once
// What every Terraform step of a run is given: the program, its command set, where the remote
// state lives and the -t targets. Filled once by the driver.

#include <string>
#include <vector>

namespace terraform {

/// The S3 remote state of the environment.
struct RemoteState {
  std::string bucket;    ///< the S3 bucket that keeps this environment's state
  std::string key;       ///< the state object's key inside the bucket
  bool encrypt = false;  ///< -backend-config=encrypt=true
  bool lock = false;     ///< with backend_init: -backend-config=use_lockfile=true
};

struct TerraformOptions {
  std::string program = "terraform";  ///< run for every Terraform step
  /// The command set of Terraform 0.9 and later and of OpenTofu: remote state through `init` with
  /// backend settings. Off: the 0.7-0.8 command set (`remote config`).
  bool backend_init = false;
  RemoteState state;
  std::vector<std::string> targets;  ///< -t values in command-line order
};

}  // namespace terraform
