/*
 * Carries out a resolved run: it opens an AWS session if one was requested, then dispatches on the
 * action to the Terraform functions. Only the sync action uses the session directly, to ensure the
 * state bucket before remote state is set up.
 */
#include "run_sequence.h"

#include <unistd.h>

#include "aws_helper/session.h"
#include "aws_helper/state_bucket.h"
#include "platform/log.h"
#include "tf_helper/actions.h"
#include "tf_helper/module_fetch.h"

namespace log = platform::log;

namespace {

constexpr int kBucketAttempts = 3;

/// The -s step: up to three attempts at the state bucket, waiting 1, 2 and 3 seconds after each
/// failed one, then remote state.
void sync_state(const aws_helper::Session& session, const tf_helper::TerraformOptions& terraform) {
  const std::string& bucket = terraform.state.bucket;
  for (int attempt = 1; attempt <= kBucketAttempts; ++attempt) {
    // Remote state is set up only after the bucket call succeeded, and a success ends the loop at
    // once.
    if (aws_helper::ensure_state_bucket(session.s3(), bucket)) {
      log::printf("[INFO] S3 Bucket %s created and versioning enabled.\n", {bucket});
      tf_helper::setup_remote_state(terraform);
      return;
    }
    log::printf("[WARN] S3 Bucket %s failed to be created. Retrying.\n", {bucket});
    ::sleep(static_cast<unsigned>(attempt));
  }
  // Reached only when all three attempts failed, after 1 + 2 + 3 = 6 seconds of waiting.
  log::printf_and_stop("[ERROR] S3 Bucket failed to be created after %d retries. Aborting.\n",
                       {kBucketAttempts});
}

}  // namespace

void run_sequence(const ResolvedRun& run) {
  // Declared outside the switch so that the session lives until the action has returned.
  std::optional<aws_helper::Session> session;
  if (run.aws) session = aws_helper::connect(*run.aws);

  switch (run.action) {
    case Action::sync:
      // The flags that choose -s always connect.
      sync_state(*session, run.terraform);
      break;
    case Action::plan:
      tf_helper::plan(run.terraform);
      break;
    case Action::modules:
      // Relies on resolve_run, which fills `modules` exactly when this action is chosen.
      tf_helper::fetch_modules(*run.modules);
      break;
    case Action::outputs:
      tf_helper::show_outputs(run.terraform);
      break;
    case Action::apply:
      tf_helper::apply(run.terraform);
      break;
  }
}
