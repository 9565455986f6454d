#include "tf_helper/backend_record.h"

#include <sys/stat.h>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/yaml/tree.h"

namespace tf_helper {

namespace {

using platform::yaml::Node;

/// The value of `key` in a mapping node (the last one, as JSON readers take it), or null.
const Node* member(const Node* mapping, std::string_view key) {
  if (mapping == nullptr || mapping->kind != Node::Kind::mapping) return nullptr;
  const Node* found = nullptr;
  for (std::size_t i = 0; i + 1 < mapping->children.size(); i += 2) {
    const Node* k = mapping->children[i];
    if (k->kind == Node::Kind::scalar && k->value == key) found = mapping->children[i + 1];
  }
  return found;
}

}  // namespace

std::string backend_record_path() {
  const std::string dir = platform::env::get("TF_DATA_DIR");
  if (dir.empty()) return ".terraform/terraform.tfstate";
  return platform::fs::clean_path(dir + "/terraform.tfstate");
}

// JSON is read through the YAML parser: a JSON document is a YAML flow mapping, and the record is
// only walked along "backend" and "type", never through aliases.
bool backend_type_of(std::string_view record, std::string* type, std::string* err) {
  platform::yaml::Document doc;
  std::string parse_error;
  if (!platform::yaml::parse_first_document(record, &doc, &parse_error)) {
    *err = "it is not JSON";
    return false;
  }
  const Node* backend = member(doc.root, "backend");
  const Node* t = member(backend, "type");
  if (t == nullptr || t->kind != Node::Kind::scalar) {
    *err = "it names no backend type";
    return false;
  }
  *type = t->value;
  return true;
}

std::string s3_backend_problem(const std::string& record_path) {
  // A FIFO would block the read until something writes to it.
  struct stat st;
  if (::stat(record_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return "the backend record " + record_path + " is not a regular file";
  }
  std::string text, err;
  if (!platform::fs::read_file(record_path, &text, &err)) {
    return "Terraform left no readable backend record (" + err + ")";
  }
  std::string type;
  if (!backend_type_of(text, &type, &err)) {
    return "the backend record " + record_path + " cannot be read: " + err;
  }
  if (type != "s3") {
    return "the backend record " + record_path + " names the backend " +
           platform::text::quote(type);
  }
  return std::string();
}

}  // namespace tf_helper
