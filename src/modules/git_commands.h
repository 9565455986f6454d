#pragma once
// The git commands of the locked fetch, each as the job runs it. Those that run on a cache
// repository run no hook and read no setting of the repository beyond the one the tool wrote
// (checked before: is_bare_repository()), and objects are hashed and checked as they enter.

#include <string>
#include <vector>

#include "modules/fetch_plan.h"
#include "platform/process/child_group.h"

namespace modules {

using platform::process::Command;

/// The shallow clone of `p`'s version into `p.scratch`, its objects checked as they arrive; its
/// repository at `git_dir` when given (straight into the cache), else in `p.scratch`/.git.
Command clone_command(const PlannedModule& p, const std::string& git_dir = {});

/// The shallow fetch of `commits` from `url` into the repository `repo`, each kept under its
/// kept_ref(), every object checked as it arrives.
Command fetch_command(const std::string& repo, const std::string& url,
                      const std::vector<std::string>& commits);

/// The check of every object the repository `repo` holds against its id (git fsck), for objects
/// that entered in an earlier run.
Command verify_command(const std::string& repo);

/// The commit each of `ids` stands for in `repo`, one per line: the id itself for a commit, the
/// commit a tag points at for a tag.
Command commit_check_command(const std::string& repo, const std::vector<std::string>& ids);

/// The export of `commit`'s files from `repo` into the folder `into`.
Command export_command(const std::string& repo, const std::string& commit, const std::string& into);

}  // namespace modules
