#pragma once
// Branches and tags resolved to commits with `git ls-remote`, for the modules of sources that serve
// several (a source of one module resolves its version in the clone that fetches it).

#include <string>
#include <vector>

#include "modules/fetch_plan.h"
#include "modules/module_blocks.h"
#include "platform/result.h"

namespace modules {

/// The commit a branch or tag name stands for in `git ls-remote` output: the branch first (as
/// `git clone -b` takes it), else the commit an annotated tag points at (its peeled "^{}" line),
/// else a lightweight tag's own id. Empty when the listing has none.
std::string commit_of(const std::string& listing, const std::string& version);

/// The arguments of the `git ls-remote` that lists `versions` of `url`: each as a branch, as a
/// tag, and as the tag's peeled line.
std::vector<std::string> ls_remote_args(const std::string& url,
                                        const std::vector<std::string>& versions);

/// Resolves the modules of `plan` that have no commit yet and share their source with another
/// module, side by side, each in its block; logs the step's line first when there are any. Fails
/// with the line that ends the run when one cannot be resolved or an interrupt came.
platform::Result<> resolve_versions(Plan& plan, ModuleBlocks& blocks);

}  // namespace modules
