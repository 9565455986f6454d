// The locked fetch in three steps: resolve the modules the lock does not cover, fetch every
// source's commits into its cache and export each module from there, then swap the new modules
// directory in and write the lock.

#include "tf_helper/locked_fetch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/process/child_group.h"
#include "platform/process/exit_status.h"
#include "platform/remove_tree.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "tf_helper/commit_id.h"
#include "tf_helper/git_source.h"
#include "tf_helper/module_blocks.h"
#include "tf_helper/module_lock.h"
#include "tf_helper/module_swap.h"

namespace tf_helper {

namespace log = platform::log;
using platform::process::Command;
using platform::process::CommandEnd;
using platform::text::quote;

namespace {

constexpr const char* kFetchFailed =
    "[ERROR] Failed to fetch Terraform modules from remote. Aborting.";

/// One module of the run, in module-name order.
struct Planned {
  std::string name;
  Module module;
  std::string url;      ///< what git fetches from
  std::string commit;   ///< locked, written as the version, or resolved this run
  bool locked = false;  ///< taken from the lock without asking the source
  std::string scratch;  ///< where its files were exported
};

std::size_t parallel_limit() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores == 0 ? 8 : cores, 1, 8);
}

/// The commits a branch or tag name stands for in `git ls-remote` output: the branch first (as
/// `git clone -b` takes it), else the tag's commit (peeled), else the tag itself.
std::string commit_of(const std::string& listing, const std::string& version) {
  std::string branch, peeled, tag;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || !is_commit_id(line.substr(0, tab))) continue;
    const std::string id = line.substr(0, tab), ref = line.substr(tab + 1);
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
          index_, log::format("[ERROR] Module %q: version %q is neither a branch nor a tag of %s.",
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

/// The modules of one source: its cache repository made sure of, the missing commits fetched
/// (shallow, all in one fetch), every commit checked, then each module exported.
class SourceJob : public platform::process::Job {
 public:
  SourceJob(std::vector<std::size_t> members, std::vector<Planned>& planned, StepState& step,
            ModulesSwap& swap, const std::string& cache)
      : members_(std::move(members)), planned_(planned), step_(step), swap_(swap), cache_(cache) {}

  bool next(const CommandEnd* last, Command* command) override {
    if (last != nullptr) {
      // A commit missing from the cache is what the first check is for, not a failure to show.
      const bool expected_miss = state_ == State::kCheck && !fetched_ && !last->succeeded();
      if (!expected_miss) step_.blocks.ended(block(), "git", *last);
      if (!after(*last)) return finish(false);
    } else if (!open_repository()) {
      return finish(false);
    }
    if (state_ == State::kDone) return finish(true);
    *command = command_for_state();
    step_.blocks.command(block(), *command);
    return true;
  }

 private:
  enum class State { kInit, kCheck, kProbe, kFetch, kExport, kDone };

  const Planned& first() const { return planned_[members_.front()]; }
  /// The block the current command belongs to: the exporting module's, else the first module's.
  std::size_t block() const {
    return state_ == State::kExport ? members_[exporting_] : members_.front();
  }

  std::vector<std::string> commits() const {
    std::vector<std::string> all;
    for (std::size_t i : members_) {
      if (std::find(all.begin(), all.end(), planned_[i].commit) == all.end())
        all.push_back(planned_[i].commit);
    }
    return all;
  }

  /// The cache repository, locked for this run; another run's lock (or no cache at all) means a
  /// repository of this run's own.
  bool open_repository() {
    if (!cache_.empty()) {
      const std::string name = cache_repo_name(first().url);
      lock_.reset(::open((cache_ + "/" + name.substr(0, name.size() - 4) + ".lock").c_str(),
                         O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      if (lock_.valid() && ::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) {
        repo_ = cache_ + "/" + name;
        cached_ = true;
      } else {
        lock_.reset();
        step_.blocks.log(
            block(),
            log::format(
                "[INFO] The cache of %s is in use by another run; fetching it without the cache.",
                {first().module.source}));
      }
    }
    if (repo_.empty()) {
      std::string err;
      repo_ = swap_.scratch("r/" + std::to_string(members_.front()), &err);
      if (repo_.empty()) {
        step_.blocks.log(block(), "[ERROR] " + err);
        return false;
      }
      repo_ += "/repo.git";
    }
    state_ = repository_exists() ? State::kCheck : State::kInit;
    return true;
  }

  bool repository_exists() const {
    struct stat st;
    return ::stat((repo_ + "/HEAD").c_str(), &st) == 0 &&
           ::stat((repo_ + "/objects").c_str(), &st) == 0;
  }

  Command command_for_state() {
    const std::vector<std::string> ids = commits();
    switch (state_) {
      case State::kInit: {
        std::vector<std::string> args = {"init", "-q", "--bare"};
        if (ids.front().size() == 64) args.push_back("--object-format=sha256");
        args.push_back(repo_);
        return Command{"git", args};
      }
      case State::kCheck: {
        std::vector<std::string> args = {"--git-dir=" + repo_, "rev-parse"};
        for (const std::string& id : ids) args.push_back(id + "^{commit}");
        return Command{"git", args};
      }
      case State::kProbe:
        return Command{"git", ls_remote_args(first().url, probed_versions())};
      case State::kFetch: {
        std::vector<std::string> args = {
            "--git-dir=" + repo_,    "fetch",   "-q", "--no-tags", "--no-write-fetch-head",
            "--no-auto-maintenance", "--depth", "1",  first().url};
        for (const std::string& id : ids) args.push_back("+" + id + ":refs/kavrel/" + id);
        return Command{"git", args};
      }
      case State::kExport: {
        const Planned& p = planned_[members_[exporting_]];
        // The index of an earlier export would add its files to this one.
        ::unlink((repo_ + "/index").c_str());
        return Command{"git",
                       {"--git-dir=" + repo_, "--work-tree=" + p.scratch, "checkout", "-q",
                        p.commit, "--", "."}};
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
      case State::kInit:
        // A repository made just now holds nothing yet.
        if (!end.succeeded()) return false;
        state_ = probed_versions().empty() ? State::kFetch : State::kProbe;
        return true;
      case State::kCheck:
        if (end.succeeded()) {
          if (!holds_exactly(end.output)) return false;
          return start_exports();
        }
        if (fetched_) return repair_or_fail();
        state_ = probed_versions().empty() ? State::kFetch : State::kProbe;
        return true;
      case State::kProbe:
        if (end.succeeded()) warn_moved(end.output);
        state_ = State::kFetch;
        return true;
      case State::kFetch:
        if (!end.succeeded()) return repair_or_fail();
        fetched_ = true;
        state_ = State::kCheck;
        return true;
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

  /// Whether rev-parse named each commit as itself: what the repository holds under that id is
  /// that commit, whatever the cache or the server handed over.
  bool holds_exactly(const std::string& output) {
    std::string expected;
    for (const std::string& id : commits()) expected += id + "\n";
    if (output == expected) return true;
    step_.blocks.log(
        block(),
        log::format(
            "[ERROR] Module %q: the repository of %s does not hold the locked commits as they are.",
            {first().name, first().module.source}));
    return false;
  }

  bool start_exports() {
    for (std::size_t i : members_) {
      std::string err;
      planned_[i].scratch = swap_.scratch("m/" + std::to_string(i), &err);
      if (planned_[i].scratch.empty()) {
        step_.blocks.log(block(), "[ERROR] " + err);
        return false;
      }
    }
    state_ = State::kExport;
    exporting_ = 0;
    return true;
  }

  /// A cache that fails once is taken for damaged: removed and made again, once.
  bool repair_or_fail() {
    if (!cached_ || repaired_) return false;
    repaired_ = true;
    fetched_ = false;
    step_.blocks.log(
        block(), log::format("[WARN] The cache repository %s failed; making it again.", {repo_}));
    std::string err;
    if (!platform::fs::remove_tree(repo_, &err)) {
      step_.blocks.log(block(), "[ERROR] " + err);
      return false;
    }
    for (std::size_t i : members_) {
      if (!planned_[i].scratch.empty() && !platform::fs::remove_tree(planned_[i].scratch, &err))
        return false;
      planned_[i].scratch.clear();
    }
    state_ = State::kInit;
    return true;
  }

  void warn_moved(const std::string& listing) {
    for (std::size_t i : members_) {
      const Planned& p = planned_[i];
      if (!p.locked || is_commit_id(p.module.version)) continue;
      const std::string now = commit_of(listing, p.module.version);
      if (now.empty() || now == p.commit) continue;
      step_.blocks.log(i, log::format("[WARN] Module %q: version %q now points at %s, but "
                                      "Terrafile.lock has %s; the locked "
                                      "commit is used. Delete the module's entry in Terrafile.lock "
                                      "(or change its version) to "
                                      "take the new one.",
                                      {p.name, p.module.version, now, p.commit}));
    }
  }

  bool finish(bool ok) {
    if (!ok) {
      step_.failed = true;
      for (std::size_t i : members_) {
        if (i == members_.front()) {
          step_.blocks.log(i, log::format("[ERROR] Module %q could not be fetched from %s.",
                                          {planned_[i].name, planned_[i].module.source}));
        }
      }
    }
    for (std::size_t i : members_) step_.blocks.complete(i);
    lock_.reset();
    return false;
  }

  std::vector<std::size_t> members_;
  std::vector<Planned>& planned_;
  StepState& step_;
  ModulesSwap& swap_;
  const std::string& cache_;
  std::string repo_;
  platform::UniqueFd lock_;
  bool cached_ = false;
  bool fetched_ = false;
  bool repaired_ = false;
  State state_ = State::kInit;
  std::size_t exporting_ = 0;
};

/// Runs the jobs of one step; ends the run after a failure or an interrupt, once the other
/// commands have stopped and every block is shown.
void run_step(const std::vector<platform::process::Job*>& jobs, StepState& step,
              ModulesSwap* swap) {
  const platform::process::GroupEnd end =
      platform::process::run_jobs(jobs, parallel_limit(), [&step] { return !step.failed; });
  step.blocks.flush_all();
  if (end.interrupt == 0 && end.error.empty() && !step.failed) return;
  std::string err;
  if (swap != nullptr && !swap->discard(&err)) log::line("[WARN] " + err);
  if (end.interrupt != 0) {
    log::printf_and_stop("[ERROR] Interrupted by signal: %s. Aborting.\n",
                         {platform::process::signal_name(end.interrupt)});
  }
  if (!end.error.empty()) log::line("[ERROR] " + end.error);
  log::print_and_stop({kFetchFailed});
}

}  // namespace

void fetch_locked(const std::map<std::string, Module>& modules, const std::string& modules_dir,
                  const std::string& lock_path) {
  ModuleLock lock;
  std::string err;
  if (!read_module_lock(lock_path, &lock, &err)) log::print_and_stop({err});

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

  std::vector<std::unique_ptr<ResolveJob>> resolving;
  StepState resolve_step{blocks};
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if (planned[i].commit.empty())
      resolving.push_back(std::make_unique<ResolveJob>(i, planned[i], resolve_step));
  }
  if (!resolving.empty()) {
    log::printf("[INFO] Resolving the versions of %d modules that Terrafile.lock does not hold.",
                {static_cast<std::int64_t>(resolving.size())});
    std::vector<platform::process::Job*> jobs;
    jobs.reserve(resolving.size());
    for (auto& job : resolving) jobs.push_back(job.get());
    // Modules that need no resolving have no block in this step.
    for (std::size_t i = 0; i < planned.size(); ++i) {
      if (!planned[i].commit.empty()) blocks.complete(i);
    }
    run_step(jobs, resolve_step, nullptr);
  }

  ModulesSwap swap;
  if (!swap.prepare(modules_dir, &err)) {
    log::line("[ERROR] " + err);
    log::print_and_stop({kFetchFailed});
  }
  std::string cache = cache_root();
  if (cache.empty() || !make_private_dirs(cache, &err)) {
    log::printf("[WARN] No cache of module repositories (%s); fetching every module afresh.",
                {cache.empty() ? std::string("neither XDG_CACHE_HOME nor HOME is set") : err});
    cache.clear();
  }

  log::print({"[INFO] Fetching Terraform modules at their locked commits."});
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
  run_step(jobs, fetch_step, &swap);

  for (const Planned& p : planned) {
    if (!swap.install(p.scratch, p.name, &err)) {
      log::printf("[ERROR] Module %q would be placed outside the modules directory: %s.",
                  {p.name, err});
      log::print_and_stop({kFetchFailed});
    }
  }

  ModuleLock updated;
  for (const Planned& p : planned)
    updated[p.name] = LockEntry{p.module.source, p.module.version, p.commit};
  PendingLockFile pending;
  const bool lock_changed = updated != lock;
  std::string text;
  if (lock_changed &&
      (!encode_module_lock(updated, &text, &err) || !pending.write(lock_path, text, &err))) {
    log::printf_and_stop("[ERROR] Failed to write %s: %s. Aborting.", {lock_path, err});
  }
  if (!swap.swap(&err)) {
    log::printf_and_stop("[ERROR] Failed to put the new modules directory in place: %s. Aborting.",
                         {err});
  }
  if (lock_changed && !pending.commit(&err)) {
    log::printf_and_stop(
        "[ERROR] The modules are in place, but %s could not be written: %s. Aborting.",
        {lock_path, err});
  }
  if (!swap.discard(&err))
    log::line("[WARN] The old modules directory was not removed whole: " + err);
  if (lock_changed) log::printf("[INFO] Wrote %s.", {lock_path});
  log::printf("[INFO] %d Terraform modules are in place at their locked commits.",
              {static_cast<std::int64_t>(planned.size())});
}

}  // namespace tf_helper
