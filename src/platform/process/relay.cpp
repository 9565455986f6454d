// The relay loop: one thread; both pipes, the tool's standard output, the signals and the child's
// end watched with one ppoll.

#include "platform/process/relay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <memory>
#include <new>

#include "platform/process/exit_status.h"
#include "platform/process/line_splitter.h"
#include "platform/text.h"

namespace platform::process {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
constexpr std::size_t kDefaultPipeCapacity = 1024 * 1024;
/// The longest line of one stream kept whole; longer ones go out in pieces of this size.
constexpr std::size_t kMaxLine = 1024 * 1024;
/// A buffer larger than this is let go of once it is empty: the buffer of a cut line passes
/// through on its way out, and is not kept for the short lines that follow.
constexpr std::size_t kKeptBuffer = 4 * kReadSize;
/// How long output may make no progress once the run was interrupted and the child has ended.
constexpr timespec kInterruptedOutputWait = {2, 0};
/// How much output may wait for a reader once the run was interrupted: the pipes are read on
/// meanwhile, so that the child can finish its shutdown; what does not fit is dropped.
constexpr std::size_t kHeldAfterInterrupt = 4 * 1024 * 1024;

void release_if_large(std::string& buffer) {
  if (buffer.empty() && buffer.capacity() > kKeptBuffer) std::string().swap(buffer);
}

/// The tool's standard output. Where a write could wait (a pipe, a terminal, a socket) it is made
/// non-blocking for the run, so that the loop keeps watching signals and the child while a reader
/// lags; what could not be written yet waits here for POLLOUT. After the first failed write it
/// discards.
class OutputSink {
 public:
  OutputSink() {
    struct stat st;
    bool may_wait =
        ::fstat(STDOUT_FILENO, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (may_wait && flags >= 0 && (flags & O_NONBLOCK) == 0 &&
        ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0) {
      restore_flags_ = flags;
    }
  }
  ~OutputSink() {
    if (restore_flags_ >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, restore_flags_);
  }
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  /// Writes *lines (whole lines of one stream) as far as they go now and empties *lines; the
  /// rest waits. The pipes are read only while nothing waits, or once holding() after an
  /// interrupt, up to kHeldAfterInterrupt; only a stream's last line can otherwise come on top of
  /// waiting output, and goes after it.
  void add(std::string* lines) {
    if (error_ == 0 && !given_up_ && waiting() && holding_) {
      hold(lines);
    } else if (error_ == 0 && !given_up_ && waiting()) {
      waiting_.append(*lines);
    } else if (error_ == 0 && !given_up_) {
      std::size_t put = write_now(*lines);
      if (put < lines->size()) {
        // The rest waits in the buffer it is in, with no copy; *lines takes the empty one.
        waiting_.swap(*lines);
        written_ = put;
      }
    }
    lines->clear();
  }

  /// Writes what is waiting, as far as it goes now.
  void flush() {
    written_ += write_now(std::string_view(waiting_).substr(written_));
    if (written_ >= waiting_.size()) {
      waiting_.clear();
      written_ = 0;
      release_if_large(waiting_);
    }
  }

  /// Gives up what is waiting (nobody will read it).
  void drop() {
    waiting_.clear();
    waiting_.shrink_to_fit();
    written_ = 0;
  }

  /// Takes nothing more: the reader has stopped and the run is ending.
  void give_up() {
    if (holding_ && error_ == 0) dropped_ += waiting_.size() - written_;
    given_up_ = true;
    drop();
  }

  /// From now on (the run was interrupted) the pipes are read while output waits, into at most
  /// kHeldAfterInterrupt.
  void hold_after_interrupt() { holding_ = true; }
  bool holding() const { return holding_; }
  /// How much output was dropped while holding: beyond the limit, or left when giving up.
  std::size_t dropped() const { return dropped_; }

  /// Output waits for POLLOUT; the pipes are not read meanwhile, which bounds what is held.
  bool waiting() const { return !waiting_.empty(); }
  int error() const { return error_; }

 private:
  /// Returns how much of `data` was written; on a failure records it and takes the rest as gone.
  std::size_t write_now(std::string_view data) {
    std::size_t done = 0;
    while (done < data.size() && error_ == 0) {
      ssize_t put = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return done;
      } else {
        error_ = put < 0 ? errno : EIO;
        return data.size();
      }
    }
    return data.size();
  }

