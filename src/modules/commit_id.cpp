/*
 * Accepts only full-length ids, so an abbreviated or upper-case hash counts as a branch or tag.
 */
#include "modules/commit_id.h"

namespace modules {

bool is_commit_id(std::string_view version) {
  if (version.size() != 40 && version.size() != 64) return false;
  for (char c : version) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace modules
