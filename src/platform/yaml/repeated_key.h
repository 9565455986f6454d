#pragma once
// A key written twice in one mapping of a YAML text: what a file that a program writes itself can
// never hold, and what decoding alone hides (the later value wins).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::yaml {

/// Where a mapping of the first document repeats one of its keys.
struct RepeatedKey {
  std::string key;   ///< the key's text
  std::size_t line;  ///< 1-based line of its second occurrence
};

/// The first key (in document order of the repetition) that a mapping of the first document of
/// `text` holds twice. Only scalar keys count, merge keys (`<<`) never, and aliases are not
/// followed. Empty when there is none or when the text is not YAML (decoding reports that).
std::optional<RepeatedKey> first_repeated_key(std::string_view text);

}  // namespace platform::yaml
