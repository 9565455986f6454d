// Start-up time of commands side by side: runs each command RUNS times, one after the other in
// turn, with its output on /dev/null, and prints the median and mean wall time of each run and
// the command's peak RSS.
//
//   startup_bench RUNS COMMAND [ARGS...] [-- COMMAND [ARGS...]]...

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::vector<char*> argv;
  std::vector<double> times;
  long peak_kib = 0;
};

/// One run of `command`: its wall time, with its peak RSS taken into command->peak_kib.
double run_once(Command* command, int null_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, null_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, null_fd, STDERR_FILENO);
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (::posix_spawn(&pid, command->argv[0], &actions, nullptr, command->argv.data(), environ) !=
      0) {
    std::fprintf(stderr, "startup_bench: cannot start %s\n", command->argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage = {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  command->peak_kib = std::max(command->peak_kib, usage.ru_maxrss);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench RUNS COMMAND [ARGS...] [-- COMMAND [ARGS...]]...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<Command> commands(1);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
      continue;
    }
    commands.back().argv.push_back(argv[i]);
  }
  for (Command& command : commands) command.argv.push_back(nullptr);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (int run = 0; run < runs; ++run) {
    for (Command& command : commands) command.times.push_back(run_once(&command, null_fd));
  }
  std::printf("%-40s %10s %10s %10s\n", "command", "median ms", "mean ms", "peak RSS");
  for (Command& command : commands) {
    std::vector<double>& t = command.times;
    std::sort(t.begin(), t.end());
    double mean = 0;
    for (double one : t) mean += one;
    mean /= static_cast<double>(t.size());
    std::string name = command.argv[0];
    name = name.substr(name.rfind('/') + 1);
    for (std::size_t i = 1; command.argv[i] != nullptr; ++i)
      name += std::string(" ") + command.argv[i];
    std::printf("%-40s %10.2f %10.2f %6.1f MiB\n", name.c_str(), t[t.size() / 2] * 1000,
                mean * 1000, static_cast<double>(command.peak_kib) / 1024.0);
  }
  return 0;
}
