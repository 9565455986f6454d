#include "modules/fetch_leftovers.h"

#include <string_view>

#include "platform/fs.h"
#include "platform/fs_remove_tree.h"

namespace modules {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/// Whether `name` is `prefix` followed by exactly the six letters and digits of mkdtemp's XXXXXX.
bool is_temp_folder_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

/// Whether `name` is `prefix` followed by a temporary file's suffix (letters, digits and "-").
bool is_temp_file_name(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    if (!is_name_char(c) && c != '-') return false;
  }
  return true;
}

/// The folder part of `path` ("" for the working directory) and its last part.
std::pair<std::string, std::string> split(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

/// Removes each entry of `folder` that `matches`, named as `folder` + its name.
template <class Matches>
void remove_matching(const std::string& folder, Matches matches, std::vector<Leftover>* removed) {
  std::vector<std::string> names;
  for (std::string& name : platform::fs::directory_entries(folder.empty() ? "." : folder)) {
    if (matches(std::string_view(name))) names.push_back(std::move(name));
  }
  for (const std::string& name : names) {
    Leftover leftover{folder + name, {}};
    if (platform::Result<> gone = platform::fs::remove_tree(leftover.path); !gone) {
      leftover.error = gone.error().text;
    }
    removed->push_back(std::move(leftover));
  }
}

}  // namespace

std::vector<Leftover> remove_fetch_leftovers(const std::string& modules_dir,
                                             const std::string& lock_path) {
  std::vector<Leftover> removed;
  const auto [parent, base] = split(modules_dir);
  remove_matching(
      parent,
      [&base = base](std::string_view name) {
        return is_temp_folder_name(name, "." + base + ".kavrel-") ||
               is_temp_folder_name(name, "." + base + ".new-");
      },
      &removed);
  const auto [lock_folder, lock_name] = split(lock_path);
  remove_matching(
      lock_folder,
      [&lock_name = lock_name](std::string_view name) {
        return is_temp_file_name(name, lock_name + ".tmp-");
      },
      &removed);
  return removed;
}

}  // namespace modules
