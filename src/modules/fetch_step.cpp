/*
 * Runs a step's jobs to their end and turns the outcome into one result. The jobs report failure
 * through the shared StepState, which is read both while they run and afterwards.
 */
#include "modules/fetch_step.h"

#include <algorithm>
#include <thread>

#include "platform/log.h"
#include "platform/process/exit_status.h"

namespace modules {

namespace log = platform::log;

namespace {

std::size_t parallel_limit() {
  // hardware_concurrency() may return 0 when the count is unknown, which gives 8 here; 2 cores
  // give 2, and 32 give 8.
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores == 0 ? 8 : cores, 1, 8);
}

}  // namespace

std::string interrupted_line(int sig) {
  return log::format("[ERROR] Interrupted by signal: %s. Aborting.\n",
                     {platform::process::signal_name(sig)});
}

platform::Result<> run_step(const std::vector<platform::process::Job*>& jobs, StepState& step,
                            ModulesSwap* swap) {
  const platform::process::GroupEnd end =
      platform::process::run_jobs(jobs, parallel_limit(), [&step] { return !step.failed; });
  step.blocks.flush_all();
  if (end.interrupt == 0 && end.error.empty() && !step.failed) return {};
  if (swap != nullptr) {
    if (platform::Result<> gone = swap->discard(); !gone) log::warn(gone.error().text);
  }
  // An interrupt outranks a failed module, so the last line names the signal even when both
  // happened.
  if (end.interrupt != 0) return platform::fail(interrupted_line(end.interrupt));
  if (!end.error.empty()) log::error(end.error);
  return platform::fail(log::sprint({kFetchFailed}));
}

}  // namespace modules
