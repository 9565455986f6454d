// Starting one child with clone(CLONE_VM | CLONE_VFORK) and exec: the child shares the tool's
// memory until its exec, so no page table is copied, and the tool waits (only the calling thread)
// until the exec or the child's failure. posix_spawn would share memory as well, but it cannot ask
// for a parent-death signal, so the child's standard streams, process group, terminal, signals and
// descriptors are set up here, between the clone and the exec.
//
// The child runs on a stack of its own and calls only async-signal-safe functions; it writes to
// no memory of the tool's but its own stack and the calling thread's errno (which the tool does
// not read after a successful clone), and tells a failure through the report pipe. It is built
// without AddressSanitizer's instrumentation: the sanitizer's stack bookkeeping would mark
// shadow memory of the shared address space that the tool never clears.

#include "platform/process/spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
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

/// Code that runs in the child, between the clone and the exec.
#define KAVREL_IN_CHILD __attribute__((no_sanitize("address")))

/// Everything the child needs, made before the clone: the child only reads it.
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
  char* const* envp;
};

[[noreturn]] KAVREL_IN_CHILD void fail_in_child(const ChildPlan& plan, int err) {
  ssize_t ignored = ::write(plan.report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

/// Every descriptor from 3 up is closed at exec: the child inherits nothing of the tool's but its
/// three standard streams.
KAVREL_IN_CHILD void close_the_rest_at_exec(const ChildPlan& plan) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd <= plan.highest_fd; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

/// The signals the caller names go back to their default action. So does every signal the tool
/// handles: a handler of the tool's, run in the child once its mask is cleared, would write to the
/// tool's memory (exec would reset it anyway).
KAVREL_IN_CHILD void reset_signals(const ChildPlan& plan) {
  struct sigaction to_default = {};
  to_default.sa_handler = SIG_DFL;
  sigemptyset(&to_default.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    bool reset = sigismember(plan.default_signals, sig) == 1;
    if (!reset) {
      struct sigaction now = {};
      reset = ::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_DFL &&
              now.sa_handler != SIG_IGN;
    }
    if (reset) ::sigaction(sig, &to_default, nullptr);
  }
}

[[noreturn]] KAVREL_IN_CHILD void become_child(const ChildPlan& plan) {
  if (::setpgid(0, plan.process_group) != 0) fail_in_child(plan, errno);
  // Should the tool die, even by SIGKILL, the child hears of it instead of running on unseen.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail_in_child(plan, errno);
  if (::getppid() != plan.parent) ::_exit(127);  // the tool died before the line above
  // With every signal blocked, SIGTTOU cannot stop this background group taking the terminal.
  if (plan.terminal_fd >= 0) ::tcsetpgrp(plan.terminal_fd, ::getpid());

  reset_signals(plan);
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
  ::execve(plan.path, plan.argv, plan.envp);
  fail_in_child(plan, errno);
}

KAVREL_IN_CHILD int child_main(void* plan) {
  become_child(*static_cast<const ChildPlan*>(plan));
}

/// The child's stack: mapped for each start (several threads may start children at once), with
/// an inaccessible lowest page, so that an overflow faults instead of writing below it.
class ChildStack {
 public:
  static constexpr std::size_t kSize = 256 * 1024;
  static constexpr std::size_t kGuard = 4096;

  ChildStack() {
    void* at = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return;
    if (::mprotect(at, kGuard, PROT_NONE) != 0) {
      ::munmap(at, kSize);
      return;
    }
    base_ = static_cast<char*>(at);
  }
  ~ChildStack() {
    if (base_ != nullptr) ::munmap(base_, kSize);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;

  /// The stack's top (it grows down), or nullptr when it could not be mapped.
  void* top() const { return base_ == nullptr ? nullptr : base_ + kSize; }

 private:
  char* base_ = nullptr;
};

/// Clones the child, which runs `plan` and execs; returns once it has exec'ed or ended. The pid,
/// or -1 with errno set.
pid_t clone_child(ChildPlan* plan) {
  ChildStack stack;
  if (stack.top() == nullptr) return -1;
  return ::clone(child_main, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, plan);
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

Result<OutputPipe> make_output_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe2: " + platform::text::errno_text(errno));
  OutputPipe pipe;
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  int e = move_above_standard(&pipe.read);
  if (e == 0) e = move_above_standard(&pipe.write);
  if (e == 0 && ::fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK) != 0) e = errno;
  if (e != 0) return fail("pipe2: " + platform::text::errno_text(e));
  return pipe;
}

std::string exec_error(const ChildLaunch& launch, int err) {
  return "fork/exec " + launch.path + ": " + platform::text::errno_text(err);
}

int exec_report(int fd) {
  return read_exec_report(fd);
}

Result<StartedChild> start_child(const ChildLaunch& launch) {
  StartedChild started;
  std::vector<char*> argv;
  argv.reserve(launch.args.size() + 2);
  argv.push_back(const_cast<char*>(launch.argv0.c_str()));
  for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (launch.environment != nullptr) {
    envp.reserve(launch.environment->size() + 1);
    for (const std::string& entry : *launch.environment) {
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
  }

  // The child reports a failure before exec through this pipe; exec closes it.
  int report[2] = {-1, -1};
  int e = ::pipe2(report, O_CLOEXEC) == 0 ? 0 : errno;
  platform::UniqueFd report_read(report[0]);
  platform::UniqueFd report_write(report[1]);
  if (e == 0) e = move_above_standard(&report_write);
  if (e == 0) {
    ChildPlan plan{launch.path.c_str(),
                   argv.data(),
                   launch.stdout_fd,
                   launch.stderr_fd,
                   report_write.get(),
                   launch.terminal_fd,
                   launch.process_group,
                   ::getpid(),
                   highest_fd_limit(),
                   &launch.default_signals,
                   launch.environment ? envp.data() : environ};
    // No handler of the tool's may run in the child before it has reset them.
    sigset_t all, old;
    sigfillset(&all);
    e = pthread_sigmask(SIG_SETMASK, &all, &old);
    if (e == 0) {
      pid_t child = clone_child(&plan);
      e = child < 0 ? errno : 0;
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      if (child > 0) {
        started.pid = child;
        started.report = std::move(report_read);
      }
    }
  }
  if (e != 0) return fail(exec_error(launch, e));
  return started;
}

Result<pid_t> spawn_child(const ChildLaunch& launch) {
  Result<StartedChild> started = start_child(launch);
  if (!started) return tl::unexpected(std::move(started.error()));
  if (int e = exec_report(started->report.get()); e != 0) {
    while (::waitpid(started->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(exec_error(launch, e));
  }
  return started->pid;
}

}  // namespace platform::process
