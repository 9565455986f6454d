/*
 * Turns branch and tag names into commit ids by running `git ls-remote` and reading its listing.
 * resolve_versions() makes one ResolveJob for each module that needs it and hands them to
 * run_step(); a job writes its commit straight into the plan and reports failure through the
 * shared StepState. The jobs refer to plan entries, so the plan must not be resized while they
 * run.
 */
#include "modules/version_resolve.h"

#include <map>
#include <memory>

#include "modules/commit_id.h"
#include "modules/fetch_step.h"
#include "platform/log.h"
#include "platform/text.h"

namespace modules {

namespace log = platform::log;
using platform::process::Command;
using platform::process::CommandEnd;

namespace {

/// Resolves one module's branch or tag to a commit.
class ResolveJob : public platform::process::Job {
 public:
  ResolveJob(std::size_t index, PlannedModule& planned, StepState& step)
      : index_(index), planned_(planned), step_(step) {}

  // Runs in two calls: with a null `last` it hands out the command, and with that command's end it
  // reads the listing and returns false, as nothing is left to run.
  bool next(const CommandEnd* last, Command* command) override {
    if (last == nullptr) {
      *command = Command{"git", ls_remote_args(planned_.url, {planned_.module.version})};
      step_.blocks.command(index_, *command);
      return true;
    }
    step_.blocks.ended(index_, "git", *last);
    if (last->succeeded()) planned_.commit = commit_of(last->output, planned_.module.version);
    if (last->succeeded() && planned_.commit.empty()) {
      step_.blocks.log(index_, log::Kind::error,
                       log::format("Module %q: version %q is neither a branch nor a tag of %s.",
                                   {planned_.name, planned_.module.version,
                                    shown_source(planned_.module.source)}));
    }
    // An empty commit covers both a failed command and a listing without the version, so either
    // one fails the step.
    if (planned_.commit.empty()) step_.failed = true;
    step_.blocks.complete(index_);
    return false;
  }

 private:
  std::size_t index_;
  PlannedModule& planned_;
  StepState& step_;
};

}  // namespace

// The choice is made after the loop, so line order does not matter. With id A for `refs/tags/v1`
// and B for `refs/tags/v1^{}` the result is B; a `refs/heads/v1` line with C makes it C.
std::string commit_of(const std::string& listing, const std::string& version) {
  std::string branch, peeled, tag;
  for (std::string_view line : platform::text::split_lines(listing)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || !is_commit_id(line.substr(0, tab))) continue;
    const std::string id(line.substr(0, tab));
    const std::string_view ref = line.substr(tab + 1);
    // Whole ref names are compared because an ls-remote pattern also matches longer refs that end
    // in it.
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
    // ls-remote lists a tag's peeled line only when a pattern names it.
    args.push_back("refs/tags/" + v + "^{}");
  }
  return args;
}

platform::Result<> resolve_versions(Plan& plan, ModuleBlocks& blocks) {
  std::map<std::string, std::size_t> modules_per_source;
  for (const PlannedModule& p : plan) ++modules_per_source[p.url];
  // With two modules on one url and a third on another, all without commits, only the first two
  // qualify.
  auto needs_resolving = [&](const PlannedModule& p) {
    return p.commit.empty() && modules_per_source[p.url] > 1;
  };
  StepState step{blocks};
  std::vector<std::unique_ptr<ResolveJob>> resolving;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (needs_resolving(plan[i])) {
      resolving.push_back(std::make_unique<ResolveJob>(i, plan[i], step));
    }
  }
  if (resolving.empty()) return {};
  log::info("Resolving the versions of %d modules that Terrafile.lock does not hold.",
            {static_cast<std::int64_t>(resolving.size())});
  // These are borrowed pointers; `resolving` owns the jobs and has to outlive run_step().
  std::vector<platform::process::Job*> jobs;
  jobs.reserve(resolving.size());
  for (auto& job : resolving) jobs.push_back(job.get());
  // Modules that need no resolving have no block in this step.
  for (std::size_t i = 0; i < plan.size(); ++i) {
    // This must come before run_step(): a resolved module has a commit, so needs_resolving() would
    // turn false for it and its block would be completed a second time.
    if (!needs_resolving(plan[i])) blocks.complete(i);
  }
  return run_step(jobs, step, nullptr);
}

}  // namespace modules
