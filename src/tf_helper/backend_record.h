#pragma once
// The backend record that `terraform init` leaves in Terraform's data directory, read to make sure
// the state it set up is the S3 one.

#include <string>
#include <string_view>

namespace tf_helper {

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
