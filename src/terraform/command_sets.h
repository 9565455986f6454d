#pragma once
// The argument vectors of the Terraform commands in the two command sets, kept apart from running
// them so they can be checked on their own.

#include <string>
#include <vector>

#include "terraform/terraform_options.h"

namespace terraform {

/// `remote config -backend=S3 ...` (0.7-0.8) or `init -input=false -backend-config=...`.
std::vector<std::string> remote_state_args(const TerraformOptions& options);
/// `plan` writing plans/plan.tfplan, the targets last.
std::vector<std::string> plan_args(const TerraformOptions& options);
/// `apply` of plans/plan.tfplan; the targets follow only in the 0.7-0.8 command set.
std::vector<std::string> apply_args(const TerraformOptions& options);

}  // namespace terraform
