#pragma once
// The locked fetch's plan: every module of the Terrafile with the URL git fetches it from and, when
// the lock or the Terrafile says so already, the commit it is to be at.

#include <string>
#include <vector>

#include "modules/module_fetch.h"
#include "modules/module_lock.h"
#include "platform/result.h"

namespace modules {

/// One module of the run.
struct PlannedModule {
  std::string name;
  Module module;
  std::string url;      ///< what git fetches from
  std::string commit;   ///< locked, written as the version, or resolved this run
  bool locked = false;  ///< taken from the lock without asking the source
  std::string scratch;  ///< where its files were exported
};

/// The modules of a run in module-name order; jobs refer to them by index.
using Plan = std::vector<PlannedModule>;

/// The plan for `modules` under `lock`: a module whose lock entry has its source and version takes
/// the entry's commit, one whose version is a commit takes that. Fails with the whole log line
/// when a version is a commit and the module's entry has another one: the lock never overrides a
/// commit the Terrafile names.
platform::Result<Plan> plan_fetch(const ModuleMap& modules, const ModuleLock& lock);

/// The lock that records `plan` once every module is at its commit.
ModuleLock lock_of(const Plan& plan);

}  // namespace modules
