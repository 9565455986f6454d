// The PATH search for bare program names.

#include "platform/process/path_lookup.h"

#include <sys/stat.h>

#include <string_view>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace platform::process {

namespace {

// Any failure of stat, not just a missing file, counts as no match, so the search moves on. The
// mask 0111 accepts an execute bit for owner, group or others, whoever is asking, so a later exec
// can still be refused.
bool is_executable_file(const std::string& candidate) {
  struct stat st;
  if (::stat(candidate.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string candidate_in(std::string_view entry, const std::string& name) {
  if (entry.empty()) return platform::fs::clean_path(name);
  std::string joined(entry);
  joined += '/';
  joined += name;
  return platform::fs::clean_path(joined);
}

}  // namespace

Result<std::string> look_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::string search = platform::env::get("PATH");
  if (!search.empty()) {
    std::string_view entries(search);
    for (;;) {
      std::size_t colon = entries.find(':');
      std::string candidate = candidate_in(entries.substr(0, colon), name);
      if (is_executable_file(candidate)) return candidate;
      if (colon == std::string_view::npos) break;
      entries.remove_prefix(colon + 1);
    }
  }
  return fail("exec: " + platform::text::quote(name) + ": executable file not found in $PATH");
}

}  // namespace platform::process
