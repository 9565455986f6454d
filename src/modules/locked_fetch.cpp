// The locked fetch in its steps: plan the modules from the Terrafile and the lock, resolve the
// versions the lock does not cover, fetch every source's commits (through the cache) and export
// each module, install the modules into the new modules directory, then swap it in and commit the
// lock.

#include "modules/locked_fetch.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "modules/fetch_leftovers.h"
#include "modules/fetch_plan.h"
#include "modules/fetch_step.h"
#include "modules/module_blocks.h"
#include "modules/module_cache.h"
#include "modules/module_lock.h"
#include "modules/module_swap.h"
#include "modules/source_job.h"
#include "modules/version_resolve.h"
#include "platform/fs_beside.h"
#include "platform/log.h"
#include "platform/process/interrupts_held.h"

namespace modules {

namespace log = platform::log;
using platform::fail;
using platform::Result;
using platform::process::InterruptsHeld;

namespace {

/// The line that ends the run after an interrupt that came while the tool changed files itself,
/// the work directory removed first.
Result<> stop_if_interrupted(InterruptsHeld& held, ModulesSwap& swap) {
  const int sig = held.take();
  if (sig == 0) return {};
  if (Result<> gone = swap.discard(); !gone) log::warn(gone.error().text);
  return fail(interrupted_line(sig));
}

/// Removes what a killed fetch of this Terrafile left beside the modules directory and the lock.
void remove_leftovers(const std::string& modules_dir, const std::string& lock_path) {
  for (const Leftover& leftover : remove_fetch_leftovers(modules_dir, lock_path)) {
    if (leftover.error.empty()) {
      log::info("Removed %s, left by a module fetch that did not finish.", {leftover.path});
    } else {
      log::warn(leftover.error);
    }
  }
}

/// The fetch step: one job per source, started in the order of their first modules, so that the
/// blocks come out early and in order.
Result<> fetch_sources(Plan& plan, ModuleBlocks& blocks, ModulesSwap& swap, ModuleCache& cache,
                       std::unique_ptr<InterruptsHeld>& held) {
  log::info("Fetching Terraform modules at their locked commits.");
  std::map<std::string, std::vector<std::size_t>> by_source;
  for (std::size_t i = 0; i < plan.size(); ++i) by_source[plan[i].url].push_back(i);
  std::vector<std::vector<std::size_t>> groups;
  groups.reserve(by_source.size());
  for (auto& [url, members] : by_source) groups.push_back(members);
  std::sort(groups.begin(), groups.end());
  StepState step{blocks};
  std::vector<std::unique_ptr<SourceJob>> fetching;
  std::vector<platform::process::Job*> jobs;
  for (auto& members : groups) {
    fetching.push_back(std::make_unique<SourceJob>(members, plan, step, swap, cache));
    jobs.push_back(fetching.back().get());
  }
  if (Result<> go_on = stop_if_interrupted(*held, swap); !go_on) return go_on;
  held.reset();  // the step's commands get the interrupts from here on
  Result<> fetched = run_step(jobs, step, &swap);
  held = std::make_unique<InterruptsHeld>();
  return fetched;
}

/// Every module's exported files moved to its place in the new modules directory.
Result<> install_modules(const Plan& plan, ModulesSwap& swap) {
  for (const PlannedModule& p : plan) {
    if (Result<> placed = swap.install(p.scratch, p.name); !placed) {
      log::error("Module %q would be placed outside the modules directory: %s.",
                 {p.name, placed.error().text});
      return fail(log::sprint({kFetchFailed}));
    }
  }
  return {};
}

/// The new modules directory swapped in, with the lock brought up to date beside it: written
/// before the swap, committed after it, so that a failure before the swap changes neither.
Result<> swap_in_and_commit_lock(const Plan& plan, const ModuleLock& old_lock,
                                 const std::string& lock_path, ModulesSwap& swap,
                                 InterruptsHeld& held) {
  const ModuleLock updated = lock_of(plan);
  const bool lock_changed = updated != old_lock;
  platform::fs::FileBeside pending(lock_path);
  if (lock_changed) {
    // The lock is meant to be committed with the Terrafile: readable like any file of the project.
    Result<> written = encode_module_lock(updated).and_then([&](const std::string& text) {
      return pending.write(text, platform::fs::under_umask(0666));
    });
    if (!written) {
      return fail(log::format("[ERROR] Failed to write %s: %s. Aborting.",
                              {lock_path, written.error().text}));
    }
  }
  if (Result<> go_on = stop_if_interrupted(held, swap); !go_on) return go_on;
  if (Result<> swapped = swap.swap(); !swapped) {
    return fail(
        log::format("[ERROR] Failed to put the new modules directory in place: %s. Aborting.",
                    {swapped.error().text}));
  }
  if (Result<> placed = lock_changed ? pending.commit() : Result<>(); !placed) {
    return fail(
        log::format("[ERROR] The modules are in place, but %s could not be written: %s. Aborting.",
                    {lock_path, placed.error().text}));
  }
  if (Result<> gone = swap.discard(); !gone) {
    log::warn("The old modules directory was not removed whole: " + gone.error().text);
  }
  if (lock_changed) log::info("Wrote %s.", {lock_path});
  return {};
}

}  // namespace

Result<> fetch_locked(const ModuleMap& modules, const std::string& modules_dir,
                      const std::string& lock_path) {
  Result<ModuleLock> read = read_module_lock(lock_path);
  if (!read) return fail("[ERROR] " + log::sprint({read.error().text}));
  const ModuleLock lock = std::move(*read);
  Result<Plan> plan = plan_fetch(modules, lock);
  if (!plan) return tl::unexpected(plan.error());
  ModuleBlocks blocks(plan->size());
  if (Result<> resolved = resolve_versions(*plan, blocks); !resolved) return resolved;

  remove_leftovers(modules_dir, lock_path);
  Result<ModuleCache> cache = open_module_cache();
  if (!cache) return tl::unexpected(cache.error());
  // Declared first, so that the work directory is gone before held interrupts are let through.
  auto held = std::make_unique<InterruptsHeld>();
  ModulesSwap swap;
  if (Result<> prepared = swap.prepare(modules_dir); !prepared) {
    log::error(prepared.error().text);
    return fail(log::sprint({kFetchFailed}));
  }
  if (Result<> fetched = fetch_sources(*plan, blocks, swap, *cache, held); !fetched) return fetched;
  if (Result<> installed = install_modules(*plan, swap); !installed) return installed;
  if (Result<> swapped = swap_in_and_commit_lock(*plan, lock, lock_path, swap, *held); !swapped) {
    return swapped;
  }
  log::info("%d Terraform modules are in place at their locked commits.",
            {static_cast<std::int64_t>(plan->size())});
  return {};
}

}  // namespace modules
