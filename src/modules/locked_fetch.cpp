// The locked fetch in three steps: resolve the modules the lock does not cover, fetch every
// source's commits into its cache and export each module from there, then swap the new modules
// directory in and write the lock.

#include "modules/locked_fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "modules/bare_repository.h"
#include "modules/commit_id.h"
#include "modules/git_source.h"
#include "modules/module_blocks.h"
#include "modules/module_lock.h"
#include "modules/module_swap.h"
#include "platform/fs_beside.h"
#include "platform/fs_dirs.h"
#include "platform/fs_lock.h"
#include "platform/fs_remove_tree.h"
#include "platform/log.h"
#include "platform/process/child_group.h"
#include "platform/process/exit_status.h"
#include "platform/process/interrupts_held.h"
#include "platform/text.h"

namespace modules {

namespace log = platform::log;
using platform::process::Command;
using platform::process::CommandEnd;
using platform::process::InterruptsHeld;
using platform::text::quote;

namespace {

constexpr const char* kFetchFailed = "Failed to fetch Terraform modules from remote. Aborting.";

/// One module of the run, in module-name order.
struct Planned {
  std::string name;
  Module module;
  std::string url;      ///< what git fetches from
  std::string commit;   ///< locked, written as the version, or resolved this run
  bool locked = false;  ///< taken from the lock without asking the source
  std::string scratch;  ///< where its files were exported
};

/// Removes the tree `path`. False with *err.
bool removed(const std::string& path, std::string* err) {
  platform::Result<> gone = platform::fs::remove_tree(path);
  if (!gone) *err = std::move(gone.error().text);
  return gone.has_value();
}

std::size_t parallel_limit() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores == 0 ? 8 : cores, 1, 8);
}

/// The commits a branch or tag name stands for in `git ls-remote` output: the branch first (as
/// `git clone -b` takes it), else the tag's commit (peeled), else the tag itself.
std::string commit_of(const std::string& listing, const std::string& version) {
  std::string branch, peeled, tag;
  for (std::string_view line : platform::text::split_lines(listing)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string id(line.substr(0, tab)), ref(line.substr(tab + 1));
    if (!is_commit_id(id)) continue;
    if (ref == "refs/heads/" + version) branch = id;
    if (ref == "refs/tags/" + version + "^{}") peeled = id;
    if (ref == "refs/tags/" + version) tag = id;
  }
  if (!branch.empty()) return branch;
  return !peeled.empty() ? peeled : tag;
}

std::vector<std::string> ls_remote_args(const std::string& url,
                                        const std::vector<std::string>& versions) {
  std::vector<std::string> args = {"ls-remote", url};
  for (const std::string& v : versions) {
    args.push_back("refs/heads/" + v);
    args.push_back("refs/tags/" + v);
  }
  return args;
}

/// Shared by the jobs of one step: the blocks, and whether any module failed.
struct StepState {
  ModuleBlocks& blocks;
  bool failed = false;
};

/// Resolves one module's branch or tag to a commit with `git ls-remote`.
class ResolveJob : public platform::process::Job {
 public:
  ResolveJob(std::size_t index, Planned& planned, StepState& step)
      : index_(index), planned_(planned), step_(step) {}

  bool next(const CommandEnd* last, Command* command) override {
    if (last == nullptr) {
      *command = Command{"git", ls_remote_args(planned_.url, {planned_.module.version})};
      step_.blocks.command(index_, *command);
      return true;
    }
    step_.blocks.ended(index_, "git", *last);
    if (last->succeeded()) planned_.commit = commit_of(last->output, planned_.module.version);
    if (last->succeeded() && planned_.commit.empty()) {
      step_.blocks.log(
          index_, log::Kind::error,
          log::format("Module %q: version %q is neither a branch nor a tag of %s.",
                      {planned_.name, planned_.module.version, planned_.module.source}));
    }
    if (planned_.commit.empty()) step_.failed = true;
    step_.blocks.complete(index_);
    return false;
  }

 private:
  std::size_t index_;
  Planned& planned_;
  StepState& step_;
};

/// The modules of one source: its cache repository made sure of, the commits it lacks fetched
/// (shallow, all in one fetch), then each module exported from it. An export names its commit as
/// `ID^{commit}`, so git takes exactly the object with the locked id, and only as a commit,
/// whatever the cache or the server handed over.
class SourceJob : public platform::process::Job {
 public:
  SourceJob(std::vector<std::size_t> members, std::vector<Planned>& planned, StepState& step,
            ModulesSwap& swap, const std::string& cache)
      : members_(std::move(members)), planned_(planned), step_(step), swap_(swap), cache_(cache) {}

