/*
 * Works out the "../" prefixes and the working directory that paths are built from.
 */
#include "tree_paths.h"

#include <climits>

#include "platform/fs.h"
#include "platform/log.h"

std::string parent_dirs(std::int64_t count) {
  std::string prefix;
  // A count of 2 gives "../../"; the cap stops a huge count after PATH_MAX + 1 rounds.
  for (std::int64_t i = 0; i < count && i <= PATH_MAX; ++i) prefix += "../";
  return prefix;
}

std::string working_directory_or_stop() {
  std::string wd, err;
  if (!platform::fs::working_directory(&wd, &err)) {
    platform::log::print_and_stop(
        {"[ERROR] Failed to get current working directory. Aborting with error: " + err});
  }
  return wd;
}
