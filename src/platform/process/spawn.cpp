// Starting one child with fork and exec rather than posix_spawn, which cannot ask for a
// parent-death signal: its standard streams, process group, terminal, signals and descriptors set
// up in the child between the two.

#include "platform/process/spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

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

/// Everything the child needs, made before fork: after fork the child calls only
/// async-signal-safe functions.
struct ChildPlan {
  const char* path;
  char** argv;
  int stdout_fd;
  int stderr_fd;
  int report_fd;  ///< the write end of the exec-error pipe (close-on-exec)
  int terminal_fd;
  pid_t process_group;
  pid_t parent;
  int highest_fd;  ///< for marking descriptors close-on-exec where close_range is missing
  const sigset_t* default_signals;
};

[[noreturn]] void fail_in_child(const ChildPlan& plan, int err) {
  ssize_t ignored = ::write(plan.report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

/// Every descriptor from 3 up is closed at exec: the child inherits nothing of the tool's but its
/// three standard streams.
void close_the_rest_at_exec(const ChildPlan& plan) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd <= plan.highest_fd; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

[[noreturn]] void become_child(const ChildPlan& plan) {
  if (::setpgid(0, plan.process_group) != 0) fail_in_child(plan, errno);
  // Should the tool die, even by SIGKILL, the child hears of it instead of running on unseen.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail_in_child(plan, errno);
  if (::getppid() != plan.parent) ::_exit(127);  // the tool died before the line above
  // With every signal blocked, SIGTTOU cannot stop this background group taking the terminal.
  if (plan.terminal_fd >= 0) ::tcsetpgrp(plan.terminal_fd, ::getpid());

  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(plan.default_signals, sig) == 1) {
      struct sigaction action = {};
      action.sa_handler = SIG_DFL;
      sigemptyset(&action.sa_mask);
      ::sigaction(sig, &action, nullptr);
    }
  }
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) fail_in_child(plan, errno);
  if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(plan.stdout_fd, STDOUT_FILENO) < 0 ||
      ::dup2(plan.stderr_fd, STDERR_FILENO) < 0) {
    fail_in_child(plan, errno);
  }
  close_the_rest_at_exec(plan);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.path, plan.argv, environ);
  fail_in_child(plan, errno);
}

/// Reads the child's report: 0 once it has exec'ed (the pipe closed at exec), else its errno.
int read_exec_report(int fd) {
  int err = 0;
  ssize_t got;
  do {
    got = ::read(fd, &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof err) ? err : 0;
}

int highest_fd_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65535;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) - 1;
}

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

std::string exec_error(const ChildLaunch& launch, int err) {
  return "fork/exec " + launch.path + ": " + platform::text::errno_text(err);
}

int exec_report(int fd) {
  return read_exec_report(fd);
}

bool start_child(const ChildLaunch& launch, StartedChild* started, std::string* err) {
  std::vector<char*> argv;
  argv.reserve(launch.args.size() + 2);
  argv.push_back(const_cast<char*>(launch.argv0.c_str()));
  for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The child reports a failure before exec through this pipe; exec closes it.
  int report[2] = {-1, -1};
  int e = ::pipe2(report, O_CLOEXEC) == 0 ? 0 : errno;
  platform::UniqueFd report_read(report[0]);
  platform::UniqueFd report_write(report[1]);
  if (e == 0) e = move_above_standard(&report_write);
  if (e == 0) {
    ChildPlan plan{launch.path.c_str(),    argv.data(),        launch.stdout_fd,
                   launch.stderr_fd,       report_write.get(), launch.terminal_fd,
                   launch.process_group,   ::getpid(),         highest_fd_limit(),
                   &launch.default_signals};
    // No handler of the tool's may run in the child before it has reset them.
    sigset_t all, old;
    sigfillset(&all);
    e = pthread_sigmask(SIG_SETMASK, &all, &old);
    if (e == 0) {
      pid_t child = ::fork();
      if (child == 0) become_child(plan);
      e = child < 0 ? errno : 0;
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      if (child > 0) {
        started->pid = child;
        started->report = std::move(report_read);
      }
    }
  }
  if (e != 0) {
    *err = exec_error(launch, e);
    return false;
  }
  return true;
}

bool spawn_child(const ChildLaunch& launch, pid_t* pid, std::string* err) {
  StartedChild started;
  if (!start_child(launch, &started, err)) return false;
  if (int e = exec_report(started.report.get()); e != 0) {
    while (::waitpid(started.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    *err = exec_error(launch, e);
    return false;
  }
  *pid = started.pid;
  return true;
}

}  // namespace platform::process
