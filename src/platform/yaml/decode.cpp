#include "platform/yaml/decode.h"
#include "platform/yaml/decoder.h"
#include "platform/yaml/tree.h"

namespace platform::yaml {

Result<> decode(std::string_view text, Record& record) {
  Document doc;
  if (Result<> parsed = parse_first_document(text, &doc); !parsed) return parsed;
  if (doc.root == nullptr) return {};
  return decode_root(doc.root, Target{&record});
}

Result<> decode_map(std::string_view text, const std::string& map_type_name,
                    const std::function<Record(const std::string& name)>& bind,
                    const std::function<void(const std::string& name)>& keep) {
  Document doc;
  if (Result<> parsed = parse_first_document(text, &doc); !parsed) return parsed;
  if (doc.root == nullptr) return {};
  Entries entries{map_type_name, bind, keep};
  return decode_root(doc.root, Target{&entries});
}

}  // namespace platform::yaml
