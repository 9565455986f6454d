#include "terraform/backend_record.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/yaml/lookup.h"

namespace terraform {

namespace {

constexpr const char* kNoBackendType = "it names no backend type";

}  // namespace

std::string backend_record_path() {
  const std::string dir = platform::env::get("TF_DATA_DIR");
  if (dir.empty()) return ".terraform/terraform.tfstate";
  return platform::fs::clean_path(dir + "/terraform.tfstate");
}

// JSON is read through the YAML parser: a JSON document is a YAML flow mapping.
platform::Result<std::string> backend_type_of(std::string_view record) {
  std::string type;
  switch (platform::yaml::scalar_at(record, {"backend", "type"}, &type)) {
    case platform::yaml::Lookup::found:
      return type;
    case platform::yaml::Lookup::absent:
      return platform::fail(kNoBackendType);
    case platform::yaml::Lookup::not_parsed:
      break;
  }
  return platform::fail("it is not JSON");
}

BackendProblem s3_backend_problem(const std::string& record_path) {
  // A FIFO would block the read until something writes to it.
  struct stat st;
  if (::stat(record_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return {"the backend record " + record_path + " is not a regular file", false};
  }
  const platform::Result<std::string> text = platform::fs::read_file(record_path);
  if (!text) {
    // Terraform leaves no record when the templates declare no backend.
    const bool missing = ::stat(record_path.c_str(), &st) != 0 && errno == ENOENT;
    return {"Terraform left no readable backend record (" + text.error().text + ")", missing};
  }
  const platform::Result<std::string> type = backend_type_of(*text);
  if (!type) {
    const std::string& why = type.error().text;
    return {"the backend record " + record_path + " cannot be read: " + why, why == kNoBackendType};
  }
  if (*type != "s3") {
    return {
        "the backend record " + record_path + " names the backend " + platform::text::quote(*type),
        true};
  }
  return {};
}

}  // namespace terraform
