#include "modules/fetch_safety.h"

#include "modules/module_name.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace modules {

namespace log = platform::log;
using platform::fail;
using platform::fs::is_same_or_below;
using platform::fs::real_path;

namespace {

/// Whether the directory `dir` resolves to the working directory or one of its parents, symbolic
/// links followed, so that a link standing at the modules path cannot aim the removal at the
/// working tree either.
bool resolves_to_self_or_ancestor(const std::string& dir) {
  const std::string real_dir = real_path(dir);
  if (real_dir.empty()) return false;
  const std::string real_wd = real_path(".");
  return !real_wd.empty() && is_same_or_below(real_dir, real_wd);
}

/// Where `path` leads so far: the real path of its nearest ancestor that exists, `path` itself
/// included. Empty when that one cannot be resolved (a dangling link, a loop, no permission).
std::string real_nearest_existing(const std::string& path) {
  const std::string nearest = platform::fs::nearest_existing(path);
  return real_path(nearest.empty() ? "." : nearest);
}

/// Where the directory `path` is, every link on the way to it followed but a link that is its last
/// component (which the fetch removes as a link): the real path of its parent's nearest existing
/// ancestor, with the rest of the path after it. Empty when that ancestor cannot be resolved.
std::string resolved_location(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string parent = slash == std::string::npos ? ""
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  // A leading part of `path`; empty for the working directory.
  const std::string existing = parent.empty() ? parent : platform::fs::nearest_existing(parent);
  std::string location = real_path(existing.empty() ? "." : existing);
  if (location.empty()) return {};
  location += '/';
  location.append(path, existing.size(), std::string::npos);
  return platform::fs::clean_path(location);
}

platform::Result<> check_settings(const ModuleFetch& fetch) {
  const std::string& modules_dir = fetch.modules_dir;
  const std::string& setting = fetch.modules_dir_setting;
  if (setting.empty()) {
    return fail(log::sprint(
        {"[ERROR] The tf_modules_dir setting is empty, so the modules directory would be a parent "
         "of the working directory. Set it with -c. Aborting."}));
  }
  if (modules_dir[0] == '-') {
    return fail(log::format(
        "[ERROR] The modules directory %q begins with \"-\" and would be read as an option. "
        "Aborting.",
        {modules_dir}));
  }
  if (is_same_or_below(platform::fs::absolute_path(modules_dir), fetch.working_directory) ||
      resolves_to_self_or_ancestor(modules_dir)) {
    return fail(log::format(
        "[ERROR] The modules directory %q is the working directory or one of its parents and will "
        "not be removed. Check tf_modules_dir and levels in your settings (-c). Aborting.",
        {modules_dir}));
  }
  if (setting[0] == '/') {
    return fail(log::format(
        "[ERROR] The tf_modules_dir setting %q is an absolute path; it must name a directory "
        "inside the project. Set it with -c. Aborting.",
        {setting}));
  }
  if (has_parent_part(setting)) {
    return fail(log::format(
        "[ERROR] The tf_modules_dir setting %q contains \"..\"; it must name a directory "
        "inside the project. Set it with -c. Aborting.",
        {setting}));
  }
  // A link on the way (modules/sub with modules a link to a folder elsewhere) would aim the
  // removal outside the project.
  const std::string root = real_path(fetch.project_root);
  const std::string resolved = resolved_location(without_trailing_slashes(modules_dir));
  if (root.empty() || resolved.empty() || resolved == root || !is_same_or_below(root, resolved)) {
    return fail(log::format(
        "[ERROR] The modules directory %q leads to %q, which is not inside the project %q. Check "
        "tf_modules_dir and the links in its path. Aborting.",
        {modules_dir, resolved, fetch.project_root}));
  }
  return {};
}

}  // namespace

platform::Result<> check_fetch_is_safe(const ModuleFetch& fetch, const ModuleMap& modules) {
  if (platform::Result<> settings = check_settings(fetch); !settings) return settings;
  for (const auto& [name, module] : modules) {
    if (!module.source.empty() && module.source[0] == '-') {
      return fail(log::format(
          "[ERROR] Module %q has a source beginning with \"-\", which git would read as an "
          "option: %q. Aborting.",
          {name, module.source}));
    }
    if (has_parent_part(name)) {
      return fail(log::format(
          "[ERROR] Module name %q contains \"..\" and would be cloned outside the modules "
          "directory. Aborting.",
          {name}));
    }
    if (const std::string why = unusable_folder_name(name); !why.empty()) {
      return fail(log::format("[ERROR] Module name %q cannot be a folder name: %s. Aborting.",
                              {name, why}));
    }
  }
  return {};
}

platform::Result<> check_clone_target_is_inside(const std::string& real_modules_dir,
                                                const std::string& name,
                                                const std::string& target) {
  const std::string leads_to = real_nearest_existing(target);
  if (leads_to.empty() || real_modules_dir.empty() ||
      !is_same_or_below(real_modules_dir, leads_to)) {
    return fail(log::format(
        "[ERROR] Module %q would be cloned outside the modules directory: %q leads to %q. "
        "Aborting.",
        {name, target, leads_to}));
  }
  return {};
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace modules
