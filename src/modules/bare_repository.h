#pragma once
// The bare repositories the locked fetch keeps its commits in: made without starting a git, and
// asked which commits they hold through the refs the fetch leaves (refs/kavrel/COMMIT).

#include <string>

#include "platform/result.h"

namespace modules {

/// Whether `dir` is a bare repository as make_bare_repository() leaves it: HEAD, objects/ and refs/
/// there, and a config that is exactly the one it wrote, so that git reads no setting of the
/// repository's own (a hook path, a command to run, an alternate object store).
bool is_bare_repository(const std::string& dir);

/// Makes an empty bare repository at `dir` (which must not exist): the layout `git init --bare`
/// leaves, for SHA-256 object ids when `sha256`. Built under a temporary name and renamed into
/// place, so a run that stops midway leaves none half made.
platform::Result<> make_bare_repository(const std::string& dir, bool sha256);

/// The ref under which the fetch keeps `commit`.
std::string kept_ref(const std::string& commit);

/// Whether the repository at `dir` keeps `commit` under kept_ref(), as a loose ref or in
/// packed-refs. That the object is there and is that commit is for git to check when it is used.
bool keeps_commit(const std::string& dir, const std::string& commit);

/// The commit HEAD of the repository at `git_dir` stands for (detached, or through a branch as a
/// loose or packed ref); empty when it cannot be read.
std::string head_commit(const std::string& git_dir);

/// Makes `git_dir`, the repository of a shallow clone made this run (with --separate-git-dir),
/// the bare repository `dir`: its config replaced by the one make_bare_repository() writes (for
/// SHA-256 ids when `commit` is one), `commit` kept under kept_ref(), then renamed into place,
/// over a damaged repository there. The clone's objects were checked as they arrived.
platform::Result<> adopt_clone(const std::string& git_dir, const std::string& dir,
                               const std::string& commit);

/// Moves the objects of the shallow clone whose repository is `from_git_dir` into the bare
/// repository `dir`, and keeps `commit` there under kept_ref() (with the clone's shallow
/// boundary), so that a later run finds it. Objects are content-addressed: one already there is
/// left as it is; one on another file system is copied. A failure says why; what was moved so far
/// does no harm.
platform::Result<> take_objects(const std::string& from_git_dir, const std::string& dir,
                                const std::string& commit);

}  // namespace modules
