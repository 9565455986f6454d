#include "platform/yaml/decode.h"
#include "platform/yaml/decoder.h"
#include "platform/yaml/tree.h"

namespace platform::yaml {

bool decode(std::string_view text, Record& record, std::string* err) {
  Document doc;
  if (!parse_first_document(text, &doc, err)) return false;
  if (doc.root == nullptr) return true;
  return decode_root(doc.root, Target{&record}, err);
}

bool decode_map(std::string_view text, const std::string& map_type_name,
                const std::function<Record(const std::string& name)>& bind,
                const std::function<void(const std::string& name)>& keep, std::string* err) {
  Document doc;
  if (!parse_first_document(text, &doc, err)) return false;
  if (doc.root == nullptr) return true;
  Entries entries{map_type_name, bind, keep};
  return decode_root(doc.root, Target{&entries}, err);
}

}  // namespace platform::yaml
