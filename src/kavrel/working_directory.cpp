/*
 * Returns the working directory or ends the run with the error text, so callers have no failure to
 * handle.
 */
#include "kavrel/working_directory.h"

#include "platform/fs.h"
#include "platform/log.h"

namespace kavrel {

std::string working_directory_or_stop() {
  std::string wd, err;
  if (!platform::fs::working_directory(&wd, &err)) {
    platform::log::print_and_stop(
        {"[ERROR] Failed to get current working directory. Aborting with error: " + err});
  }
  return wd;
}

}  // namespace kavrel
