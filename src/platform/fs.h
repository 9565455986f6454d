#pragma once
// File-system services with the tool's error texts: the logical working directory,
// lexical path cleaning, absolute paths and whole-file reads and writes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::fs {

/// The logical working directory: $PWD when it is absolute and names the same directory as "."
/// (same device and inode), byte for byte; otherwise getcwd(). Fails with "getwd: ERRNO".
Result<std::string> working_directory();

/// Lexical cleaning: runs of "/" become one, "." elements go, "NAME/.." pairs go, ".." directly
/// under the root goes, a trailing "/" goes; an empty result becomes ".".
std::string clean_path(std::string_view path);

/// `path` made absolute: cleaned when absolute, else joined to the working directory and cleaned.
/// Empty when the working directory cannot be had.
std::string absolute_path(std::string_view path);

/// The most that read_file takes from one file. The tool's files (settings, project, Terrafile,
/// credentials, backend record) are a few kilobytes; a path naming something far larger is a
/// mistake whose reading would only exhaust memory.
inline constexpr std::size_t kReadFileLimit = 4 * 1024 * 1024;

/// How long read_file waits for a pipe or FIFO to give data or its end, each time it waits.
inline constexpr std::chrono::milliseconds kPipeIdleLimit{5000};

/// Reads the whole file without ever blocking in open. A regular file is read at once; a pipe or
/// FIFO to its end, held to the same limit, and refused with "read PATH: is a FIFO or pipe that
/// gave no data and no end within 5 s" when it has no writer or its writer stalls. On failure
/// fails with "open PATH: ERRNO" or "read PATH: ERRNO" (PATH with its control
/// characters escaped); a file larger than kReadFileLimit gives "read PATH: file too large (more
/// than 4 MiB)", a device "read PATH: is a device, not a file" and a socket "read PATH: is a
/// socket, not a file", before anything is parsed. A directory fails as reading it does.
Result<std::string> read_file(const std::string& path);

/// Replaces the file with one holding `content`: written to a new file in the same folder with the
/// old file's permission bits (0600 for a new file, umask applied), flushed to disk and renamed
/// over the old one, so that a failure at any point (a full disk) leaves the old file as it was and
/// no partial file behind. The new file keeps the old one's owner and group: root gives them to
/// it, and another user, who may not, rewrites the file in place instead, as where the folder
/// takes no new file (read-only, or not the user's) but the file may be written: the space for the
/// content is reserved first, so that a full disk leaves the old content whole, and interrupts
/// wait until it is written. A symbolic link stays and its target is replaced; what is not a
/// regular file (a device) is written in place. Fails with "open|write|close|rename PATH: ERRNO".
Result<> write_file(const std::string& path, std::string_view content);

/// `path` with every symbolic link followed (realpath); empty when it cannot be resolved (a
/// dangling link, a loop, no permission, a missing component).
std::string real_path(const std::string& path);

/// The names in the directory `dir` but "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> directory_entries(const std::string& dir);

/// The longest leading part of `path`, in whole components and `path` itself included, that exists
/// (links not followed): "/" at the least for an absolute path; empty for a relative path none of
/// whose leading parts exists, the working directory then being the nearest.
std::string nearest_existing(std::string path);

/// The folder holding `path`: "." for a bare name, "/" for a name at the root.
std::string folder_of(const std::string& path);

/// Whether the absolute, clean `path` is `dir` itself or lies below it ("/" holds every path).
bool is_same_or_below(const std::string& dir, const std::string& path);

/// "../" repeated `count` times (empty for zero or less). More repetitions than a path can have
/// components only name the root again, so the count is capped there: the path stays the same
/// after cleaning while a huge count cannot exhaust memory.
std::string parent_dirs(std::int64_t count);

/// Writes all of `data` to `fd`, looping over partial writes and EINTR. Returns 0 or the errno.
int write_all(int fd, std::string_view data);

}  // namespace platform::fs
