/*
 * Joins the Terrafile's modules with the lock, and turns the finished plan back into a lock.
 * plan_fetch() leaves the commit empty where neither the lock nor the version gives one. It has to
 * be filled in before lock_of() runs, which copies commits unchecked.
 */
#include "modules/fetch_plan.h"

#include "modules/commit_id.h"
#include "modules/git_source.h"
#include "platform/log.h"

namespace modules {

namespace log = platform::log;

platform::Result<Plan> plan_fetch(const ModuleMap& modules, const ModuleLock& lock) {
  Plan plan;
  plan.reserve(modules.size());
  for (const auto& [name, module] : modules) {
    PlannedModule p{name, module, fetch_url(module.source), {}, false, {}};
    const auto entry = lock.find(name);
    // An entry with another source or version is ignored: after a change from v1 to v2 the old
    // commit is not reused.
    const bool matches = entry != lock.end() && entry->second.source == module.source &&
                         entry->second.version == module.version;
    if (matches && is_commit_id(module.version) && entry->second.commit != module.version) {
      return platform::fail(log::format(
          "[ERROR] Module %q: the Terrafile asks for commit %s, but Terrafile.lock has %s. Delete "
          "the module's entry in Terrafile.lock (or write the commit you want in the Terrafile). "
          "Aborting.",
          {name, module.version, entry->second.commit}));
    }
    if (matches) {
      p.commit = entry->second.commit;
      p.locked = true;
    } else if (is_commit_id(module.version)) {
      // Here locked stays false, since the commit comes from the Terrafile and not from the lock.
      p.commit = module.version;
    }
    plan.push_back(std::move(p));
  }
  return plan;
}

ModuleLock lock_of(const Plan& plan) {
  ModuleLock lock;
  for (const PlannedModule& p : plan) {
    lock[p.name] = LockEntry{p.module.source, p.module.version, p.commit};
  }
  return lock;
}

}  // namespace modules
