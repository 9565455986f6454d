/*
 * Deletes a tree from the leaves up with nftw and reports the first failure. The walk's callback
 * does the deleting and hands its error back through a thread-local pointer, set only while the
 * walk runs. It returns 0 even after a failure, so the walk goes on.
 */
#include "platform/fs_remove_tree.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/text.h"

namespace platform::fs {

namespace {

// nftw's callback takes no context of its own; the walk runs on one thread at a time.
thread_local std::string* g_first_error = nullptr;

int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
  // FTW_DP is a directory whose contents were already visited; a link arrives as another type and
  // is unlinked itself.
  int rc = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
  if (rc != 0 && errno != ENOENT && g_first_error != nullptr && g_first_error->empty()) {
    *g_first_error = text::sys_error("remove", path, errno);
  }
  return 0;
}

}  // namespace

Result<> remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(text::sys_error("remove", path, errno));
  }
  std::string first_error;
  g_first_error = &first_error;
  // FTW_DEPTH brings children before their directory, which rmdir needs empty; FTW_MOUNT keeps the
  // walk on one file system.
  int rc = ::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  g_first_error = nullptr;
  if (rc != 0 && first_error.empty()) first_error = text::sys_error("remove", path, errno);
  if (!first_error.empty()) return fail(std::move(first_error));
  return {};
}

}  // namespace platform::fs
