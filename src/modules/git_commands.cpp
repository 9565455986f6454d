/*
 * Builds argument lists for git and runs nothing itself. The commands for an existing cache
 * repository start from on_cache(), and plus() appends the rest, so that git's own options stand
 * before the subcommand, where git requires them. The clone goes without on_cache(), as its
 * repository does not exist until it runs.
 */
#include "modules/git_commands.h"

#include "modules/bare_repository.h"

namespace modules {

namespace {

/// git's options for a run on the cache repository `repo`: no hook runs (those of the repository
/// and of the user's configuration alike), and no replace ref swaps an object for another.
std::vector<std::string> on_cache(const std::string& repo) {
  // Settings given with -c outrank those in configuration files, so no file can turn hooks or the
  // monitor back on.
  return {"-c",
          "core.hooksPath=/dev/null",
          "-c",
          "core.fsmonitor=false",
          "--no-replace-objects",
          "--git-dir=" + repo};
}

std::vector<std::string> plus(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

Command clone_command(const PlannedModule& p, const std::string& git_dir) {
  std::vector<std::string> args = {"-c",        "advice.detachedHead=false",
                                   "-c",        "transfer.fsckObjects=true",
                                   "clone",     "-q",
                                   "--depth",   "1",
                                   "--no-tags", "--template="};
  if (!git_dir.empty()) args.push_back("--separate-git-dir=" + git_dir);
  // git's -b takes a branch or tag name, not a commit id; a version that is a commit needs
  // fetch_command().
  return Command{"git", plus(std::move(args), {"-b", p.module.version, p.url, p.scratch})};
}

Command fetch_command(const std::string& repo, const std::string& url,
                      const std::vector<std::string>& commits) {
  std::vector<std::string> args =
      plus(on_cache(repo), {"-c", "fetch.fsckObjects=true", "fetch", "-q", "--no-tags",
                            "--no-write-fetch-head", "--no-auto-maintenance", "--depth", "1", url});
  // The "+" lets the ref be overwritten whatever it held before, and the ref keeps the commit
  // reachable in the repository.
  for (const std::string& id : commits) args.push_back("+" + id + ":" + kept_ref(id));
  return Command{"git", args};
}

Command verify_command(const std::string& repo) {
  return Command{"git", plus(on_cache(repo), {"fsck", "--no-dangling", "--no-progress"})};
}

Command commit_check_command(const std::string& repo, const std::vector<std::string>& ids) {
  std::vector<std::string> args = plus(on_cache(repo), {"rev-parse"});
  // The suffix peels an annotated tag down to its commit and makes rev-parse fail on an id that is
  // a tree or blob.
  for (const std::string& id : ids) args.push_back(id + "^{commit}");
  return Command{"git", args};
}

Command export_command(const std::string& repo, const std::string& commit,
                       const std::string& into) {
  // With a path given, checkout writes the files and leaves the repository's HEAD where it was.
  return Command{"git", plus(on_cache(repo), {"--work-tree=" + into, "checkout", "-q",
                                              commit + "^{commit}", "--", "."})};
}

}  // namespace modules
