/*
 * Rebuilds the modules directory from the Terrafile with rm, mkdir and one git clone per module.
 * The Terrafile is read and parsed, and the settings and each entry are checked, before the old
 * directory is removed, so a refused run leaves it as it was. After the removal there is no way
 * back: a failing clone ends the run with the modules cloned so far on disk.
 */
#include <cstdlib>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/yaml/yaml.h"
#include "tf_helper/exec.h"
#include "tf_helper/tf_helper.h"
#include "tree_paths.h"

namespace tf_helper {
namespace log = platform::log;

namespace {

/// Whether `dir` is `wd` itself or one of its ancestors (both absolute and clean).
bool is_self_or_ancestor(const std::string& dir, const std::string& wd) {
  // The root needs its own case: the test below wants a slash right after `dir`, and in "/home"
  // the character at index 1 is "h".
  if (dir == "/" || dir == wd) return true;
  // The slash keeps the match to whole components: "/srv/app" is an ancestor of "/srv/app/live"
  // but not of "/srv/application", whose character at index 8 is "l".
  return wd.size() > dir.size() && wd.compare(0, dir.size(), dir) == 0 && wd[dir.size()] == '/';
}

/// The same question for the directories the paths resolve to, symbolic links followed, so that a
/// link standing at the modules path cannot aim the removal at the working tree either.
bool resolves_to_self_or_ancestor(const std::string& dir) {
  char* real_dir = ::realpath(dir.c_str(), nullptr);
  // A modules directory that does not exist yet, as on a first run, cannot be resolved and counts
  // as no ancestor.
  if (real_dir == nullptr) return false;
  char* real_wd = ::realpath(".", nullptr);
  bool result = real_wd != nullptr && is_self_or_ancestor(real_dir, real_wd);
  // realpath allocated both buffers; free accepts the null one left when "." could not be
  // resolved.
  std::free(real_dir);
  std::free(real_wd);
  return result;
}

// Compares whole components between slashes, so "a/../b" matches while "a..b" and "..." do not.
bool has_parent_component(const std::string& name) {
  std::size_t start = 0;
  // `<=` lets the last component be empty, as in "a/"; `start` then becomes size + 1 and the loop
  // ends.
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
void check_fetch_is_safe(const kavrel::Kavrel_config& settings, const std::string& modules_dir,
                         const std::map<std::string, Module>& modules) {
  // With levels at 3 and an empty setting, `modules_dir` would be just "../../", and that is what
  // rm would be given.
  if (settings.Tf_modules_dir.empty()) {
    log::print_and_stop(
        {"[ERROR] The tf_modules_dir setting is empty, so the modules directory would be a parent "
         "of the working directory. Set it with -c. Aborting."});
  }
  // Only possible with levels at 1, since a higher value puts "../" in front.
  if (modules_dir[0] == '-') {
    log::printf_and_stop(
        "[ERROR] The modules directory %q begins with \"-\" and would be read as an option. "
        "Aborting.",
        {modules_dir});
  }
  const std::string wd = working_directory_or_stop();
  // The first test works on the path's text and so also covers a directory that is missing; the
  // second follows links.
  if (is_self_or_ancestor(platform::fs::absolute_path(modules_dir), wd) ||
      resolves_to_self_or_ancestor(modules_dir)) {
    log::printf_and_stop(
        "[ERROR] The modules directory %q is the working directory or one of its parents and will "
        "not be removed. Check tf_modules_dir and levels in your settings (-c). Aborting.",
        {modules_dir});
  }
  // The whole list is checked here, so a bad last entry stops the run before the first clone.
  for (const auto& [name, module] : modules) {
    if (!module.Source.empty() && module.Source[0] == '-') {
      log::printf_and_stop(
          "[ERROR] Module %q has a source beginning with \"-\", which git would read as an "
          "option: %q. Aborting.",
          {name, module.Source});
    }
    // The name is appended to the modules directory to form the clone target, so ".." would climb
    // out of it.
    if (has_parent_component(name)) {
      log::printf_and_stop(
          "[ERROR] Module name %q contains \"..\" and would be cloned outside the modules "
          "directory. Aborting.",
          {name});
    }
  }
}

}  // namespace

void Modules::Fetch_modules(const kavrel::Kavrel_config& kavrel_conf) {
  // parent_dirs() returns an empty prefix for zero and below, so without this test such values
  // would act like 1.
  if (kavrel_conf.Levels < 1) {
    log::printf_and_stop(
        "[ERROR] The levels setting must be at least 1 to fetch modules, found %d. Set it with -c. "
        "Aborting.",
        {kavrel_conf.Levels});
  }
  // Levels 1 means the Terrafile lies in the working directory; levels 3 gives the prefix
  // "../../".
  const std::string prefix = parent_dirs(kavrel_conf.Levels - 1);
  std::string text, err;
  if (!platform::fs::read_file(platform::fs::absolute_path(prefix + "Terrafile"), &text, &err)) {
    log::println_and_stop({"[ERROR] File does not exist or not accessible: ", log::Error{err}});
  }
  std::function<platform::yaml::Record(Module&)> bind = [](Module& m) {
    platform::yaml::Record r("tf_helper.Module");
    r.text("source", &m.Source).text("version", &m.Version);
    return r;
  };
  // Fills `Name`, whose map order later sets the order of the clones.
  if (!platform::yaml::decode_map<Module>(text, "map[string]tf_helper.Module", bind, &Name, &err)) {
    log::print_and_stop({"[ERROR] Failed to parse Terrafile yaml: ", log::Error{err}});
  }

  const std::string modules_dir = prefix + kavrel_conf.Tf_modules_dir;
  check_fetch_is_safe(kavrel_conf, modules_dir, Name);

  log::print({"[INFO] Cleaning up old Terraform modules."});
  if (!ExecCmd("rm", {"-rf", modules_dir})) {
    log::print_and_stop({"[ERROR] Failed to clean up old Terraform modules. Aborting."});
  }
  log::print({"[INFO] Creating Terraform modules directory (if not present already)."});
  // Needed after the removal: it also makes missing parents and leaves an empty directory when no
  // module is listed.
  if (!ExecCmd("mkdir", {"-p", modules_dir})) {
    log::print_and_stop({"[ERROR] Failed to create Terrform modules directory. Aborting."});
  }
  log::print({"[INFO] Fetching Terraform modules and updating existing ones."});
  // Names come in sorted order, so "a" is cloned before "a/b"; git refuses to clone into a
  // directory that already has entries.
  for (const auto& [name, module] : Name) {
    if (!ExecCmd("git", {"clone", "-b", module.Version, module.Source, modules_dir + "/" + name})) {
      log::print_and_stop({"[ERROR] Failed to fetch Terraform modules from remote. Aborting."});
    }
  }
}

}  // namespace tf_helper
