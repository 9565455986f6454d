// Relay throughput of run_command against `cat`: a child writes 100-byte lines spread over its
// standard output and standard error; once its output goes through run_command into /dev/null, once
// through `cat` into /dev/null; then the same with the tool's standard output on a pipe to a
// `cat`, against two cats in a row. Prints the throughputs, their ratios and the tool's peak
// memory.
//
//   relay_bench [BYTES [ROUNDS]]   (default 1 GiB, 3 rounds; KAVREL_BENCH_BYTES also sets BYTES)
//   relay_bench --write BYTES      the child: writes BYTES of lines, alternating the two streams

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_runner/run_command.h"
#include "platform/fs.h"

extern char** environ;

namespace {

constexpr std::size_t kLineLength = 100;
constexpr std::size_t kLinesPerBlock = 640;

int write_lines(unsigned long long bytes) {
  std::string block;
  for (std::size_t i = 0; i < kLinesPerBlock; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(kLineLength - 1, 'x');
    block += line;
    block += '\n';
  }
  for (int stream = STDOUT_FILENO; bytes > 0;
       stream = stream == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO) {
    std::size_t now = static_cast<std::size_t>(std::min<unsigned long long>(bytes, block.size()));
    if (platform::fs::write_all(stream, std::string_view(block).substr(0, now)) != 0) return 1;
    bytes -= now;
  }
  return 0;
}

std::string own_path() {
  std::vector<char> path(4096);
  ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (got <= 0) return "";
  return std::string(path.data(), static_cast<std::size_t>(got));
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The child's output relayed by run_command, with the tool's standard output on /dev/null, or on a
/// pipe to a `cat` into /dev/null when `into_pipe` (where output can wait for its reader).
double through_exec(const std::string& self, const std::string& bytes, bool into_pipe) {
  int out_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t reader = -1;
  if (into_pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    std::vector<char*> argv = {const_cast<char*>("cat"), nullptr};
    if (::posix_spawn(&reader, "/bin/cat", &actions, nullptr, argv.data(), environ) != 0) return 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    ::close(out_fd);
    out_fd = fds[1];
  }
  int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(out_fd, STDOUT_FILENO);
  auto start = Clock::now();
  bool ok = command_runner::run_command(self, {"--write", bytes});
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(out_fd);
  int status;
  while (reader > 0 && ::waitpid(reader, &status, 0) < 0 && errno == EINTR) {
  }
  double took = seconds_since(start);
  if (!ok) std::fprintf(stderr, "relay_bench: run_command failed\n");
  return took;
}

/// The same child with both streams piped through one cat into /dev/null.
constexpr const char* kOneCat = "\"$0\" --write \"$1\" 2>&1 | cat > /dev/null";
/// The same child with both streams piped through two cats in turn into /dev/null: the pipe
/// between them is what run_command writes into when its output is a pipe.
constexpr const char* kTwoCats = "\"$0\" --write \"$1\" 2>&1 | cat | cat > /dev/null";
/// The same child with each stream piped through a cat of its own into /dev/null: two pipes
/// drained at once, as run_command drains them.
constexpr const char* kCatPerStream =
    "{ \"$0\" --write \"$1\" 2>&1 1>&3 3>&- | cat > /dev/null; } 3>&1 | cat > /dev/null";

double through_shell(const char* pipeline, const std::string& self, const std::string& bytes) {
  std::string script = pipeline;
  std::vector<char*> argv = {
      const_cast<char*>("sh"),         const_cast<char*>("-c"),          script.data(),
      const_cast<char*>(self.c_str()), const_cast<char*>(bytes.c_str()), nullptr};
  auto start = Clock::now();
  pid_t pid;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "relay_bench: cannot start /bin/sh\n");
    return 0;
  }
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
    return write_lines(std::strtoull(argv[2], nullptr, 10));

  unsigned long long bytes = 1ULL << 30;
  if (const char* env = std::getenv("KAVREL_BENCH_BYTES")) bytes = std::strtoull(env, nullptr, 10);
  if (argc >= 2) bytes = std::strtoull(argv[1], nullptr, 10);
  int rounds = argc >= 3 ? std::atoi(argv[2]) : 3;
  std::string self = own_path();
  std::string size = std::to_string(bytes);

  double best_exec = 1e300, best_cat = 1e300, best_cats = 1e300;
  double best_exec_pipe = 1e300, best_two_cats = 1e300;
  for (int round = 0; round < rounds; ++round) {
    best_exec = std::min(best_exec, through_exec(self, size, false));
    best_cat = std::min(best_cat, through_shell(kOneCat, self, size));
    best_cats = std::min(best_cats, through_shell(kCatPerStream, self, size));
    best_exec_pipe = std::min(best_exec_pipe, through_exec(self, size, true));
    best_two_cats = std::min(best_two_cats, through_shell(kTwoCats, self, size));
  }
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);

  double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("bytes             %llu (%d rounds, best of each)\n", bytes, rounds);
  std::printf("run_command           %.3f s  %.0f MiB/s\n", best_exec, mib / best_exec);
  std::printf("cat               %.3f s  %.0f MiB/s\n", best_cat, mib / best_cat);
  std::printf("cat per stream    %.3f s  %.0f MiB/s\n", best_cats, mib / best_cats);
  std::printf("ratio             %.2f (goal >= 0.80)\n", best_cat / best_exec);
  std::printf("ratio per stream  %.2f\n", best_cats / best_exec);
  std::printf("run_command | cat     %.3f s  %.0f MiB/s\n", best_exec_pipe, mib / best_exec_pipe);
  std::printf("cat | cat         %.3f s  %.0f MiB/s\n", best_two_cats, mib / best_two_cats);
  std::printf("ratio into a pipe %.2f\n", best_two_cats / best_exec_pipe);
  std::printf("peak RSS          %.1f MiB (goal < 16 MiB)\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
