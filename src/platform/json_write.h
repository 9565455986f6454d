#pragma once
// Writing small JSON documents (the records the tool keeps beside its files): one object, its
// members in the order they are added, texts escaped so that the strict reader (json.h) reads them
// back as they were.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::json {

/// `text` as a JSON string: in double quotes, with `"`, `\` and every control character below
/// U+0020 and DEL escaped. JSON holds Unicode text only, so `text` must be valid UTF-8.
std::string quote(std::string_view text);

/// One JSON object, built member by member and written on one line per member.
class ObjectWriter {
 public:
  ObjectWriter& text(std::string_view name, std::string_view value);
  ObjectWriter& integer(std::string_view name, std::int64_t value);
  ObjectWriter& text_list(std::string_view name, const std::vector<std::string>& values);

  /// False when a name or text added was not valid UTF-8: the document cannot hold it as it is.
  bool valid() const { return valid_; }
  /// The object, ending in a line feed.
  std::string str() const;

 private:
  ObjectWriter& member(std::string_view name, std::string value);
  std::string quoted(std::string_view text);

  std::vector<std::string> members_;
  bool valid_ = true;
};

}  // namespace platform::json
