#pragma once
// A file or a directory made beside the one it is to replace and renamed into place whole, so that
// a reader sees the old one or the new one, never part of one, and a failure (a full disk, an
// interrupted run) leaves the old one as it was and nothing of the new one behind.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::fs {

/// `mode` with the process's umask applied, as a new file would get it.
mode_t under_umask(mode_t mode);

/// The user and group a file belongs to.
struct FileOwner {
  uid_t uid;
  gid_t gid;
};

/// A new file beside `target` (in its folder, named after it), written whole and flushed to disk,
/// that takes the target's place only on commit(). Removed when dropped uncommitted.
class FileBeside {
 public:
  /// `shown` is how failures name the file (the path as the caller was given it, before a link was
  /// followed to `target`); the target itself when empty.
  explicit FileBeside(std::string target, std::string shown = {});
  ~FileBeside();
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  /// Writes `content` to the new file, created exclusively and flushed to disk, with permission
  /// bits `mode` exactly, or 0600 under the umask without one, and belonging to `owner` when one
  /// is given (root may give any). Fails with "open|write|close SHOWN: ERRNO" and removes the new
  /// file.
  Result<> write(std::string_view content, std::optional<mode_t> mode = std::nullopt,
                 std::optional<FileOwner> owner = std::nullopt);

  /// Renames the written file over the target, then flushes the folder so that the rename lasts.
  /// Fails with "rename SHOWN: ERRNO" and removes the new file.
  Result<> commit();

 private:
  void discard();

  std::string target_;
  std::string shown_;
  std::string temp_;  ///< the new file while it is not in place
};

/// A new, empty directory beside `target` (in its folder, hidden, named after it), for building
/// what is to replace the target. Removed with all it holds when dropped uncommitted.
class DirectoryBeside {
 public:
  DirectoryBeside() = default;
  ~DirectoryBeside();
  DirectoryBeside(const DirectoryBeside&) = delete;
  DirectoryBeside& operator=(const DirectoryBeside&) = delete;

  /// Makes the directory "PARENT/.NAME.new-XXXXXX" beside `target` (which need not exist; its
  /// folder must). Fails with "mkdir PARENT/.NAME.new-XXXXXX: ERRNO".
  Result<> make(const std::string& target);

  /// The new directory; empty before make() and after commit() or remove().
  const std::string& path() const { return path_; }

  /// Renames the directory to `target`, which must not exist (or be an empty directory, as
  /// rename(2) allows). Fails with "rename PATH: ERRNO"; the directory then stays, to be removed.
  Result<> commit(const std::string& target);

  /// Removes the directory and all it holds now. Fails with "remove PATH: ERRNO" naming the first
  /// entry that could not be removed.
  Result<> remove();

 private:
  std::string path_;
};

}  // namespace platform::fs
