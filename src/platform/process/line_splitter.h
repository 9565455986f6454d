#pragma once
// Cutting a child's output into the lines that the relay writes.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::process {

/// Splits relayed output into lines: "\n" ends a line, one "\r" right before it is dropped, and
/// each finished line is appended to the output with "\n". Holds the unfinished tail between reads,
/// up to `max_line` bytes: a longer line is passed on in pieces of that size (without a line end of
/// their own) as it comes, so memory stays bounded whatever the input. A "\r" is never the last
/// byte of a piece, so the "\r\n" rule holds across a cut.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line = std::string::npos) : max_line_(max_line) {}

  /// Appends every line that `chunk` completes to *out (each ended by "\n").
  void feed(std::string_view chunk, std::string* out);
  /// At end of stream: appends the unterminated final line, if any, with "\n" added.
  void finish(std::string* out);

 private:
  void pass_on_long_tail(std::string* out);

  std::size_t max_line_;
  std::string pending_;
};

}  // namespace platform::process
