#include "platform/json_write.h"

#include "platform/text.h"

namespace platform::json {

std::string quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string ObjectWriter::quoted(std::string_view text) {
  if (!text::is_valid_utf8(text)) valid_ = false;
  return quote(text);
}

ObjectWriter& ObjectWriter::member(std::string_view name, std::string value) {
  members_.push_back(quoted(name) + ": " + std::move(value));
  return *this;
}

ObjectWriter& ObjectWriter::text(std::string_view name, std::string_view value) {
  return member(name, quoted(value));
}

ObjectWriter& ObjectWriter::integer(std::string_view name, std::int64_t value) {
  return member(name, std::to_string(value));
}

ObjectWriter& ObjectWriter::text_list(std::string_view name,
                                      const std::vector<std::string>& values) {
  std::string list = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    list += (i == 0 ? "" : ", ") + quoted(values[i]);
  }
  return member(name, list + "]");
}

std::string ObjectWriter::str() const {
  std::string out = "{";
  for (std::size_t i = 0; i < members_.size(); ++i) {
    out += (i == 0 ? "\n  " : ",\n  ") + members_[i];
  }
  return out + (members_.empty() ? "}\n" : "\n}\n");
}

}  // namespace platform::json