  bool next(const CommandEnd* last, Command* command) override {
    if (last != nullptr) {
      step_.blocks.ended(block(), "git", *last);
      if (!after(*last)) return finish(false);
    } else if (!open_repository() || !plan_work()) {
      return finish(false);
    }
    if (state_ == State::kDone) return finish(true);
    *command = command_for_state();
    step_.blocks.command(block(), *command);
    return true;
  }

 private:
  enum class State { kClone, kProbe, kFetch, kExport, kDone };

  const Planned& first() const { return planned_[members_.front()]; }
  /// The block the current command belongs to: the exporting module's, else the first module's.
  std::size_t block() const {
    return state_ == State::kExport ? members_[exporting_] : members_.front();
  }

  std::vector<std::string> commits() const {
    std::vector<std::string> all;
    for (std::size_t i : members_) {
      if (std::find(all.begin(), all.end(), planned_[i].commit) == all.end()) {
        all.push_back(planned_[i].commit);
      }
    }
    return all;
  }

  /// The cache repository, locked for this run; another run's lock (or no cache at all) means a
  /// repository of this run's own.
  bool open_repository() {
    if (!cache_.empty()) {
      const std::string name = cache_repo_name(first().url);
      const std::string lock_file = cache_ + "/" + name.substr(0, name.size() - 4) + ".lock";
      platform::Result<bool> locked =
          lock_.open_or_create(lock_file).and_then([this] { return lock_.try_lock(); });
      if (locked && *locked) {
        repo_ = cache_ + "/" + name;
        cached_ = true;
      } else {
        lock_.release();
        step_.blocks.log(
            block(), log::Kind::info,
            log::format("The cache of %s is in use by another run; fetching it without the cache.",
                        {first().module.source}));
      }
    }
    if (repo_.empty()) {
      std::string err;
      repo_ = swap_.scratch("r/" + std::to_string(members_.front()), &err);
      if (repo_.empty()) {
        step_.blocks.log(block(), log::Kind::error, err);
        return false;
      }
      repo_ += "/repo.git";
    }
    return true;
  }

  /// A repository to work with (a damaged one made again), and what it lacks.
  bool plan_work() {
    if (!is_bare_repository(repo_)) {
      struct stat st;
      if (::lstat(repo_.c_str(), &st) == 0) {
        step_.blocks.log(block(), log::Kind::warn,
                         log::format("The cache repository %s is damaged; making it "
                                     "again.",
                                     {repo_}));
      }
      if (!remake_repository()) return false;
    }
    if (clones()) {
      state_ = State::kClone;
      return make_scratch();
    }
    bool missing = false;
    for (const std::string& id : commits()) missing = missing || !keeps_commit(repo_, id);
    if (!missing) return start_exports();
    state_ = probed_versions().empty() ? State::kFetch : State::kProbe;
    return true;
  }

  /// A source with one module at a branch or tag that is not cached is cloned shallow at that
  /// version, as fast as git fetches anything: the clone resolves the version, and for a locked
  /// module shows whether the version still points at the locked commit.
  bool clones() const {
    const Planned& p = first();
    return members_.size() == 1 && !is_commit_id(p.module.version) &&
           (p.commit.empty() || !keeps_commit(repo_, p.commit));
  }

  bool make_scratch() {
    std::string err;
    for (std::size_t i : members_) {
      if (!planned_[i].scratch.empty() && !removed(planned_[i].scratch, &err)) {
        step_.blocks.log(block(), log::Kind::error, err);
        return false;
      }
      planned_[i].scratch = swap_.scratch("m/" + std::to_string(i), &err);
      if (planned_[i].scratch.empty()) {
        step_.blocks.log(block(), log::Kind::error, err);
        return false;
      }
    }
    return true;
  }

