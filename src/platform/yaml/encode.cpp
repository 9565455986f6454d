#include <yaml.h>

#include <string>

#include "platform/base64.h"
#include "platform/text.h"
#include "platform/yaml/encode.h"
#include "platform/yaml/resolve.h"

namespace platform::yaml {
namespace {

/// A libyaml emitter writing one block-mapping document into a string: UTF-8 with characters
/// unescaped where YAML allows, no line folding, LF line ends, indent 2.
class Emitter {
 public:
  Emitter() {
    ok_ = yaml_emitter_initialize(&emitter_) != 0;
    if (!ok_) return;
    yaml_emitter_set_output(&emitter_, &Emitter::write, &text_);
    yaml_emitter_set_encoding(&emitter_, YAML_UTF8_ENCODING);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_indent(&emitter_, 2);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
  }
  ~Emitter() {
    if (ok_) yaml_emitter_delete(&emitter_);
  }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  bool begin() {
    yaml_event_t event;
    return check(yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING)) && emit(&event) &&
           check(yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1)) &&
           emit(&event) && begin_mapping();
  }
  bool begin_mapping() {
    yaml_event_t event;
    return check(yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1,
                                                     YAML_BLOCK_MAPPING_STYLE)) &&
           emit(&event);
  }
  bool end_mapping() {
    yaml_event_t event;
    return check(yaml_mapping_end_event_initialize(&event)) && emit(&event);
  }
  bool begin_sequence() {
    yaml_event_t event;
    return check(yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1,
                                                      YAML_BLOCK_SEQUENCE_STYLE)) &&
           emit(&event);
  }
  bool end_sequence() {
    yaml_event_t event;
    return check(yaml_sequence_end_event_initialize(&event)) && emit(&event);
  }
  /// Ends the mapping and the document; the open-ended flag is cleared so that no "..." line
  /// closes the stream.
  bool end() {
    yaml_event_t event;
    if (!end_mapping() || !check(yaml_document_end_event_initialize(&event, 1)) || !emit(&event)) {
      return false;
    }
    emitter_.open_ended = 0;
    return check(yaml_stream_end_event_initialize(&event)) && emit(&event) &&
           check(yaml_emitter_flush(&emitter_));
  }

  /// A scalar without a tag, in the requested style (libyaml may pick a stricter one).
  bool scalar(const std::string& value, yaml_scalar_style_t style) {
    return tagged_scalar(nullptr, value, style);
  }
  /// A scalar with an explicit tag that is written out.
  bool tagged_scalar(const char* tag, const std::string& value, yaml_scalar_style_t style) {
    yaml_event_t event;
    int implicit = tag == nullptr ? 1 : 0;
    return check(yaml_scalar_event_initialize(
               &event, nullptr, reinterpret_cast<yaml_char_t*>(const_cast<char*>(tag)),
               reinterpret_cast<yaml_char_t*>(const_cast<char*>(value.data())),
               static_cast<int>(value.size()), implicit, implicit, style)) &&
           emit(&event);
  }

  const std::string& text() const { return text_; }
  std::string error() const {
    if (!ok_) return "yaml: cannot initialize the emitter";
    if (emitter_.problem != nullptr) return std::string("yaml: ") + emitter_.problem;
    return "yaml: cannot emit the value";
  }

 private:
  static int write(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
  }
  bool check(int result) { return ok_ && result != 0; }
  bool emit(yaml_event_t* event) { return yaml_emitter_emit(&emitter_, event) != 0; }

  yaml_emitter_t emitter_{};
  std::string text_;
  bool ok_ = false;
};

/// True when `value` written plain reads back as the same text.
bool reads_back_plain(const std::string& value) {
  return resolve_plain(value).kind == PlainValue::Kind::text && !is_sexagesimal(value) &&
         value != "<<";
}

/// Writes a text so that it reads back as itself: bytes that are not UTF-8 as !!binary base64,
/// plain where plain keeps it text, double-quoted otherwise (also for any line feed, so that the
/// value stays on one line).
bool emit_text(Emitter& emitter, const std::string& value) {
  if (!text::is_valid_utf8(value)) {
    std::string tag(kBinaryTag);
    return emitter.tagged_scalar(tag.c_str(), base64::encode(value), YAML_PLAIN_SCALAR_STYLE);
  }
  bool plain = value.find('\n') == std::string::npos && reads_back_plain(value);
  return emitter.scalar(value, plain ? YAML_PLAIN_SCALAR_STYLE : YAML_DOUBLE_QUOTED_SCALAR_STYLE);
}

/// Writes one field's value in the form its variable's type gives it.
struct ValueWriter {
  Emitter& emitter;
  bool operator()(const std::string* text) const { return emit_text(emitter, *text); }
  bool operator()(const bool* boolean) const {
    return emitter.scalar(*boolean ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
  }
  bool operator()(const std::int64_t* integer) const {
    return emitter.scalar(std::to_string(*integer), YAML_PLAIN_SCALAR_STYLE);
  }
  bool operator()(const TextMap* map) const {
    if (!emitter.begin_mapping()) return false;
    for (const auto& [key, value] : *map) {
      if (!emit_text(emitter, key) || !emit_text(emitter, value)) return false;
    }
    return emitter.end_mapping();
  }
  bool operator()(const TextList* list) const {
    if (!emitter.begin_sequence()) return false;
    for (const std::string& item : *list) {
      if (!emit_text(emitter, item)) return false;
    }
    return emitter.end_sequence();
  }
};

bool emit_value(Emitter& emitter, const Record::Field& field) {
  return std::visit(ValueWriter{emitter}, field.target);
}

bool emit_fields(Emitter& emitter, const Record& record) {
  for (const Record::Field& field : record.fields()) {
    if (!emitter.scalar(field.key, YAML_PLAIN_SCALAR_STYLE) || !emit_value(emitter, field)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<std::string> encode(const Record& record) {
  Emitter emitter;
  if (!emitter.begin() || !emit_fields(emitter, record) || !emitter.end()) {
    return fail(emitter.error());
  }
  return emitter.text();
}

Result<std::string> encode_map(const std::map<std::string, Record>& records) {
  Emitter emitter;
  bool ok = emitter.begin();
  for (auto it = records.begin(); ok && it != records.end(); ++it) {
    ok = emit_text(emitter, it->first) && emitter.begin_mapping() &&
         emit_fields(emitter, it->second) && emitter.end_mapping();
  }
  if (!ok || !emitter.end()) return fail(emitter.error());
  return emitter.text();
}

}  // namespace platform::yaml
