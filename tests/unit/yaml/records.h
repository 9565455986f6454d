#pragma once
// Sample records for the YAML layer's tests, in neutral names: one of scalars, one with text
// maps and switches, one with a text list, and an entry record. The tool's own bindings are checked
// by the core tests (records_test.cpp) and the YAML fuzz target.

#include <cstdint>
#include <string>

#include "platform/yaml/decode.h"

namespace yaml_test {

using platform::yaml::Record;
using platform::yaml::TextList;
using platform::yaml::TextMap;

struct Settings {
  std::int64_t count = 0;
  std::string folder, file_name, owner;
  bool operator==(const Settings&) const = default;
};

inline Record bind(Settings& s) {
  Record r("sample.Settings");
  r.integer("count", &s.count)
      .text("folder", &s.folder)
      .text("file_name", &s.file_name)
      .text("owner", &s.owner);
  return r;
}

struct Project {
  std::string name, zone;
  TextMap role_map, id_map;
  bool remote = false, sealed = false;
  bool operator==(const Project&) const = default;
};

inline Record bind(Project& p) {
  Record r("sample.Project");
  r.text("name", &p.name)
      .text("zone", &p.zone)
      .text_map("role-map", &p.role_map)
      .text_map("id-map", &p.id_map)
      .boolean("remote", &p.remote)
      .boolean("sealed", &p.sealed);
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

struct Roster {
  TextList names;
  std::string title;
  bool operator==(const Roster&) const = default;
};

inline Record bind(Roster& r) {
  Record record("sample.Roster");
  record.text_list("names", &r.names).text("title", &r.title);
  return record;
}

/// Decodes `text` into a fresh T; returns the error text, empty on success.
template <class T>
std::string decode_into(std::string_view text, T* out) {
  *out = T{};
  Record r = bind(*out);
  const platform::Result<> decoded = platform::yaml::decode(text, r);
  if (decoded) return "";
  return decoded.error().text.empty() ? "(failed without text)" : decoded.error().text;
}

}  // namespace yaml_test