  /// Adds whole lines behind waiting output, or drops them when they do not fit.
  void hold(std::string* lines) {
    if (waiting_.size() - written_ + lines->size() > kHeldAfterInterrupt) {
      dropped_ += lines->size();
      return;
    }
    // What has gone out is let go of, so that a reader that takes a little at a time does not
    // let the buffer grow.
    if (written_ >= kHeldAfterInterrupt / 4) {
      waiting_.erase(0, written_);
      written_ = 0;
    }
    waiting_.append(*lines);
  }

  std::string waiting_;
  std::size_t written_ = 0;  ///< how much of waiting_ has gone out
  std::size_t dropped_ = 0;
  int restore_flags_ = -1;
  int error_ = 0;
  bool given_up_ = false;
  bool holding_ = false;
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

  explicit StreamRelay(platform::UniqueFd fd) : fd_(std::move(fd)), splitter_(kMaxLine) {}

  bool open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

  /// Reads what is there, up to one buffer, and relays the lines it completes. At the end of the
  /// stream (or on a read error) relays the final line and closes.
  Read read_once(Scratch& scratch, OutputSink& sink) {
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
    sink.add(&scratch.lines);
    release_if_large(scratch.lines);
    return Read::kData;
  }

  /// After the child ended: at most what the pipe can hold is still taken, and only while it is
  /// there without waiting; a descendant's later writes are not relayed.
  void start_draining() {
    int capacity = open() ? ::fcntl(fd_.get(), F_GETPIPE_SZ) : -1;
    drain_left_ = capacity > 0 ? static_cast<std::size_t>(capacity) : kDefaultPipeCapacity;
  }

  /// One step of the drain: a read, or the close once the pipe is empty or the budget spent.
  void drain_once(Scratch& scratch, OutputSink& sink) {
    if (!open()) return;
    if (read_once(scratch, sink) != Read::kData || drain_left_ <= kReadSize) {
      if (open()) close(scratch, sink);
      return;
    }
    drain_left_ -= kReadSize;
  }

  /// Closes the pipe without relaying anything more from it.
  void abandon() { fd_.reset(); }

 private:
  void close(Scratch& scratch, OutputSink& sink) {
    splitter_.finish(&scratch.lines);
    sink.add(&scratch.lines);
    fd_.reset();
  }

  platform::UniqueFd fd_;
  LineSplitter splitter_;
  std::size_t drain_left_ = 0;
};

/// Takes the news of child `pid` if there is any: how it ended, or that it stopped or went on.
/// Returns true once it has ended, with end->wait_error (empty for status 0) and end->status set.
bool reap_if_ended(pid_t pid, ChildEnd* end, ChildWatch* watch) {
  for (;;) {
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid, &status, WNOHANG | WUNTRACED | WCONTINUED);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    if (got != pid) {
      end->wait_error = "waitpid: " + platform::text::errno_text(errno);
      return true;
    }
    if (WIFSTOPPED(status)) {
      watch->child_stopped(WSTOPSIG(status));
    } else if (WIFCONTINUED(status)) {
      watch->child_continued();
    } else {
      end->status = status;
      end->wait_error = wait_status_error(status);
      return true;
    }
  }
}

