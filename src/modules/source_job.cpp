#include "modules/source_job.h"

#include <unistd.h>

#include <algorithm>

#include "modules/bare_repository.h"
#include "modules/commit_id.h"
#include "modules/git_commands.h"
#include "modules/version_resolve.h"
#include "platform/fs_remove_tree.h"
#include "platform/log.h"

namespace modules {

namespace log = platform::log;
using platform::process::Command;
using platform::process::CommandEnd;

SourceJob::SourceJob(std::vector<std::size_t> members, Plan& plan, StepState& step,
                     ModulesSwap& swap, ModuleCache& cache)
    : members_(std::move(members)),
      plan_(plan),
      step_(step),
      swap_(swap),
      cache_(cache),
      repo_(cache, swap, std::to_string(members_.front())) {}

bool SourceJob::next(const CommandEnd* last, Command* command) {
  if (last != nullptr) {
    // A check that passed says nothing worth showing (git notes the empty HEAD, lists ids).
    const bool check = state_ == State::kVerify || state_ == State::kCheck;
    CommandEnd passed;
    passed.started = true;
    step_.blocks.ended(block(), "git", check && last->succeeded() ? passed : *last);
    if (!after(*last)) return finish(false);
  } else if (!start()) {
    return finish(false);
  }
  if (state_ == State::kDone) return finish(true);
  *command = command_for_state();
  step_.blocks.command(block(), *command);
  return true;
}

/// The block the current command belongs to: the exporting module's, else the first module's.
std::size_t SourceJob::block() const {
  return state_ == State::kExport ? members_[exporting_] : members_.front();
}

std::vector<std::string> SourceJob::commits() const {
  std::vector<std::string> all;
  for (std::size_t i : members_) {
    if (std::find(all.begin(), all.end(), plan_[i].commit) == all.end()) {
      all.push_back(plan_[i].commit);
    }
  }
  return all;
}

bool SourceJob::sha256() const {
  return commits().front().size() == 64;
}

/// Branches and tags whose locked commit was not asked of the source this run.
std::vector<std::string> SourceJob::probed_versions() const {
  std::vector<std::string> versions;
  for (std::size_t i : members_) {
    const PlannedModule& p = plan_[i];
    if (p.locked && !is_commit_id(p.module.version) &&
        std::find(versions.begin(), versions.end(), p.module.version) == versions.end()) {
      versions.push_back(p.module.version);
    }
  }
  return versions;
}

/// A source with one module at a branch or tag that is not cached is cloned shallow at that
/// version, as fast as git fetches anything: the clone resolves the version, and for a locked
/// module shows whether the version still points at the locked commit.
bool SourceJob::clones() const {
  const PlannedModule& p = first();
  return members_.size() == 1 && !is_commit_id(p.module.version) &&
         (p.commit.empty() || !keeps_commit(repo_.path(), p.commit));
}

bool SourceJob::start() {
  bool in_use = false;
  if (platform::Result<> opened = repo_.open(first().url, first().name, &in_use); !opened) {
    error(opened.error().text);
    return false;
  }
  if (in_use) {
    step_.blocks.log(
        block(), log::Kind::info,
        log::format("The cache of %s is in use by another run; fetching it without the cache.",
                    {shown_source(first().module.source)}));
  }
  return plan_work();
}

/// A repository to work with (a damaged one made again), and what it lacks.
bool SourceJob::plan_work() {
  if (!is_bare_repository(repo_.path())) {
    if (::access(repo_.path().c_str(), F_OK) == 0) {
      step_.blocks.log(block(), log::Kind::warn,
                       log::format("The cache repository %s is damaged; making it "
                                   "again.",
                                   {repo_.path()}));
    }
    // A new cache repository for a clone is the clone's own, made straight in the cache (on its
    // file system, so nothing is moved or copied afterwards).
    if (repo_.cached() && clones()) {
      clone_git_dir_ = repo_.path() + ".clone";
      if (platform::Result<> gone = platform::fs::remove_tree(clone_git_dir_); !gone) {
        error(gone.error().text);
        return false;
      }
      state_ = State::kClone;
      return make_scratch();
    }
    if (!remake()) return false;
  }
  if (clones()) {
    state_ = State::kClone;
    return make_scratch();
  }
  bool missing = false;
  for (const std::string& id : commits()) missing = missing || !keeps_commit(repo_.path(), id);
  if (!missing) return objects_present();
  state_ = probed_versions().empty() ? State::kFetch : State::kProbe;
  return true;
}

bool SourceJob::remake() {
  if (platform::Result<> made = repo_.remake(commits().front().size() == 64); !made) {
    if (leave_cache_if_unwritable()) return true;
    error(made.error().text);
    return false;
  }
  return true;
}

/// After a step in the cache failed: a cache that cannot be written is left for a repository of
/// the run's own (one warning in the whole run says so).
bool SourceJob::leave_cache_if_unwritable() {
  std::string warning;
  if (!repo_.cached() || !cache_.cannot_be_written(&warning)) return false;
  if (!warning.empty()) step_.blocks.log(block(), log::Kind::warn, warning);
  if (platform::Result<> own = repo_.leave_cache(sha256()); !own) {
    error(own.error().text);
    return false;
  }
  return true;
}

bool SourceJob::make_scratch() {
  for (std::size_t i : members_) {
    if (platform::Result<> gone = remove_scratch(i); !gone) {
      error(gone.error().text);
      return false;
    }
  }
  return make_exports();
}

Command SourceJob::command_for_state() {
  switch (state_) {
    case State::kClone:
      return clone_command(first(), clone_git_dir_);
    case State::kProbe:
      return Command{"git", ls_remote_args(first().url, probed_versions())};
    case State::kFetch:
      return fetch_command(repo_.path(), first().url, commits());
    case State::kVerify:
      return verify_command(repo_.path());
    case State::kCheck:
      return commit_check_command(repo_.path(), commits());
    case State::kExport: {
      const PlannedModule& p = plan_[members_[exporting_]];
      // The index of an earlier export would add its files to this one.
      ::unlink((repo_.path() + "/index").c_str());
      return export_command(repo_.path(), p.commit, p.scratch);
    }
    case State::kDone:
      break;
  }
  return Command{};
}

/// A fresh folder for each module's files.
bool SourceJob::make_exports() {
  for (std::size_t i : members_) {
    platform::Result<std::string> dir = swap_.scratch("m/" + std::to_string(i));
    if (!dir) {
      error(dir.error().text);
      return false;
    }
    plan_[i].scratch = std::move(*dir);
  }
  return true;
}

/// Removes what module `i` exported so far.
platform::Result<> SourceJob::remove_scratch(std::size_t i) {
  if (plan_[i].scratch.empty()) return {};
  platform::Result<> gone = platform::fs::remove_tree(plan_[i].scratch);
  plan_[i].scratch.clear();
  return gone;
}

void SourceJob::error(const std::string& message) {
  step_.blocks.log(block(), log::Kind::error, message);
}

bool SourceJob::finish(bool ok) {
  if (!ok) {
    step_.failed = true;
    const PlannedModule& p = plan_[block()];
    error(log::format("Module %q could not be fetched from %s.",
                      {p.name, shown_source(p.module.source)}));
  }
  for (std::size_t i : members_) step_.blocks.complete(i);
  return false;
}

}  // namespace modules
