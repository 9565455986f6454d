// Starting a child: the process layer's spawn (run_captured of /bin/true, whole runs) against
// posix_spawn and fork with exec of the same program, in a process that holds HEAP_MIB of touched
// memory, as a tool with a large heap would (it is linked with every library the tool loads): fork
// copies the page tables of all of it, a spawn that shares the address space until the exec copies
// none. Prints the mean time of a whole run (start, exec, exit, wait) for each, interleaved.
//
//   spawn_bench [RUNS [HEAP_MIB]]   (default 300 runs, 256 MiB)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/captured_run.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void wait_for(pid_t pid) {
  int status;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool through_process_layer() {
  auto run =
      platform::process::run_captured("/bin/true", "true", {}, 1024, std::chrono::seconds(10));
  return run.started;
}

bool through_posix_spawn() {
  char* argv[] = {const_cast<char*>("true"), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) return false;
  wait_for(pid);
  return true;
}

bool through_fork() {
  pid_t pid = ::fork();
  if (pid == 0) {
    char* argv[] = {const_cast<char*>("true"), nullptr};
    ::execve("/bin/true", argv, environ);
    ::_exit(127);
  }
  wait_for(pid);
  return pid > 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc >= 2 ? std::atoi(argv[1]) : 300;
  const std::size_t heap_mib = argc >= 3 ? std::strtoull(argv[2], nullptr, 10) : 256;
  const std::size_t heap = heap_mib << 20;
  std::unique_ptr<char[]> held(new char[heap + 1]);
  std::memset(held.get(), 1, heap + 1);
  // Read back, so that the stores are not left out.
  volatile char last = held[heap];
  (void)last;

  struct Way {
    const char* name;
    bool (*run)();
    double total = 0;
  };
  std::vector<Way> ways = {{"process layer (run_captured)", through_process_layer},
                           {"posix_spawn", through_posix_spawn},
                           {"fork and exec", through_fork}};
  for (int i = 0; i < runs; ++i) {
    for (Way& way : ways) {
      const auto began = Clock::now();
      if (!way.run()) {
        std::fprintf(stderr, "spawn_bench: %s failed\n", way.name);
        return 1;
      }
      way.total += std::chrono::duration<double>(Clock::now() - began).count();
    }
  }
  std::printf("%d runs of /bin/true each, interleaved, with %zu MiB of touched heap\n", runs,
              heap_mib);
  std::printf("%-32s %12s\n", "way", "mean ms");
  for (const Way& way : ways) {
    std::printf("%-32s %12.3f\n", way.name, way.total / runs * 1000);
  }
  return 0;
}