  /// After the clone: the commit it checked out is resolved, or compared with the locked one.
  bool after_clone(const CommandEnd& end) {
    Planned& p = planned_[members_.front()];
    const std::string got = end.succeeded() ? head_commit(p.scratch + "/.git") : std::string();
    if (end.succeeded() && got.empty()) {
      step_.blocks.log(block(), log::Kind::error,
                       log::format("Module %q: the clone of %s has no commit "
                                   "checked out.",
                                   {p.name, p.module.source}));
      return false;
    }
    if (p.commit.empty()) {
      if (!end.succeeded()) return false;
      p.commit = got;
    }
    if (got != p.commit) {
      // The locked commit is fetched by its id instead.
      if (end.succeeded()) warn_moved(p, got);
      state_ = State::kFetch;
      return make_scratch();
    }
    std::string err;
    if (cached_ && !take_objects(p.scratch + "/.git", repo_, p.commit, &err)) {
      step_.blocks.log(block(), log::Kind::warn, "The commit was not kept in the cache: " + err);
    }
    if (!removed(p.scratch + "/.git", &err)) {
      step_.blocks.log(block(), log::Kind::error, err);
      return false;
    }
    step_.blocks.complete(members_.front());
    state_ = State::kDone;
    return true;
  }

  bool remake_repository() {
    std::string err;
    if (!removed(repo_, &err) ||
        !make_bare_repository(repo_, commits().front().size() == 64, &err)) {
      step_.blocks.log(block(), log::Kind::error, err);
      return false;
    }
    return true;
  }

  Command command_for_state() {
    switch (state_) {
      case State::kClone:
        return Command{
            "git",
            {"-c", "advice.detachedHead=false", "clone", "-q", "--depth", "1", "--no-tags",
             "--template=", "-b", first().module.version, first().url, first().scratch}};
      case State::kProbe:
        return Command{"git", ls_remote_args(first().url, probed_versions())};
      case State::kFetch: {
        std::vector<std::string> args = {
            "--git-dir=" + repo_,    "fetch",   "-q", "--no-tags", "--no-write-fetch-head",
            "--no-auto-maintenance", "--depth", "1",  first().url};
        for (const std::string& id : commits()) args.push_back("+" + id + ":" + kept_ref(id));
        return Command{"git", args};
      }
      case State::kExport: {
        const Planned& p = planned_[members_[exporting_]];
        // The index of an earlier export would add its files to this one.
        ::unlink((repo_ + "/index").c_str());
        return Command{"git",
                       {"--git-dir=" + repo_, "--work-tree=" + p.scratch, "checkout", "-q",
                        p.commit + "^{commit}", "--", "."}};
      }
      case State::kDone:
        break;
    }
    return Command{};
  }

  /// Branches and tags whose locked commit was not asked of the source this run.
  std::vector<std::string> probed_versions() const {
    std::vector<std::string> versions;
    for (std::size_t i : members_) {
      const Planned& p = planned_[i];
      if (p.locked && !is_commit_id(p.module.version) &&
          std::find(versions.begin(), versions.end(), p.module.version) == versions.end()) {
        versions.push_back(p.module.version);
      }
    }
    return versions;
  }

  /// The state after a command ended; false when the modules of this source cannot be had.
  bool after(const CommandEnd& end) {
    switch (state_) {
      case State::kClone:
        return after_clone(end);
      case State::kProbe:
        // The fetch that follows says it when the source cannot be reached.
        if (end.succeeded()) warn_moved(end.output);
        state_ = State::kFetch;
        return true;
      case State::kFetch:
        if (!end.succeeded()) return repair_or_fail();
        for (const std::string& id : commits()) {
          if (!keeps_commit(repo_, id)) {
            step_.blocks.log(block(), log::Kind::error,
                             log::format("Module %q: the fetch from %s did not "
                                         "leave commit %s.",
                                         {first().name, first().module.source, id}));
            return false;
          }
        }
        return start_exports();
      case State::kExport:
        if (!end.succeeded()) return repair_or_fail();
        step_.blocks.complete(members_[exporting_]);
        if (++exporting_ == members_.size()) state_ = State::kDone;
        return true;
      case State::kDone:
        break;
    }
    return false;
  }

  bool start_exports() {
    for (std::size_t i : members_) {
      std::string err;
      planned_[i].scratch = swap_.scratch("m/" + std::to_string(i), &err);
      if (planned_[i].scratch.empty()) {
        step_.blocks.log(block(), log::Kind::error, err);
        return false;
      }
    }
    state_ = State::kExport;
    exporting_ = 0;
    return true;
  }

