#pragma once
// What a locked fetch that was killed (SIGKILL, a power cut) leaves behind: its work folder beside
// the modules directory and the lock's temporary file beside Terrafile.lock. The next fetch of the
// same Terrafile, which holds the Terrafile's lock and so knows that no other fetch owns them,
// removes them.

#include <string>
#include <vector>

namespace modules {

/// One leftover: its path as shown, and why it could not be removed (empty when it was).
struct Leftover {
  std::string path;
  std::string error;
};

/// Removes the leftovers of earlier fetches: the work folders `.BASE.new-XXXXXX` (and
/// `.BASE.kavrel-XXXXXX`, as earlier releases named them) beside `modules_dir` (whose last part is
/// BASE) and the files `NAME.tmp-...` beside `lock_path`, a link among them removed as a link. Only
/// call it while holding the Terrafile's lock.
std::vector<Leftover> remove_fetch_leftovers(const std::string& modules_dir,
                                             const std::string& lock_path);

}  // namespace modules
