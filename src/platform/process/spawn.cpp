// posix_spawn of one child with its standard streams and process group set up.

#include "platform/process/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text.h"

extern char** environ;

namespace platform::process {

namespace {

constexpr int kFirstFreeFd = 3;

/// Moves `fd` above the standard descriptors if it is one of them. Returns 0 or the errno.
int move_above_standard(platform::UniqueFd* fd) {
  if (fd->get() >= kFirstFreeFd) return 0;
  int moved = ::fcntl(fd->get(), F_DUPFD_CLOEXEC, kFirstFreeFd);
  if (moved < 0) return errno;
  fd->reset(moved);
  return 0;
}

class FileActions {
 public:
  FileActions() {
    error_ = posix_spawn_file_actions_init(&actions_);
    initialised_ = error_ == 0;
  }
  ~FileActions() {
    if (initialised_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  void open_null_input() {
    if (error_ == 0) {
      error_ = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
  }
  void dup_to(int fd, int target) {
    if (error_ == 0) error_ = posix_spawn_file_actions_adddup2(&actions_, fd, target);
  }
  int error() const { return error_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  int error_;
  bool initialised_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    error_ = posix_spawnattr_init(&attr_);
    initialised_ = error_ == 0;
  }
  ~SpawnAttributes() {
    if (initialised_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  void own_group_with_default_signals(const sigset_t& defaults) {
    sigset_t empty;
    sigemptyset(&empty);
    if (error_ == 0) error_ = posix_spawnattr_setpgroup(&attr_, 0);
    if (error_ == 0) error_ = posix_spawnattr_setsigmask(&attr_, &empty);
    if (error_ == 0) error_ = posix_spawnattr_setsigdefault(&attr_, &defaults);
    if (error_ == 0) {
      error_ = posix_spawnattr_setflags(
          &attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
  }
  int error() const { return error_; }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  int error_;
  bool initialised_;
};

}  // namespace

bool make_output_pipe(OutputPipe* pipe, std::string* err) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *err = "pipe2: " + platform::text::errno_text(errno);
    return false;
  }
  pipe->read.reset(fds[0]);
  pipe->write.reset(fds[1]);
  int e = move_above_standard(&pipe->read);
  if (e == 0) e = move_above_standard(&pipe->write);
  if (e == 0 && ::fcntl(pipe->read.get(), F_SETFL, O_NONBLOCK) != 0) e = errno;
  if (e != 0) {
    pipe->read.reset();
    pipe->write.reset();
    *err = "pipe2: " + platform::text::errno_text(e);
    return false;
  }
  return true;
}

bool spawn_child(const ChildLaunch& launch, pid_t* pid, std::string* err) {
  std::vector<char*> argv;
  argv.reserve(launch.args.size() + 2);
  argv.push_back(const_cast<char*>(launch.argv0.c_str()));
  for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  FileActions actions;
  actions.open_null_input();
  actions.dup_to(launch.stdout_fd, STDOUT_FILENO);
  actions.dup_to(launch.stderr_fd, STDERR_FILENO);
  SpawnAttributes attributes;
  attributes.own_group_with_default_signals(launch.default_signals);

  int e = actions.error() != 0 ? actions.error() : attributes.error();
  if (e == 0) {
    e = ::posix_spawn(pid, launch.path.c_str(), actions.get(), attributes.get(), argv.data(),
                      environ);
  }
  if (e != 0) {
    *err = "fork/exec " + launch.path + ": " + platform::text::errno_text(e);
    return false;
  }
  return true;
}

}  // namespace platform::process
