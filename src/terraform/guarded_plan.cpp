/*
 * Ties a saved plan to the account, state location and Terraform program it was made with.
 * guard_plan runs after the plan is written: it hashes the program and the plan, has Terraform
 * describe both, and stores the result in the guard file. check_plan_before_apply gathers the
 * facts of the applying run anew and hands them to check_guard beside the stored guard.
 * remove_guard has to run before a new plan and after an apply, or a guard would outlast the plan
 * it describes.
 */
#include "terraform/guarded_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/process/captured_run.h"
#include "platform/process/exit_status.h"
#include "platform/process/path_lookup.h"
#include "platform/text.h"

namespace terraform {
namespace process = platform::process;
using platform::fail;

namespace {

constexpr std::chrono::seconds kShowTimeLimit{600};
constexpr std::size_t kVersionJsonLimit = 1024 * 1024;
constexpr std::chrono::seconds kVersionTimeLimit{60};

/// The program that runs the Terraform steps: where PATH finds it, made absolute, and its digest.
struct Program {
  // The same absolute path is hashed, run and recorded in the guard.
  std::string path;
  std::string sha256;
};

// Used both when the guard is written and when it is checked, so that another program found
// through PATH, or a changed one at the same path, gives different facts to compare. The
// lower-level error texts come without a full stop, which is added here to make whole sentences.
platform::Result<Program> locate(const std::string& program) {
  const platform::Result<std::string> found = process::look_path(program);
  if (!found) return fail(found.error().text + ".");
  Program located{platform::fs::absolute_path(*found), ""};
  auto digest = platform::digest::file_sha256_hex(located.path);
  if (!digest) return fail("Unable to read the Terraform program: " + digest.error().text + ".");
  located.sha256 = *digest;
  return located;
}

/// Runs `program` with `args` and returns what it printed; fails with a sentence naming the
/// command.
platform::Result<std::string> captured(const Program& program, const std::string& argv0,
                                       const std::vector<std::string>& args, std::size_t limit,
                                       std::chrono::seconds time_limit) {
  // This text serves the messages only; the process is started from program.path, with argv0 as
  // the name it sees.
  std::string command = argv0;  // the program as the project file names it ("tofu")
  for (const std::string& a : args) command += " " + a;
  process::CapturedRun run = process::run_captured(program.path, argv0, args, limit, time_limit);
  // Tested before the other outcomes, so that a run cut short by a signal is reported as
  // interrupted and not as a fault of the command.
  if (run.interrupt != 0) {
    return fail("Interrupted by signal: " + process::signal_name(run.interrupt) + ".");
  }
  if (!run.started) return fail(command + " did not start: " + run.start_error + ".");
  if (run.timed_out) {
    return fail(command + " ran longer than " + std::to_string(time_limit.count()) +
                " s and was killed.");
  }
  if (run.too_large) {
    // Whole-number division: 128 * 1024 * 1024 is shown as 128, but a limit below 1 MiB would be
    // shown as 0.
    return fail(command + " printed more than " + std::to_string(limit / (1024 * 1024)) +
                " MiB and was killed.");
  }
  if (!run.wait_error.empty()) return fail(command + " failed: " + run.wait_error + ".");
  // A member of a local object is not moved implicitly, so without std::move the output, which may
  // be many megabytes, would be copied.
  return std::move(run.output);
}

// Only ENOENT counts as absent. Any other lstat error counts as present, so that the caller goes
// on to read the file and reports the real cause. lstat does not follow links, so a dangling link
// is present too.
bool exists(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 || errno != ENOENT;
}

}  // namespace

platform::Result<PlanGuard> guard_plan(const TerraformOptions& options,
                                       const GuardIdentity& identity, std::time_t now) {
  auto program = locate(options.program);
  if (!program) return tl::unexpected(program.error());
  const std::string what = options.program + " show -json " + kPlanFile;
  auto shown = captured(*program, options.program, {"show", "-json", kPlanFile}, kShowJsonLimit,
                        kShowTimeLimit);
  if (!shown) return tl::unexpected(shown.error());
  auto changes = plan_changes(*shown);
  if (!changes)
    return fail("Unable to read the output of " + what + ": " + changes.error().text + ".");
  auto version_output = captured(*program, options.program, {"version", "-json"}, kVersionJsonLimit,
                                 kVersionTimeLimit);
  if (!version_output) return tl::unexpected(version_output.error());
  auto version = terraform_version(*version_output);
  if (!version) {
    return fail("Unable to read the output of " + options.program +
                " version -json: " + version.error().text + ".");
  }
  // Identifies the plan by its bytes. The same digest is taken again before apply, and the plan id
  // shown to the operator is made from it.
  auto plan_digest = platform::digest::file_sha256_hex(kPlanFile);
  if (!plan_digest) return fail("Unable to read the plan: " + plan_digest.error().text + ".");

  PlanGuard guard;
  guard.plan_sha256 = *plan_digest;
  guard.account_id = identity.account_id;
  guard.caller_arn = identity.caller_arn;
  guard.region = identity.region;
  guard.state_bucket = options.state.bucket;
  guard.state_key = options.state.key;
  guard.terraform_path = program->path;
  guard.terraform_sha256 = program->sha256;
  guard.terraform_version = *version;
  guard.created = utc_time_text(now);
  guard.changes = std::move(*changes);
  // Written last, so each failure above returns before a guard for this plan exists.
  if (auto written = write_guard(kGuardFile, guard); !written) {
    return fail("Unable to write the plan guard: " + written.error().text + ".");
  }
  return guard;
}

platform::Result<PlanGuard> check_plan_before_apply(const TerraformOptions& options,
                                                    const std::string& account_id,
                                                    std::optional<std::int64_t> max_age_minutes,
                                                    std::time_t now) {
  // A missing guard gets its own message because the remedy is a new plan, while a guard that is
  // there but cannot be used is reported with its cause below.
  if (!exists(kGuardFile)) {
    return fail(std::string("There is no guard file ") + kGuardFile + " for " + kPlanFile +
                ": the plan was made without plan-guard, or it was applied already. Make a new "
                "plan with -p.");
  }
  auto guard = read_guard(kGuardFile);
  if (!guard) return fail("Unable to use the plan guard: " + guard.error().text + ".");
  auto plan_digest = platform::digest::file_sha256_hex(kPlanFile);
  if (!plan_digest) return fail("Unable to read the plan: " + plan_digest.error().text + ".");
  auto program = locate(options.program);
  if (!program) return tl::unexpected(program.error());

  // Taken from this run and the files as they are now, not from the guard. No Terraform command is
  // run for it: the program is only located and hashed.
  ApplyFacts facts;
  facts.plan_sha256 = *plan_digest;
  facts.account_id = account_id;
  facts.state_bucket = options.state.bucket;
  facts.state_key = options.state.key;
  facts.terraform_path = program->path;
  facts.terraform_sha256 = program->sha256;
  facts.now = now;
  facts.max_age_minutes = max_age_minutes;
  if (auto checked = check_guard(*guard, facts); !checked) return tl::unexpected(checked.error());
  return guard;
}

// unlink removes a link itself, not the file it points to.
platform::Result<> remove_guard() {
  if (::unlink(kGuardFile) != 0 && errno != ENOENT) {
    return fail("Unable to remove the plan guard: " +
                platform::text::sys_error("remove", kGuardFile, errno) + ".");
  }
  return {};
}

// The words "of them" hold only as long as to_destroy() counts the replaced resources as well.
std::string plan_summary_line(const PlanGuard& guard, const std::string& environment) {
  const PlanChanges& c = guard.changes;
  return "Plan for " + guard.account_id + "/" + environment + ": " + std::to_string(c.to_add()) +
         " to add, " + std::to_string(c.update) + " to change, " + std::to_string(c.to_destroy()) +
         " to destroy (" + std::to_string(c.replace) + " of them replaced); plan id " +
         plan_id(guard.plan_sha256);
}

}  // namespace terraform
