#include "platform/aws/ini.h"

#include "platform/text.h"

namespace platform::aws {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view trim_left(std::string_view s) {
  const std::size_t first = s.find_first_not_of(text::kWhiteSpace);
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

/// Drops one pair of enclosing quotes from a value longer than two bytes that holds no other
/// quote of the same kind.
std::string_view unquote(std::string_view value) {
  if (value.size() <= 2) return value;
  const char quote = value.front();
  if ((quote != '"' && quote != '\'') || value.back() != quote) return value;
  const std::string_view inner = value.substr(1, value.size() - 2);
  return inner.find(quote) == std::string_view::npos ? inner : value;
}

}  // namespace

const IniSection* IniFile::section(const std::string& name) const {
  const auto it = sections.find(name);
  return it == sections.end() ? nullptr : &it->second;
}

Result<IniFile> parse_ini(std::string_view text) {
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  IniFile out;
  IniSection* current = &out.sections["DEFAULT"];
  std::size_t pos = 0;
  std::size_t line_number = 0;
  while (pos < text.size()) {
    ++line_number;
    const std::size_t newline = text.find('\n', pos);
    const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    // The line with its "\n", without leading white space: the form the fault texts show.
    const std::string_view line = trim_left(text.substr(pos, next - pos));
    pos = next;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;

    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        // The line's own line feed ends the text; anything else in it is shown escaped.
        return fail("unclosed section: " + text::escape_controls(line, "\n"));
      }
      const std::string_view name = line.substr(1, close - 1);
      if (name.empty()) {
        return fail("error creating new section: empty section name");
      }
      current = &out.sections[std::string(name)];
      continue;
    }

    const std::size_t delimiter = line.find_first_of("=:");
    if (delimiter == std::string_view::npos) {
      // A line without a delimiter may well be a pasted key or secret: name it by its number only.
      return fail("key-value delimiter not found: line " + std::to_string(line_number));
    }
    const std::string_view key = text::trim(line.substr(0, delimiter));
    if (key.empty()) {
      return fail("error creating new key: empty key name");
    }
    (*current)[std::string(key)] = std::string(unquote(text::trim(line.substr(delimiter + 1))));
  }
  return out;
}

}  // namespace platform::aws
