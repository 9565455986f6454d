#pragma once
// The backend record that `terraform init` leaves in Terraform's data directory, read to make sure
// the state it set up is the S3 one.

#include <string>
#include <string_view>

namespace terraform {

/// Where Terraform records the initialised backend: $TF_DATA_DIR/terraform.tfstate when
/// TF_DATA_DIR is set and not empty, else .terraform/terraform.tfstate.
std::string backend_record_path();

/// Reads the backend type ("backend": {"type": ...}) from the JSON text of a backend record.
/// False with *err set when the text is not such a record.
bool backend_type_of(std::string_view record, std::string* type, std::string* err);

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
