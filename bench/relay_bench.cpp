// The line relay of run_command against plain readers, side by side in one run: a child writes
// lines of one length (short, 16 KiB, or beyond the relay's 1 MiB line limit) on one stream, or
// alternating between its standard output and standard error; each is read once by run_command
// (in a process of its own, whose peak RSS is taken), once by `cat` (one per stream) and once by a
// splice reader that moves the pipes' pages to the output without a copy. The output goes to
// /dev/null. Prints the best time of ROUNDS of each, interleaved, with the throughput, the
// relay's time over cat's and the relay's peak RSS.
//
//   relay_bench [BYTES [ROUNDS]]       (default 512 MiB, 3 rounds; KAVREL_BENCH_BYTES sets BYTES;
//                                       KAVREL_BENCH_BASELINE names another build's relay_bench,
//                                       whose relay is measured beside this one as "relay-b")
//   relay_bench --write BYTES LINE STREAMS   the child: BYTES of LINE-byte lines on 1 or 2 streams
//   relay_bench --relay BYTES LINE STREAMS   one relayed run; its peak RSS in KiB on stderr
//   relay_bench --splice                     splices fd 0 and, when open, fd 3 into fd 1

#include <fcntl.h>
#include <poll.h>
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

#include "command_runner/run_command.h"
#include "platform/fs.h"

extern char** environ;

namespace {

/// What the child writes at a time, the same for every line length, so that its own cost is too.
constexpr std::size_t kBlock = 4 * 1024 * 1024;

/// BYTES of lines of `line` bytes each ("\n" included), a block of kBlock bytes at a time; with
/// two streams, each block goes to the other stream than the one before.
int write_lines(unsigned long long bytes, std::size_t line, int streams) {
  std::string block;
  const std::size_t lines = std::max<std::size_t>(1, kBlock / line);
  for (std::size_t i = 0; i < lines; ++i) {
    block.append(line - 1, static_cast<char>('a' + i % 26));
    block += '\n';
  }
  for (int stream = STDOUT_FILENO; bytes > 0;
       stream = streams == 2 && stream == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO) {
    std::size_t now = static_cast<std::size_t>(std::min<unsigned long long>(bytes, block.size()));
    if (platform::fs::write_all(stream, std::string_view(block).substr(0, now)) != 0) return 1;
    bytes -= now;
  }
  return 0;
}

/// Moves what comes on fd 0 and fd 3 (if open) to fd 1 with splice until both have ended.
int splice_reader() {
  std::vector<pollfd> fds = {{STDIN_FILENO, POLLIN, 0}};
  if (::fcntl(3, F_GETFD) >= 0) fds.push_back({3, POLLIN, 0});
  std::size_t open = fds.size();
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return 1;
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      ssize_t moved = ::splice(fd.fd, nullptr, STDOUT_FILENO, nullptr, 1 << 20, SPLICE_F_MOVE);
      if (moved < 0 && errno == EINTR) continue;
      if (moved <= 0) {
        fd.fd = -1;
        --open;
      }
    }
  }
  return 0;
}

std::string own_path() {
  std::vector<char> path(4096);
  ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (got <= 0) return "";
  return std::string(path.data(), static_cast<std::size_t>(got));
}

int relay_once(const std::string& self, char** args) {
  bool ok = command_runner::run_command(self, {"--write", args[0], args[1], args[2]});
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "%ld\n", usage.ru_maxrss);
  return ok ? 0 : 1;
}

using Clock = std::chrono::steady_clock;

/// Starts `argv` with the descriptors `moves` (from, to) in place; the rest are close-on-exec.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& moves) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (auto [from, to] : moves) posix_spawn_file_actions_adddup2(&actions, from, to);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void wait_for(pid_t pid) {
  int status;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
  }
  void close_both() {
    ::close(read);
    ::close(write);
  }
};

enum class Reader { kRelay, kBaseline, kCat, kSplice };

struct Case {
  std::size_t line;
  int streams;
  Reader reader;
  bool into_pipe;
  double best = 1e300;
  long peak_kib = 0;
};

