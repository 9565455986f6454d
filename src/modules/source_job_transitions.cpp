// What a source's job does once each of its commands has ended: the next state, a repair of the
// cache repository, or the module's failure.

#include <algorithm>
#include <utility>

#include "modules/bare_repository.h"
#include "modules/commit_id.h"
#include "modules/source_job.h"
#include "modules/version_resolve.h"
#include "platform/fs_remove_tree.h"
#include "platform/log.h"
#include "platform/text.h"

namespace modules {

namespace log = platform::log;
using platform::process::CommandEnd;

bool SourceJob::after(const CommandEnd& end) {
  switch (state_) {
    case State::kClone:
      return after_clone(end);
    case State::kProbe:
      // The fetch that follows says it when the source cannot be reached.
      if (end.succeeded()) warn_moved(end.output);
      state_ = State::kFetch;
      return true;
    case State::kFetch:
      return end.succeeded() ? after_fetch() : repair_or_fail();
    case State::kVerify:
      return end.succeeded() ? check_or_export() : repair_or_fail();
    case State::kCheck:
      return end.succeeded() && after_check(end.output);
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

/// After the clone: the commit it checked out is resolved, or compared with the locked one.
bool SourceJob::after_clone(const CommandEnd& end) {
  PlannedModule& p = plan_[members_.front()];
  const bool straight = !clone_git_dir_.empty();
  const std::string git_dir = straight ? clone_git_dir_ : p.scratch + "/.git";
  const std::string got = end.succeeded() ? head_commit(git_dir) : std::string();
  if (end.succeeded() && got.empty()) {
    error(log::format("Module %q: the clone of %s has no commit checked out.",
                      {p.name, shown_source(p.module.source)}));
    return false;
  }
  if (straight) {
    if (!adopt_or_drop_clone(end.succeeded(), got)) return false;
    if (!end.succeeded() && !repo_.cached()) {
      state_ = State::kClone;  // the cache could not take the clone: again, into the run's own
      return make_scratch();
    }
    // The locked commit, should it be fetched by its id, goes into a repository made whole.
    if (!end.succeeded() && !p.commit.empty() && !remake()) return false;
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
  if (repo_.cached() && !straight) {
    if (platform::Result<> kept = take_objects(p.scratch + "/.git", repo_.path(), p.commit);
        !kept) {
      warn_not_kept(kept.error().text);
    }
  }
  if (platform::Result<> gone = platform::fs::remove_tree(p.scratch + "/.git"); !gone) {
    error(gone.error().text);
    return false;
  }
  step_.blocks.complete(members_.front());
  state_ = State::kDone;
  return true;
}

/// After a clone straight into the cache: its repository made the cache repository, or removed
/// when the clone failed (the cache left aside when it could not take the clone) or the cache
/// would not take it (the clone's files serve all the same).
bool SourceJob::adopt_or_drop_clone(bool cloned, const std::string& got) {
  const std::string git_dir = std::exchange(clone_git_dir_, std::string());
  platform::Result<> adopted =
      cloned ? adopt_clone(git_dir, repo_.path(), got) : platform::fail("the clone failed");
  if (adopted) {
    repo_.made_by_clone();
    return true;
  }
  if (platform::Result<> gone = platform::fs::remove_tree(git_dir); !gone) {
    error(gone.error().text);
    return false;
  }
  if (!cloned) {
    leave_cache_if_unwritable();
    return true;
  }
  warn_not_kept(adopted.error().text);
  return true;
}

/// A commit the cache did not take: the run's one warning when the cache cannot be written, else
/// one that says why.
void SourceJob::warn_not_kept(const std::string& why) {
  std::string warning;
  if (!cache_.cannot_be_written(&warning)) warning = "The commit was not kept in the cache: " + why;
  if (!warning.empty()) step_.blocks.log(block(), log::Kind::warn, warning);
}

bool SourceJob::after_fetch() {
  for (const std::string& id : commits()) {
    if (!keeps_commit(repo_.path(), id)) {
      error(log::format("Module %q: the fetch from %s did not leave commit %s.",
                        {first().name, shown_source(first().module.source), id}));
      return false;
    }
  }
  return objects_present();
}

/// Every commit is in the repository: what entered in an earlier run is checked against its ids
/// first.
bool SourceJob::objects_present() {
  if (repo_.fresh()) return check_or_export();
  state_ = State::kVerify;
  return true;
}

/// The ids the lock or the Terrafile gave (rather than git) are checked to be commits first.
bool SourceJob::check_or_export() {
  const bool given = std::any_of(members_.begin(), members_.end(), [&](std::size_t i) {
    return plan_[i].locked || is_commit_id(plan_[i].module.version);
  });
  if (!given) return start_exports();
  state_ = State::kCheck;
  return true;
}

/// `listing` has the commit each of commits() stands for, one per line: an id that stands for
/// another is a tag's, which an export would peel to the commit it points at.
bool SourceJob::after_check(const std::string& listing) {
  const std::vector<std::string> ids = commits();
  const std::vector<std::string_view> lines = platform::text::split_lines(listing);
  bool ok = lines.size() == ids.size();
  for (std::size_t n = 0; n < ids.size() && n < lines.size(); ++n) {
    const std::string& id = ids[n];
    const std::string stands_for(lines[n]);
    if (stands_for == id) continue;
    ok = false;
    for (std::size_t i : members_) {
      const PlannedModule& p = plan_[i];
      if (p.commit != id) continue;
      error(p.locked ? log::format("Module %q: Terrafile.lock has %s, which is a tag, not a "
                                   "commit. Delete the module's entry in Terrafile.lock to resolve "
                                   "it again.",
                                   {p.name, id})
                     : log::format("Module %q: version %s is a tag, not a commit; write "
                                   "the commit it points at, %s.",
                                   {p.name, id, stands_for}));
    }
  }
  return ok && start_exports();
}

bool SourceJob::start_exports() {
  if (!make_exports()) return false;
  state_ = State::kExport;
  exporting_ = 0;
  return true;
}

/// A cache repository that fails is taken for damaged: made again and fetched into, once; a cache
/// that cannot be written is left for a repository of the run's own.
bool SourceJob::repair_or_fail() {
  const bool unwritable = leave_cache_if_unwritable();
  if (!unwritable) {
    if (!repo_.cached() || repaired_) return false;
    repaired_ = true;
    step_.blocks.log(
        block(), log::Kind::warn,
        log::format("The cache repository %s failed; making it again.", {repo_.path()}));
  }
  for (std::size_t i : members_) {
    if (platform::Result<> gone = remove_scratch(i); !gone) {
      error(gone.error().text);
      return false;
    }
  }
  if (!unwritable && !remake()) return false;
  state_ = State::kFetch;
  exporting_ = 0;
  return true;
}

void SourceJob::warn_moved(const std::string& listing) {
  for (std::size_t i : members_) {
    const PlannedModule& p = plan_[i];
    if (!p.locked || is_commit_id(p.module.version)) continue;
    const std::string now = commit_of(listing, p.module.version);
    if (!now.empty() && now != p.commit) warn_moved(p, now);
  }
}

void SourceJob::warn_moved(const PlannedModule& p, const std::string& now) {
  const std::size_t i = static_cast<std::size_t>(&p - plan_.data());
  step_.blocks.log(
      i, log::Kind::warn,
      log::format(
          "Module %q: version %q now points at %s, but Terrafile.lock has %s; the locked "
          "commit is used. Delete the module's entry in Terrafile.lock (or change its version) "
          "to take the new one.",
          {p.name, p.module.version, now, p.commit}));
}

}  // namespace modules
