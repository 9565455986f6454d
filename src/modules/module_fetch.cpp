#include "modules/module_fetch.h"

#include <functional>

#include "command_runner/run_command.h"
#include "modules/commit_id.h"
#include "modules/fetch_safety.h"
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
using platform::fail;
using platform::Result;

namespace {

constexpr const char* kFetchFailed =
    "[ERROR] Failed to fetch Terraform modules from remote. Aborting.";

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
Result<> lock_terrafile(platform::fs::ExclusiveFileLock& lock, const std::string& terrafile) {
  if (!lock.open(terrafile)) return {};
  auto say_waiting = [&] {
    log::info("Another module fetch holds %s; waiting for it to finish.", {terrafile});
  };
  if (Result<> locked = lock.lock(say_waiting); !locked) {
    return fail(
        log::format("[ERROR] Failed to lock the Terrafile: %s. Aborting.", {locked.error().text}));
  }
  return {};
}

Result<ModuleMap> read_terrafile(const std::string& terrafile) {
  platform::Result<std::string> text = platform::fs::read_file(terrafile);
  if (!text) {
    return fail(log::sprintln(
        {"[ERROR] File does not exist or not accessible: ", log::Error{text.error().text}}));
  }
  ModuleMap modules;
  const std::function<platform::yaml::Record(Module&)> bind = module_record;
  if (Result<> decoded =
          platform::yaml::decode_map<Module>(*text, kTerrafileTypeName, bind, &modules);
      !decoded) {
    return fail(log::sprint(
        {"[ERROR] Failed to parse Terrafile yaml: ", log::Error{decoded.error().text}}));
  }
  return modules;
}

/// The default mode: the modules directory removed, made again and every module cloned into it.
Result<> fetch_plain(const ModuleMap& modules, const std::string& modules_dir) {
  log::info("Cleaning up old Terraform modules.");
  if (!run_command("rm", {"-rf", modules_dir})) {
    return fail(log::sprint({"[ERROR] Failed to clean up old Terraform modules. Aborting."}));
  }
  log::info("Creating Terraform modules directory (if not present already).");
  if (!run_command("mkdir", {"-p", modules_dir})) {
    return fail(log::sprint({"[ERROR] Failed to create Terrform modules directory. Aborting."}));
  }
  log::info("Fetching Terraform modules and updating existing ones.");
  const std::string real_modules_dir = platform::fs::real_path(modules_dir);
  for (const auto& [name, module] : modules) {
    const std::string target = modules_dir + "/" + name;
    if (Result<> inside = check_clone_target_is_inside(real_modules_dir, name, target); !inside) {
      return inside;
    }
    if (!clone_module(module, target)) return fail(log::sprint({kFetchFailed}));
  }
  return {};
}

}  // namespace

Result<> fetch_modules(const ModuleFetch& fetch) {
  platform::fs::ExclusiveFileLock lock;
  if (Result<> locked = lock_terrafile(lock, fetch.terrafile); !locked) return locked;
  Result<ModuleMap> modules = read_terrafile(fetch.terrafile);
  if (!modules) return tl::unexpected(modules.error());
  if (Result<> safe = check_fetch_is_safe(fetch, *modules); !safe) return safe;
  // "modules/" would make rm follow a link standing at the modules path and empty its target.
  const std::string modules_dir = without_trailing_slashes(fetch.modules_dir);
  if (fetch.locked) return fetch_locked(*modules, modules_dir, lock_path_for(fetch.terrafile));
  return fetch_plain(*modules, modules_dir);
}

}  // namespace modules
