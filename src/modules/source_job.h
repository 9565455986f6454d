#pragma once
// The job of one source in the locked fetch's fetch step: its repository (the cache's or the run's
// own) made sure of, the commits it lacks fetched (shallow, all in one fetch, or the one module's
// version by a shallow clone), what entered in an earlier run checked against its ids, the locked
// ids checked to be commits, then each module exported. Exports name their commit as
// `ID^{commit}`, so git takes exactly the object with that id.

#include <cstddef>
#include <string>
#include <vector>

#include "modules/fetch_plan.h"
#include "modules/fetch_step.h"
#include "modules/module_cache.h"
#include "modules/module_swap.h"
#include "modules/source_repository.h"
#include "platform/process/child_group.h"

namespace modules {

class SourceJob : public platform::process::Job {
 public:
  /// The job of the modules `members` (indexes into `plan`, in order) of one source.
  SourceJob(std::vector<std::size_t> members, Plan& plan, StepState& step, ModulesSwap& swap,
            ModuleCache& cache);

  bool next(const platform::process::CommandEnd* last,
            platform::process::Command* command) override;

 private:
  enum class State { kClone, kProbe, kFetch, kVerify, kCheck, kExport, kDone };

  const PlannedModule& first() const { return plan_[members_.front()]; }
  std::size_t block() const;
  std::vector<std::string> commits() const;
  bool sha256() const;
  std::vector<std::string> probed_versions() const;
  bool clones() const;

  bool start();
  bool plan_work();
  bool remake();
  bool leave_cache_if_unwritable();
  bool make_scratch();
  bool make_exports();
  bool after(const platform::process::CommandEnd& end);
  bool after_clone(const platform::process::CommandEnd& end);
  bool adopt_or_drop_clone(bool cloned, const std::string& got);
  bool after_fetch();
  bool objects_present();
  bool check_or_export();
  bool after_check(const std::string& listing);
  bool start_exports();
  bool repair_or_fail();
  platform::process::Command command_for_state();
  void warn_moved(const std::string& listing);
  void warn_moved(const PlannedModule& p, const std::string& now);
  platform::Result<> remove_scratch(std::size_t i);
  void warn_not_kept(const std::string& why);
  void error(const std::string& message);
  bool finish(bool ok);

  std::vector<std::size_t> members_;
  Plan& plan_;
  StepState& step_;
  ModulesSwap& swap_;
  ModuleCache& cache_;
  SourceRepository repo_;
  bool repaired_ = false;
  std::string clone_git_dir_;  ///< where a clone straight into the cache keeps its repository
  State state_ = State::kFetch;
  std::size_t exporting_ = 0;
};

}  // namespace modules