/// One run of `c` over `bytes`; returns its wall time.
double run_case(const std::string& self, const std::string& baseline, unsigned long long bytes,
                Case& c) {
  const std::string size = std::to_string(bytes), line = std::to_string(c.line),
                    streams = std::to_string(c.streams);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto began = Clock::now();
  // Into a pipe: a last cat reads what the readers write, so that their output can wait.
  Pipe last;
  pid_t last_cat = -1;
  int out_fd = null_fd;
  if (c.into_pipe) {
    last_cat = start({"cat"}, {{last.read, STDIN_FILENO}, {null_fd, STDOUT_FILENO}});
    out_fd = last.write;
  }
  if (c.reader == Reader::kRelay || c.reader == Reader::kBaseline) {
    Pipe report;
    pid_t relay =
        start({c.reader == Reader::kRelay ? self : baseline, "--relay", size, line, streams},
              {{out_fd, STDOUT_FILENO}, {report.write, STDERR_FILENO}});
    ::close(report.write);
    // run_command's log line comes first; the peak is the last line.
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(report.read, buffer, sizeof buffer)) != 0;) {
      if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
      if (got < 0 && errno != EINTR) break;
    }
    wait_for(relay);
    ::close(report.read);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t line_start = text.rfind('\n');
    const long peak =
        std::atol(text.c_str() + (line_start == std::string::npos ? 0 : line_start + 1));
    c.peak_kib = std::max(c.peak_kib, peak);
  } else {
    Pipe out, err;
    const int err_write = c.streams == 2 ? err.write : out.write;
    pid_t writer = start({self, "--write", size, line, streams},
                         {{out.write, STDOUT_FILENO}, {err_write, STDERR_FILENO}});
    std::vector<pid_t> readers;
    if (c.reader == Reader::kSplice) {
      std::vector<std::pair<int, int>> moves = {{out.read, STDIN_FILENO}, {out_fd, STDOUT_FILENO}};
      if (c.streams == 2) moves.emplace_back(err.read, 3);
      readers.push_back(start({self, "--splice"}, moves));
    } else {
      readers.push_back(start({"cat"}, {{out.read, STDIN_FILENO}, {out_fd, STDOUT_FILENO}}));
      if (c.streams == 2) {
        readers.push_back(start({"cat"}, {{err.read, STDIN_FILENO}, {out_fd, STDOUT_FILENO}}));
      }
    }
    out.close_both();
    err.close_both();
    wait_for(writer);
    for (pid_t reader : readers) wait_for(reader);
  }
  last.close_both();
  wait_for(last_cat);
  ::close(null_fd);
  return std::chrono::duration<double>(Clock::now() - began).count();
}

const char* reader_name(Reader reader) {
  switch (reader) {
    case Reader::kRelay:
      return "relay";
    case Reader::kBaseline:
      return "relay-b";
    case Reader::kCat:
      return "cat";
    case Reader::kSplice:
      return "splice";
  }
  return "";
}

std::string line_name(std::size_t line) {
  if (line >= 1024 * 1024) return std::to_string(line / (1024 * 1024)) + " MiB";
  if (line >= 1024) return std::to_string(line / 1024) + " KiB";
  return std::to_string(line) + " B";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = own_path();
  if (argc == 5 && std::strcmp(argv[1], "--write") == 0) {
    return write_lines(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10),
                       std::atoi(argv[4]));
  }
  if (argc == 5 && std::strcmp(argv[1], "--relay") == 0) return relay_once(self, argv + 2);
  if (argc == 2 && std::strcmp(argv[1], "--splice") == 0) return splice_reader();

  unsigned long long bytes = 512ULL << 20;
  if (const char* env = std::getenv("KAVREL_BENCH_BYTES")) bytes = std::strtoull(env, nullptr, 10);
  if (argc >= 2) bytes = std::strtoull(argv[1], nullptr, 10);
  const int rounds = argc >= 3 ? std::atoi(argv[2]) : 3;
  // Another build's relay_bench, whose relay runs beside this one's as "relay-b".
  const char* baseline = std::getenv("KAVREL_BENCH_BASELINE");
  std::vector<Reader> readers = {Reader::kRelay, Reader::kCat, Reader::kSplice};
  if (baseline != nullptr && *baseline != '\0')
    readers.insert(readers.begin() + 1, Reader::kBaseline);

  std::vector<Case> cases;
  for (std::size_t line : {std::size_t{100}, std::size_t{16 * 1024}, std::size_t{4 << 20}}) {
    for (bool into_pipe : {false, true}) {
      for (int streams : {1, 2}) {
        for (Reader reader : readers) {
          cases.push_back(Case{line, streams, reader, into_pipe});
        }
      }
    }
  }
  for (int round = 0; round < rounds; ++round) {
    for (Case& c : cases)
      c.best = std::min(c.best, run_case(self, baseline ? baseline : "", bytes, c));
  }

  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("%llu MiB a case, best of %d rounds, interleaved\n", bytes >> 20, rounds);
  std::printf("%-8s %-10s %-8s %-7s %9s %9s %9s %12s\n", "line", "into", "streams", "reader", "s",
              "MiB/s", "x cat", "peak RSS");
  for (const Case& c : cases) {
    const Case& cat = *std::find_if(cases.begin(), cases.end(), [&](const Case& other) {
      return other.line == c.line && other.streams == c.streams && other.into_pipe == c.into_pipe &&
             other.reader == Reader::kCat;
    });
    char peak[32] = "";
    if (c.reader == Reader::kRelay || c.reader == Reader::kBaseline) {
      std::snprintf(peak, sizeof peak, "%.1f MiB", static_cast<double>(c.peak_kib) / 1024.0);
    }
    std::printf("%-8s %-10s %-8d %-7s %9.3f %9.0f %9.2f %12s\n", line_name(c.line).c_str(),
                c.into_pipe ? "pipe|cat" : "/dev/null", c.streams, reader_name(c.reader), c.best,
                mib / c.best, c.best / cat.best, peak);
  }
  return 0;
}
