#pragma once
// Cutting a child's output into the lines that the relay writes.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::process {

/// Splits relayed output into lines: "\n" ends a line, one "\r" right before it is dropped, and
/// each finished line is appended to the output with "\n". Holds the unfinished tail between reads,
/// up to `max_line` bytes: a longer line is cut there, and what it has so far goes out; the rest
/// of that line then goes out as it comes, with no copy held, so memory stays bounded whatever the
/// input. A "\r" at the end of what went out waits for the next byte, so the "\r\n" rule holds
/// across a cut.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line = std::string::npos) : max_line_(max_line) {}

  /// Appends every line that `chunk` completes to *out (each ended by "\n").
  void feed(std::string_view chunk, std::string* out);
  /// At end of stream: appends the unterminated final line, if any, with "\n" added.
  void finish(std::string* out);

 private:
  /// Adds `more` to the unfinished line.
  void hold(std::string_view more);
  void cut_if_too_long(std::string* out);
  /// Passes `chunk` on as the rest of a cut line, up to and with its line end if it has one;
  /// returns what is left after that line end.
  std::string_view stream_cut_line(std::string_view chunk, std::string* out);

  std::size_t max_line_;
  std::string pending_;  ///< the unfinished line; once cut, at most a "\r" that waits
  bool cut_ = false;     ///< the unfinished line has been cut: its rest streams
};

}  // namespace platform::process
