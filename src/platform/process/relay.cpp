// The relay loop: one thread, both pipes and the child's end watched with one ppoll.

#include "platform/process/relay.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "platform/fs.h"
#include "platform/process/exit_status.h"
#include "platform/process/line_splitter.h"
#include "platform/text.h"

namespace platform::process {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
constexpr std::size_t kDefaultPipeCapacity = 1024 * 1024;

/// The tool's standard output, written one batch of whole lines at a time. After the first failed
/// write it discards.
class LineSink {
 public:
  /// Writes *lines (if any) and empties it.
  void write(std::string* lines) {
    if (!lines->empty() && error_ == 0) error_ = platform::fs::write_all(STDOUT_FILENO, *lines);
    lines->clear();
  }
  int error() const { return error_; }

 private:
  int error_ = 0;
};

/// Scratch space shared by both streams: one read buffer and the lines it completed.
struct Scratch {
  std::unique_ptr<char[]> buffer{new char[kReadSize]};
  std::string lines;
};

/// One output stream of the child with its line splitter.
class StreamRelay {
 public:
  enum class Read { kData, kNothing, kEnd };

  explicit StreamRelay(platform::UniqueFd fd) : fd_(std::move(fd)) {}

  bool open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

  /// Reads what is there, up to one buffer, and relays the lines it completes. At the end of the
  /// stream (or on a read error) relays the final line and closes.
  Read read_once(Scratch& scratch, LineSink& sink) {
    ssize_t got;
    do {
      got = ::read(fd_.get(), scratch.buffer.get(), kReadSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::kNothing;
    if (got <= 0) {
      close(scratch, sink);
      return Read::kEnd;
    }
    splitter_.feed(std::string_view(scratch.buffer.get(), static_cast<std::size_t>(got)),
                   &scratch.lines);
    sink.write(&scratch.lines);
    return Read::kData;
  }

  /// After the child ended: relays what the pipe holds without waiting (at most what the child
  /// could have left in it), then the final line, and closes.
  void drain(Scratch& scratch, LineSink& sink) {
    if (!open()) return;
    int capacity = ::fcntl(fd_.get(), F_GETPIPE_SZ);
    std::size_t left = capacity > 0 ? static_cast<std::size_t>(capacity) : kDefaultPipeCapacity;
    while (open() && read_once(scratch, sink) == Read::kData) {
      if (left <= kReadSize) break;
      left -= kReadSize;
    }
    if (open()) close(scratch, sink);
  }

  /// Closes the pipe without relaying anything more from it.
  void abandon() { fd_.reset(); }

 private:
  void close(Scratch& scratch, LineSink& sink) {
    splitter_.finish(&scratch.lines);
    sink.write(&scratch.lines);
    fd_.reset();
  }

  platform::UniqueFd fd_;
  LineSplitter splitter_;
};

/// Reaps `pid` if it has ended. Returns true with *end_error set (empty for status 0) once it has.
bool reap_if_ended(pid_t pid, std::string* end_error) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  *end_error =
      got == pid ? wait_status_error(status) : "waitpid: " + platform::text::errno_text(errno);
  return true;
}

}  // namespace

ChildEnd relay_until_exit(pid_t pid, platform::UniqueFd out, platform::UniqueFd err,
                          InterruptForwarding& signals) {
  Scratch scratch;
  LineSink sink;
  StreamRelay scanner(std::move(out));
  StreamRelay errorScanner(std::move(err));
  const std::array<StreamRelay*, 2> streams = {&scanner, &errorScanner};

  ChildEnd end;
  for (bool ended = false; !ended;) {
    std::array<pollfd, 2> fds;
    std::array<StreamRelay*, 2> polled;
    nfds_t count = 0;
    for (StreamRelay* stream : streams) {
      if (!stream->open()) continue;
      fds[count] = pollfd{stream->fd(), POLLIN, 0};
      polled[count++] = stream;
    }
    int ready = end.relay_error.empty() ? signals.poll(fds.data(), count) : 0;
    if (ready < 0 && errno != EINTR) {
      // Without ppoll nothing can be relayed any more: the pipes go, so the child cannot block on
      // them, and the rest of the wait takes the signals one by one.
      end.relay_error = "ppoll: " + platform::text::errno_text(errno);
      for (StreamRelay* stream : streams) stream->abandon();
      ready = 0;
    } else if (!end.relay_error.empty()) {
      signals.wait_for_signal();
    }
    signals.forward_to_group(pid);
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents != 0) polled[i]->read_once(scratch, sink);
    }
    if (signals.take_child_event()) ended = reap_if_ended(pid, &end.wait_error);
  }
  for (StreamRelay* stream : streams) stream->drain(scratch, sink);
  end.write_errno = sink.error();
  return end;
}

}  // namespace platform::process
