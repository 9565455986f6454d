#pragma once
// The INI dialect of the shared credentials file: sections of keys, nothing expanded.

#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::aws {

/// Keys of one section, names case-sensitive; a repeated key keeps the later value.
using IniSection = std::map<std::string, std::string>;

/// The sections of one INI text. Keys before the first header belong to "DEFAULT", which is
/// always present; a section given twice is one section.
struct IniFile {
  std::map<std::string, IniSection> sections;

  /// The section named exactly `name`, or nullptr.
  const IniSection* section(const std::string& name) const;
};

/// Parses `text`. A UTF-8 BOM is skipped; lines end at "\n"; leading white space is dropped;
/// ";" and "#" begin comment lines; "[NAME]" opens a section; other lines are "key = value" or
/// "key: value" with both sides trimmed and one pair of enclosing quotes removed. A faulty line
/// fails with an Error naming the fault and the line ("unclosed section: [x\n").
Result<IniFile> parse_ini(std::string_view text);

}  // namespace platform::aws
