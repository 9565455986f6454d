/*
 * Terraform reads outputs from its state, so the remote state is set up first; a failure of either
 * step ends the run.
 */
#include "platform/log.h"
#include "tf_helper/exec.h"
#include "tf_helper/tf_helper.h"

namespace tf_helper {
namespace log = platform::log;

void Config::Outputs() const {
  Setup_remote_state();
  log::print({"[INFO] Displaying Terraform outputs."});
  if (!ExecCmd(Terraform_program, {"output"})) {
    log::print_and_stop({"[ERROR] Failed to get Terraform outputs. Aborting."});
  }
}

}  // namespace tf_helper
