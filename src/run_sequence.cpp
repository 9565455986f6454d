#include "run_sequence.h"

#include <unistd.h>

#include "aws_helper/conn.h"
#include "conf.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "run_context.h"
#include "tf_helper/tf_helper.h"

namespace log = platform::log;

namespace {

constexpr int kBucketAttempts = 3;

/// The -s step: up to three attempts at the state bucket, waiting 1, 2 and 3 seconds after each
/// failed one, then remote state.
void sync_state(const tf_helper::Config& state_config, const aws_helper::ClientHandle& client) {
  for (int attempt = 1; attempt <= kBucketAttempts; ++attempt) {
    if (state_config.Create_bucket(client)) {
      log::printf("[INFO] S3 Bucket %s created and versioning enabled.\n",
                  {state_config.Bucket_name});
      state_config.Setup_remote_state();
      return;
    }
    log::printf("[WARN] S3 Bucket %s failed to be created. Retrying.\n",
                {state_config.Bucket_name});
    ::sleep(static_cast<unsigned>(attempt));
  }
  log::printf_and_stop("[ERROR] S3 Bucket failed to be created after %d retries. Aborting.\n",
                       {kBucketAttempts});
}

}  // namespace

std::string project_config_path(const kavrel::Kavrel_config& settings) {
  if (settings.Levels < 0) {
    log::printf_and_stop(
        "[ERROR] The levels setting must not be negative, found %d. Set it with -c. Aborting.",
        {settings.Levels});
  }
  return platform::fs::parent_dirs(settings.Levels) + settings.Project_config_file;
}

void run_sequence(const ActionFlags& flags, const std::vector<std::string>& targets,
                  const kavrel::Kavrel_config& settings) {
  conf project = load_config(project_config_path(settings));
  // With -s the bucket step needs a client handle, so -s connects even together with -u.
  const bool connects = !flags.modules || flags.sync;
  RunContext ctx = derive_run_context(std::move(project), settings, targets, connects);
  tf_helper::Modules modules;

  aws_helper::ClientHandle client;
  if (connects) client = ctx.awsconf->Connect();

  if (flags.sync) {
    sync_state(ctx.state_config, client);
  } else if (flags.plan) {
    ctx.state_config.Plan(settings);
  } else if (flags.modules) {
    modules.Fetch_modules(settings);
  } else if (flags.outputs) {
    ctx.state_config.Outputs();
  } else if (flags.apply) {
    ctx.state_config.Apply();
  }
}
