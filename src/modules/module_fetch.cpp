#include "modules/module_fetch.h"

#include <cstdlib>

#include "command_runner/run_command.h"
#include "modules/commit_id.h"
#include "modules/locked_fetch.h"
#include "modules/module_lock.h"
#include "modules/module_record.h"
#include "platform/fs.h"
#include "platform/fs_lock.h"
#include "platform/log.h"
#include "platform/yaml/decode.h"

namespace modules {
namespace log = platform::log;
using command_runner::run_command;

namespace {

using platform::fs::is_same_or_below;
using platform::fs::nearest_existing;
using platform::fs::real_path;

/// The same question for the directories the paths resolve to, symbolic links followed, so that a
/// link standing at the modules path cannot aim the removal at the working tree either.
bool resolves_to_self_or_ancestor(const std::string& dir) {
  const std::string real_dir = real_path(dir);
  if (real_dir.empty()) return false;
  const std::string real_wd = real_path(".");
  return !real_wd.empty() && is_same_or_below(real_dir, real_wd);
}

/// Where `path` leads so far: the real path of its nearest ancestor that exists, `path` itself
/// included. Empty when that one cannot be resolved (a dangling link, a loop, no permission).
std::string real_nearest_existing(const std::string& path) {
  const std::string nearest = nearest_existing(path);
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
  const std::string existing = parent.empty() ? parent : nearest_existing(parent);
  std::string location = real_path(existing.empty() ? "." : existing);
  if (location.empty()) return {};
  location += '/';
  location.append(path, existing.size(), std::string::npos);
  return platform::fs::clean_path(location);
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool has_parent_component(const std::string& name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

/// Refuses settings and module entries that would make a command act on something other than the
/// modules directory, before anything is removed.
void check_fetch_is_safe(const ModuleFetch& fetch, const ModuleMap& modules) {
  const std::string& modules_dir = fetch.modules_dir;
  const std::string& setting = fetch.modules_dir_setting;
  if (setting.empty()) {
    log::fatal(
        "The tf_modules_dir setting is empty, so the modules directory would be a parent "
        "of the working directory. Set it with -c. Aborting.");
  }
  if (modules_dir[0] == '-') {
    log::fatal(
        "The modules directory %q begins with \"-\" and would be read as an option. "
        "Aborting.",
        {modules_dir});
  }
  if (is_same_or_below(platform::fs::absolute_path(modules_dir), fetch.working_directory) ||
      resolves_to_self_or_ancestor(modules_dir)) {
    log::fatal(
        "The modules directory %q is the working directory or one of its parents and will "
        "not be removed. Check tf_modules_dir and levels in your settings (-c). Aborting.",
        {modules_dir});
  }
  if (setting[0] == '/') {
    log::fatal(
        "The tf_modules_dir setting %q is an absolute path; it must name a directory "
        "inside the project. Set it with -c. Aborting.",
        {setting});
  }
  if (has_parent_component(setting)) {
    log::fatal(
        "The tf_modules_dir setting %q contains \"..\"; it must name a directory "
        "inside the project. Set it with -c. Aborting.",
        {setting});
  }
  // A link on the way (modules/sub with modules a link to a folder elsewhere) would aim the
  // removal outside the project.
  const std::string root = real_path(fetch.project_root);
  const std::string resolved = resolved_location(without_trailing_slashes(modules_dir));
  if (root.empty() || resolved.empty() || resolved == root || !is_same_or_below(root, resolved)) {
    log::fatal(
        "The modules directory %q leads to %q, which is not inside the project %q. Check "
        "tf_modules_dir and the links in its path. Aborting.",
        {modules_dir, resolved, fetch.project_root});
  }
  for (const auto& [name, module] : modules) {
    if (!module.source.empty() && module.source[0] == '-') {
      log::fatal(
          "Module %q has a source beginning with \"-\", which git would read as an "
          "option: %q. Aborting.",
          {name, module.source});
    }
    if (has_parent_component(name)) {
      log::fatal(
          "Module name %q contains \"..\" and would be cloned outside the modules "
          "directory. Aborting.",
          {name});
    }
  }
}

/// Ends the run when the clone target of module `name`, followed through the links that exist so
/// far (a module cloned earlier may have committed one), leads outside the modules directory.
void check_clone_target_is_inside(const std::string& real_modules_dir, const std::string& name,
                                  const std::string& target) {
  const std::string leads_to = real_nearest_existing(target);
  if (leads_to.empty() || real_modules_dir.empty() ||
      !is_same_or_below(real_modules_dir, leads_to)) {
    log::fatal(
        "Module %q would be cloned outside the modules directory: %q leads to %q. "
        "Aborting.",
        {name, target, leads_to});
  }
}

/// Clones module `module` into `target` in the default mode: a branch or tag with
/// `git clone -b`, a commit by a clone without -b and a detached checkout of that commit.
bool clone_module(const Module& module, const std::string& target) {
  if (!is_commit_id(module.version)) {
    return run_command("git", {"clone", "-b", module.version, module.source, target});
  }
  return run_command("git", {"clone", "--no-checkout", module.source, target}) &&
         run_command("git", {"-C", target, "checkout", "-q", "--detach", module.version});
}

/// Holds the Terrafile's lock for the rebuild, so that two fetches of one project take turns.
/// When the file cannot be opened there is nothing to lock; reading it then reports why.
void lock_terrafile(platform::fs::ExclusiveFileLock& lock, const std::string& terrafile) {
  if (!lock.open(terrafile)) return;
  auto say_waiting = [&] {
    log::info("Another module fetch holds %s; waiting for it to finish.", {terrafile});
  };
  if (platform::Result<> locked = lock.lock(say_waiting); !locked) {
    log::fatal("Failed to lock the Terrafile: %s. Aborting.", {locked.error().text});
  }
}

}  // namespace

void fetch_modules(const ModuleFetch& fetch) {
  const std::string& terrafile = fetch.terrafile;
  platform::fs::ExclusiveFileLock lock;
  lock_terrafile(lock, terrafile);
  platform::Result<std::string> read = platform::fs::read_file(terrafile);
  if (!read) {
    log::fatal(
        log::sprintln({"File does not exist or not accessible: ", log::Error{read.error().text}}));
  }
  ModuleMap modules;
  const std::function<platform::yaml::Record(Module&)> bind = module_record;
  if (platform::Result<> decoded =
          platform::yaml::decode_map<Module>(*read, kTerrafileTypeName, bind, &modules);
      !decoded) {
    log::fatal(log::sprint({"Failed to parse Terrafile yaml: ", log::Error{decoded.error().text}}));
  }

  check_fetch_is_safe(fetch, modules);
  // "modules/" would make rm follow a link standing at the modules path and empty its target.
  const std::string modules_dir = without_trailing_slashes(fetch.modules_dir);
  if (fetch.locked) {
    fetch_locked(modules, modules_dir, lock_path_for(fetch.terrafile));
    return;
  }

  log::info("Cleaning up old Terraform modules.");
  if (!run_command("rm", {"-rf", modules_dir})) {
    log::fatal("Failed to clean up old Terraform modules. Aborting.");
  }
  log::info("Creating Terraform modules directory (if not present already).");
  if (!run_command("mkdir", {"-p", modules_dir})) {
    log::fatal("Failed to create Terrform modules directory. Aborting.");
  }
  log::info("Fetching Terraform modules and updating existing ones.");
  const std::string real_modules_dir = real_path(modules_dir);
  for (const auto& [name, module] : modules) {
    const std::string target = modules_dir + "/" + name;
    check_clone_target_is_inside(real_modules_dir, name, target);
    if (!clone_module(module, target)) {
      log::fatal("Failed to fetch Terraform modules from remote. Aborting.");
    }
  }
}

}  // namespace modules