/// What is left to do once something failed beyond repair: nothing more is relayed, and the
/// child is still waited for, its signals forwarded.
void wait_without_relay(pid_t pid, InterruptForwarding& signals, ChildWatch* watch, ChildEnd* end,
                        std::array<StreamRelay*, 2> streams, OutputSink& sink) {
  for (StreamRelay* stream : streams) stream->abandon();
  sink.drop();
  for (bool ended = reap_if_ended(pid, end, watch); !ended;) {
    signals.wait_for_signal();
    watch->after_wake(signals, signals.forward_to_group(pid));
    if (signals.take_child_event()) ended = reap_if_ended(pid, end, watch);
  }
}

}  // namespace

ChildEnd relay_until_exit(pid_t pid, platform::UniqueFd out, platform::UniqueFd err,
                          InterruptForwarding& signals, ChildWatch* watch) {
  Scratch scratch;
  OutputSink sink;
  StreamRelay output_relay(std::move(out));
  StreamRelay error_relay(std::move(err));
  const std::array<StreamRelay*, 2> streams = {&output_relay, &error_relay};

  ChildEnd end;
  bool ended = false;
  try {
    for (;;) {
      std::array<pollfd, 4> fds;
      std::array<StreamRelay*, 4> polled = {};
      nfds_t count = 0;
      nfds_t own_at = fds.size();
      if (signals.first_signal() != 0) sink.hold_after_interrupt();
      const bool reading = !sink.waiting() || sink.holding();
      // While the child runs, the pipes are read as data comes, unless output waits already
      // (before an interrupt).
      for (StreamRelay* stream : streams) {
        if (ended || !stream->open() || !reading) continue;
        fds[count] = pollfd{stream->fd(), POLLIN, 0};
        polled[count++] = stream;
      }
      if (!ended && watch->own_fd() >= 0) {
        own_at = count;
        fds[count++] = pollfd{watch->own_fd(), POLLIN, 0};
      }
      if (sink.waiting()) fds[count++] = pollfd{STDOUT_FILENO, POLLOUT, 0};
      const timespec* limit = nullptr;
      if (ended) {
        // The pipes are taken without waiting; only output that cannot go yet is waited for.
        for (StreamRelay* stream : streams) {
          while (stream->open() && (!sink.waiting() || sink.holding())) {
            stream->drain_once(scratch, sink);
          }
        }
        if (!sink.waiting() && !output_relay.open() && !error_relay.open()) break;
        if (!sink.waiting()) continue;
        count = 0;
        own_at = fds.size();
        fds[count++] = pollfd{STDOUT_FILENO, POLLOUT, 0};
        // Interrupted with the child gone: a reader that takes nothing more must not hold the run.
        if (signals.first_signal() != 0) limit = &kInterruptedOutputWait;
      }

      int ready = signals.poll(fds.data(), count, limit);
      if (ready == 0 && limit != nullptr) {
        sink.give_up();
        continue;
      }
      if (ready < 0 && errno != EINTR) {
        end.relay_error = "ppoll: " + platform::text::errno_text(errno);
        if (!ended) wait_without_relay(pid, signals, watch, &end, streams, sink);
        break;
      }
      watch->after_wake(signals, signals.forward_to_group(pid));
      for (nfds_t i = 0; ready > 0 && i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (polled[i] != nullptr) {
          // Once output waits, the other stream's lines wait in their pipe (before an interrupt).
          if (!sink.waiting() || sink.holding()) polled[i]->read_once(scratch, sink);
        } else if (i == own_at) {
          watch->own_fd_ready(signals);
        } else {
          sink.flush();
        }
      }
      if (!ended && signals.take_child_event() && reap_if_ended(pid, &end, watch)) {
        ended = true;
        for (StreamRelay* stream : streams) stream->start_draining();
      }
    }
  } catch (const std::bad_alloc&) {
    // Nothing here allocates once the buffers are given up; the caller hears of it once the
    // child has ended.
    end.out_of_memory = true;
    if (!ended) wait_without_relay(pid, signals, watch, &end, streams, sink);
  }
  end.write_errno = sink.error();
  end.dropped_after_interrupt = sink.dropped();
  return end;
}

}  // namespace platform::process
