#include "guarded_actions.h"

#include <ctime>
#include <type_traits>
#include <utility>

#include "platform/log.h"
#include "run_end.h"
#include "terraform/actions.h"
#include "terraform/guarded_plan.h"
#include "terraform/plan_approval.h"

namespace log = platform::log;

namespace {

/// The value of a guard step's result; when it failed, the run ends with "[ERROR] TEXT Aborting.",
/// the control characters of the outside values in TEXT (addresses, paths, KAVREL_APPROVE)
/// escaped.
template <class T>
T or_stop(platform::Result<T> result) {
  if (!result) log::fatal(log::sprint({result.error().text + " Aborting."}));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

/// Whom the session's credentials belong to; connect() kept it, since the run asked for it.
const aws_access::CallerIdentity& caller_of(const aws_access::Session& session) {
  if (!session.caller()) {
    log::fatal("The plan guard has no account for this run. Aborting.");
  }
  return *session.caller();
}

}  // namespace

void plan_with_guard(const terraform::TerraformOptions& options, const PlanGuardUse& use,
                     const aws_access::Session& session) {
  const aws_access::CallerIdentity& caller = caller_of(session);
  or_stop(terraform::remove_guard());
  value_or_end_run(terraform::plan(options));
  const terraform::GuardIdentity identity{caller.account_id, caller.arn,
                                          session.client_config().region};
  const terraform::PlanGuard guard =
      or_stop(terraform::guard_plan(options, identity, std::time(nullptr)));
  log::info(log::sprint({terraform::plan_summary_line(guard, use.environment)}));
}

void apply_with_guard(const terraform::TerraformOptions& options, const PlanGuardUse& use,
                      const aws_access::Session& session) {
  const terraform::PlanGuard guard = or_stop(terraform::check_plan_before_apply(
      options, caller_of(session).account_id, use.max_age_minutes, std::time(nullptr)));
  if (use.protected_environment) or_stop(terraform::approve_apply(guard, use.environment));
  value_or_end_run(terraform::apply(options));
  or_stop(terraform::remove_guard());
}
