#include "run_sequence.h"

#include <unistd.h>

#include <memory>
#include <variant>

#include "aws_access/credential_endpoint.h"
#include "aws_access/session.h"
#include "aws_access/state_bucket.h"
#include "guarded_actions.h"
#include "modules/module_fetch.h"
#include "platform/log.h"
#include "run_end.h"
#include "terraform/actions.h"

namespace log = platform::log;

namespace {

constexpr int kBucketAttempts = 3;

/// The -s step: up to three attempts at the state bucket, waiting 1, 2 and 3 seconds after each
/// failed one, then remote state.
void sync_state(const aws_access::Session& session, const terraform::TerraformOptions& terraform) {
  const std::string& bucket = terraform.state.bucket;
  for (int attempt = 1; attempt <= kBucketAttempts; ++attempt) {
    if (value_or_end_run(aws_access::ensure_state_bucket(session.s3(), bucket))) {
      log::info("S3 Bucket %s created and versioning enabled.\n", {bucket});
      value_or_end_run(terraform::setup_remote_state(terraform));
      return;
    }
    log::warn("S3 Bucket %s failed to be created. Retrying.\n", {bucket});
    ::sleep(static_cast<unsigned>(attempt));
  }
  log::fatal("S3 Bucket failed to be created after %d retries. Aborting.\n", {kBucketAttempts});
}

/// A connected action's AWS session and, when the run renews its credentials, the endpoint that
/// serves them to its terraform children: both kept to the action's last step.
struct Connected {
  aws_access::Session session;
  std::unique_ptr<aws_access::CredentialEndpoint> endpoint;
};

/// Connects, then opens the credential endpoint when the session has credentials to renew; ends
/// the run when the endpoint cannot be opened.
Connected connect_for_terraform(const aws_access::AccessRequest& request) {
  Connected connected{value_or_end_run(aws_access::connect(request)), nullptr};
  if (const auto& renewable = connected.session.renewable_credentials()) {
    auto endpoint = aws_access::open_credential_endpoint(*renewable, request.region);
    if (!endpoint) {
      log::fatal("Unable to open the credential endpoint for Terraform: %v. Aborting.\n",
                 {log::Error{endpoint.error().text}});
    }
    connected.endpoint = std::move(*endpoint);
  }
  return connected;
}

// Each action's steps, in order. A connected action makes its AWS session first and keeps it to
// its last step: the session's credentials are what its terraform children run with.

void perform(const SyncStateRun& run) {
  const Connected connected = connect_for_terraform(run.aws);
  const aws_access::Session& session = connected.session;
  sync_state(session, run.terraform);
}

void perform(const PlanRun& run) {
  const Connected connected = connect_for_terraform(run.aws);
  const aws_access::Session& session = connected.session;
  if (run.guard) {
    plan_with_guard(run.terraform, *run.guard, session);
  } else {
    value_or_end_run(terraform::plan(run.terraform));
  }
}

void perform(const ModuleFetchRun& run) {
  value_or_end_run(modules::fetch_modules(run.fetch));
}

void perform(const OutputsRun& run) {
  const Connected connected = connect_for_terraform(run.aws);
  value_or_end_run(terraform::show_outputs(run.terraform));
}

void perform(const ApplyRun& run) {
  const Connected connected = connect_for_terraform(run.aws);
  const aws_access::Session& session = connected.session;
  if (run.guard) {
    apply_with_guard(run.terraform, *run.guard, session);
  } else {
    value_or_end_run(terraform::apply(run.terraform));
  }
}

}  // namespace

void run_sequence(const ResolvedRun& run) {
  std::visit([](const auto& action) { perform(action); }, run);
}
