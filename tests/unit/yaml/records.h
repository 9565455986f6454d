#pragma once
// Sample records for the YAML layer's tests: a settings-like record of scalars, a project-like
// one with maps and switches, and an entry record. The tool's own bindings are checked by the
// core tests (records_test.cpp) and the YAML fuzz target.

#include <cstdint>
#include <string>

#include "platform/yaml/yaml.h"

namespace yaml_test {

using platform::yaml::Record;
using platform::yaml::TextMap;

struct Settings {
  std::int64_t levels = 0;
  std::string tf_modules_dir, project_config_file, root_profile;
  bool operator==(const Settings&) const = default;
};

inline Record bind(Settings& s) {
  Record r("sample.Settings");
  r.integer("levels", &s.levels)
      .text("tf_modules_dir", &s.tf_modules_dir)
      .text("project_config_file", &s.project_config_file)
      .text("root_profile", &s.root_profile);
  return r;
}

struct Project {
  std::string project, region;
  TextMap roam_roles, accounts_mapping;
  bool use_sts = false, encrypt_s3_state = false;
  bool operator==(const Project&) const = default;
};

inline Record bind(Project& p) {
  Record r("sample.Project");
  r.text("project", &p.project)
      .text("region", &p.region)
      .text_map("roam-roles", &p.roam_roles)
      .text_map("accounts-mapping", &p.accounts_mapping)
      .boolean("use-sts", &p.use_sts)
      .boolean("encrypt-s3-state", &p.encrypt_s3_state);
  return r;
}

struct Module {
  std::string source, version;
  bool operator==(const Module&) const = default;
};

inline Record bind(Module& m) {
  Record r("sample.Module");
  r.text("source", &m.source).text("version", &m.version);
  return r;
}

/// Decodes `text` into a fresh T; returns the error text, empty on success.
template <class T>
std::string decode_into(std::string_view text, T* out) {
  *out = T{};
  Record r = bind(*out);
  std::string err;
  if (!platform::yaml::decode(text, r, &err) && err.empty()) err = "(failed without text)";
  return err;
}

}  // namespace yaml_test
