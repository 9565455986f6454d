#pragma once
// The backend record that `terraform init` leaves in Terraform's data directory, read to make sure
// the state it set up is the S3 one.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace terraform {

/// Where Terraform records the initialised backend: $TF_DATA_DIR/terraform.tfstate when
/// TF_DATA_DIR is set and not empty, else .terraform/terraform.tfstate.
std::string backend_record_path();

/// The backend type ("backend": {"type": ...}) in the JSON text of a backend record. Fails with
/// "it is not JSON" or "it names no backend type" when the text is not such a record.
platform::Result<std::string> backend_type_of(std::string_view record);

/// What is wrong with a backend record, as found.
struct BackendProblem {
  std::string found;  ///< empty when the record names the "s3" backend
  /// The record shows that the templates declare no "s3" backend: there is none, it names no
  /// backend, or it names another one. False when it could not be read or is not a record.
  bool no_s3_block = false;
};

/// What is wrong with the backend record at `record_path` (missing, unreadable, not a regular
/// file, too large, not a record, no backend type, another backend); empty `found` when it names
/// the "s3" backend.
BackendProblem s3_backend_problem(const std::string& record_path);

}  // namespace terraform