  /// A cache repository that fails is taken for damaged: made again and fetched into, once.
  bool repair_or_fail() {
    if (!cached_ || repaired_) return false;
    repaired_ = true;
    step_.blocks.log(block(), log::Kind::warn,
                     log::format("The cache repository %s failed; making it again.", {repo_}));
    std::string err;
    for (std::size_t i : members_) {
      if (!planned_[i].scratch.empty() && !removed(planned_[i].scratch, &err)) {
        step_.blocks.log(block(), log::Kind::error, err);
        return false;
      }
      planned_[i].scratch.clear();
    }
    if (!remake_repository()) return false;
    state_ = State::kFetch;
    exporting_ = 0;
    return true;
  }

  void warn_moved(const std::string& listing) {
    for (std::size_t i : members_) {
      const Planned& p = planned_[i];
      if (!p.locked || is_commit_id(p.module.version)) continue;
      const std::string now = commit_of(listing, p.module.version);
      if (!now.empty() && now != p.commit) warn_moved(p, now);
    }
  }

  void warn_moved(const Planned& p, const std::string& now) {
    const std::size_t i = static_cast<std::size_t>(&p - planned_.data());
    step_.blocks.log(
        i, log::Kind::warn,
        log::format(
            "Module %q: version %q now points at %s, but Terrafile.lock has %s; the "
            "locked commit is used. Delete the module's entry in Terrafile.lock (or change its "
            "version) to take the new one.",
            {p.name, p.module.version, now, p.commit}));
  }

  bool finish(bool ok) {
    if (!ok) {
      step_.failed = true;
      const Planned& p = planned_[block()];
      step_.blocks.log(
          block(), log::Kind::error,
          log::format("Module %q could not be fetched from %s.", {p.name, p.module.source}));
    }
    for (std::size_t i : members_) step_.blocks.complete(i);
    lock_.release();
    return false;
  }

  std::vector<std::size_t> members_;
  std::vector<Planned>& planned_;
  StepState& step_;
  ModulesSwap& swap_;
  const std::string& cache_;
  std::string repo_;
  platform::fs::ExclusiveFileLock lock_;
  bool cached_ = false;
  bool repaired_ = false;
  State state_ = State::kFetch;
  std::size_t exporting_ = 0;
};

/// Ends the run after an interrupt that came while the tool changed files itself.
void stop_if_interrupted(InterruptsHeld& held, ModulesSwap& swap) {
  if (int sig = held.take(); sig != 0) {
    std::string err;
    if (!swap.discard(&err)) log::warn(err);
    log::fatal("Interrupted by signal: %s. Aborting.\n", {platform::process::signal_name(sig)});
  }
}

/// Runs the jobs of one step; ends the run after a failure or an interrupt, once the other
/// commands have stopped and every block is shown.
void run_step(const std::vector<platform::process::Job*>& jobs, StepState& step,
              ModulesSwap* swap) {
  const platform::process::GroupEnd end =
      platform::process::run_jobs(jobs, parallel_limit(), [&step] { return !step.failed; });
  step.blocks.flush_all();
  if (end.interrupt == 0 && end.error.empty() && !step.failed) return;
  std::string err;
  if (swap != nullptr && !swap->discard(&err)) log::warn(err);
  if (end.interrupt != 0) {
    log::fatal("Interrupted by signal: %s. Aborting.\n",
               {platform::process::signal_name(end.interrupt)});
  }
  if (!end.error.empty()) log::error(end.error);
  log::fatal(kFetchFailed);
}

}  // namespace

