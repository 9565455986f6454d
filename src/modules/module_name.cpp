#include "modules/module_name.h"

#include <vector>

#include "platform/text.h"

namespace modules {

namespace {

/// The parts of `name` between its slashes, empty ones included.
std::vector<std::string_view> parts(std::string_view name) {
  std::vector<std::string_view> all;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    all.push_back(name.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return all;
    start = slash + 1;
  }
}

/// ".git" in any case: a folder of that name is a repository's own to git, and on a file system
/// that ignores case ".GIT" is the same folder.
bool is_git_folder(std::string_view part) {
  if (part.size() != 4 || part[0] != '.') return false;
  for (std::size_t i = 1; i < 4; ++i) {
    const char c = static_cast<char>(part[i] | 0x20);
    if (c != "git"[i - 1]) return false;
  }
  return true;
}

}  // namespace

bool has_parent_part(std::string_view name) {
  for (std::string_view part : parts(name)) {
    if (part == "..") return true;
  }
  return false;
}

std::string unusable_folder_name(std::string_view name) {
  if (name.empty()) return "it is empty";
  if (name.find_first_of("\n\r") != std::string_view::npos) return "it holds a line end";
  for (std::string_view part : parts(name)) {
    if (part.empty()) return "it has an empty part";
    if (part == "." || is_git_folder(part)) {
      return "it has the part " + platform::text::quote(part);
    }
  }
  return {};
}

}  // namespace modules
