#pragma once
// The Terraform actions of a run. Each stops at its first failure and returns it: the error's
// text is the whole line the run ends with, prefix included.

#include "platform/result.h"
#include "terraform/terraform_options.h"

namespace terraform {

/// Points Terraform's remote state at the state bucket. With backend_init it then makes sure
/// Terraform recorded an S3 backend, since current Terraform only warns when the templates declare
/// none and goes on with a local state.
platform::Result<> setup_remote_state(const TerraformOptions& options);
/// Removes the cache (not with backend_init, where it holds the providers) and the old plan,
/// fetches modules, sets up remote state and writes a new plan.
platform::Result<> plan(const TerraformOptions& options);
/// Applies the saved plan. With backend_init the targets are not passed again (a saved plan takes
/// no planning options); a warning says so.
platform::Result<> apply(const TerraformOptions& options);
/// Sets up remote state, then shows Terraform's outputs.
platform::Result<> show_outputs(const TerraformOptions& options);

}  // namespace terraform
