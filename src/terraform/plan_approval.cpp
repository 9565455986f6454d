/*
 * Decides whether a reviewed plan may be applied to a protected environment. approve_apply first
 * logs what the plan does, then asks on the terminal. Only when there is no terminal does it turn
 * to approve_without_terminal, which compares KAVREL_APPROVE with the digest in the guard. Each
 * path other than a matching answer or approval ends in an error.
 */
#include "terraform/plan_approval.h"

#include "platform/env.h"
#include "platform/log.h"
#include "platform/process/exit_status.h"
#include "platform/process/terminal_prompt.h"
#include "terraform/guarded_plan.h"

namespace terraform {
namespace log = platform::log;
namespace process = platform::process;
using platform::fail;

namespace {

std::string lower(std::string s) {
  for (char& c : s) {
    // Only the hex letters are lowered: "ABCG" becomes "abcG".
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

/// The plan id an approval names, as shown in a refusal.
std::string approved_id(const std::string& approval) {
  // A whole digest is cut down to its plan id, so that the refusal shows two ids of the same form;
  // other values are shown as given.
  return approval.size() == 64 ? plan_id(lower(approval)) : approval;
}

platform::Result<> approve_without_terminal(const PlanGuard& guard,
                                            const std::string& environment) {
  const std::string id = plan_id(guard.plan_sha256);
  const std::string approval = platform::env::get("KAVREL_APPROVE");
  if (approval.empty()) {
    return fail(environment +
                " is a protected environment and there is no terminal to confirm on. To approve "
                "this plan, set KAVREL_APPROVE=" +
                id + " (its plan id) and run again.");
  }
  if (!approves(approval, guard.plan_sha256)) {
    return fail("KAVREL_APPROVE holds the plan id " + approved_id(approval) +
                ", but this plan's id is " + id +
                ": an approval holds for one reviewed plan only.");
  }
  log::info(log::sprint({"KAVREL_APPROVE approves plan " + id + "."}));
  return {};
}

}  // namespace

// Compares the approval with the start of the digest. The length test is needed because an empty
// text would match as a prefix of length 0; it also refuses a matching prefix of, say, 13 digits.
// Only the approval is lowered, so plan_sha256 must already be in lower case.
bool approves(const std::string& approval, const std::string& plan_sha256) {
  const std::string given = lower(approval);
  return (given.size() == 12 || given.size() == 64) &&
         plan_sha256.compare(0, given.size(), given) == 0;
}

platform::Result<> approve_apply(const PlanGuard& guard, const std::string& environment) {
  log::info(log::sprint({plan_summary_line(guard, environment)}));
  for (const std::string& address : guard.changes.deleted) {
    log::warn(log::sprint({"This plan destroys " + address}));
  }
  for (const std::string& address : guard.changes.replaced) {
    log::warn(log::sprint({"This plan replaces " + address}));
  }
  std::string answer;
  const process::PromptOutcome asked =
      process::read_terminal_line("Type the environment name to apply this plan: ", &answer);
  switch (asked.end) {
    case process::PromptEnd::answered:
      // The comparison is exact: for an environment "prod", the answer "Prod" is refused.
      if (answer == environment) return {};
      return fail("The answer is not the environment's name " + environment +
                  ": the plan is not applied.");
    // The one outcome that consults KAVREL_APPROVE; with a terminal present, the variable does not
    // replace the typed answer.
    case process::PromptEnd::no_terminal:
      return approve_without_terminal(guard, environment);
    case process::PromptEnd::end_of_input:
      return fail("No answer came (end of input): the plan is not applied.");
    case process::PromptEnd::interrupted:
      return fail("Interrupted by signal: " + process::signal_name(asked.signal) + ".");
    // Leaves the switch for the return below it, which reports the error text of the prompt.
    case process::PromptEnd::failed:
      break;
  }
  return fail("Unable to read the answer from the terminal: " + asked.error + ".");
}

}  // namespace terraform
