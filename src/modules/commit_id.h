#pragma once
// A module version spelled as a commit: 40 (SHA-1) or 64 (SHA-256) lower-case hexadecimal digits.

#include <string_view>

namespace modules {

/// Whether `version` names a commit rather than a branch or tag.
bool is_commit_id(std::string_view version);

}  // namespace modules