void fetch_locked(const std::map<std::string, Module>& modules, const std::string& modules_dir,
                  const std::string& lock_path) {
  ModuleLock lock;
  std::string err;
  if (!read_module_lock(lock_path, &lock, &err)) log::fatal(log::sprint({err}));

  std::vector<Planned> planned;
  for (const auto& [name, module] : modules) {
    Planned p{name, module, fetch_url(module.source), {}, false, {}};
    const auto entry = lock.find(name);
    if (entry != lock.end() && entry->second.source == module.source &&
        entry->second.version == module.version) {
      p.commit = entry->second.commit;
      p.locked = true;
    } else if (is_commit_id(module.version)) {
      p.commit = module.version;
    }
    planned.push_back(std::move(p));
  }
  ModuleBlocks blocks(planned.size());

  // A source with one module resolves its version in the clone that fetches it.
  std::map<std::string, std::size_t> modules_per_source;
  for (const Planned& p : planned) ++modules_per_source[p.url];
  std::vector<std::unique_ptr<ResolveJob>> resolving;
  StepState resolve_step{blocks};
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if (planned[i].commit.empty() && modules_per_source[planned[i].url] > 1)
      resolving.push_back(std::make_unique<ResolveJob>(i, planned[i], resolve_step));
  }
  if (!resolving.empty()) {
    log::info("Resolving the versions of %d modules that Terrafile.lock does not hold.",
              {static_cast<std::int64_t>(resolving.size())});
    std::vector<platform::process::Job*> jobs;
    jobs.reserve(resolving.size());
    for (auto& job : resolving) jobs.push_back(job.get());
    // Modules that need no resolving have no block in this step.
    for (std::size_t i = 0; i < planned.size(); ++i) {
      if (!planned[i].commit.empty() || modules_per_source[planned[i].url] == 1) blocks.complete(i);
    }
    run_step(jobs, resolve_step, nullptr);
  }

  // Declared first, so that the work directory is gone before held interrupts are let through.
  auto held = std::make_unique<InterruptsHeld>();
  ModulesSwap swap;
  if (!swap.prepare(modules_dir, &err)) {
    log::error(err);
    log::fatal(kFetchFailed);
  }
  std::string cache = cache_root();
  platform::Result<> cache_made = cache.empty()
                                      ? platform::fail("neither XDG_CACHE_HOME nor HOME is set")
                                      : platform::fs::make_dirs(cache, 0700);
  if (!cache_made) {
    log::warn("No cache of module repositories (%s); fetching every module afresh.",
              {cache_made.error().text});
    cache.clear();
  }

  log::info("Fetching Terraform modules at their locked commits.");
  std::map<std::string, std::vector<std::size_t>> by_source;
  for (std::size_t i = 0; i < planned.size(); ++i) by_source[planned[i].url].push_back(i);
  // Jobs start in the order of their first module, so the blocks come out early and in order.
  std::vector<std::vector<std::size_t>> groups;
  groups.reserve(by_source.size());
  for (auto& [url, members] : by_source) groups.push_back(members);
  std::sort(groups.begin(), groups.end());
  StepState fetch_step{blocks};
  std::vector<std::unique_ptr<SourceJob>> fetching;
  std::vector<platform::process::Job*> jobs;
  for (auto& members : groups) {
    fetching.push_back(std::make_unique<SourceJob>(members, planned, fetch_step, swap, cache));
    jobs.push_back(fetching.back().get());
  }
  stop_if_interrupted(*held, swap);
  held.reset();  // the step's commands get the interrupts from here on
  run_step(jobs, fetch_step, &swap);
  held = std::make_unique<InterruptsHeld>();

  for (const Planned& p : planned) {
    if (!swap.install(p.scratch, p.name, &err)) {
      log::error("Module %q would be placed outside the modules directory: %s.", {p.name, err});
      log::fatal(kFetchFailed);
    }
  }

  ModuleLock updated;
  for (const Planned& p : planned)
    updated[p.name] = LockEntry{p.module.source, p.module.version, p.commit};
  // The lock is meant to be committed with the Terrafile: readable like any file of the project.
  platform::fs::FileBeside pending(lock_path);
  const bool lock_changed = updated != lock;
  std::string text;
  if (lock_changed) {
    platform::Result<> written = encode_module_lock(updated, &text, &err)
                                     ? pending.write(text, platform::fs::under_umask(0666))
                                     : platform::fail(err);
    if (!written) {
      log::fatal("Failed to write %s: %s. Aborting.", {lock_path, written.error().text});
    }
  }
  stop_if_interrupted(*held, swap);
  if (!swap.swap(&err)) {
    log::fatal("Failed to put the new modules directory in place: %s. Aborting.", {err});
  }
  if (platform::Result<> placed = lock_changed ? pending.commit() : platform::Result<>(); !placed) {
    log::fatal("The modules are in place, but %s could not be written: %s. Aborting.",
               {lock_path, placed.error().text});
  }
  if (!swap.discard(&err)) log::warn("The old modules directory was not removed whole: " + err);
  if (lock_changed) log::info("Wrote %s.", {lock_path});
  log::info("%d Terraform modules are in place at their locked commits.",
            {static_cast<std::int64_t>(planned.size())});
}

}  // namespace modules
