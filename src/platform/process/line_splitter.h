#pragma once
// Cutting a child's output into the lines that the relay writes.

#include <string>
#include <string_view>

namespace platform::process {

/// Splits relayed output into lines: "\n" ends a line, one "\r" right before it is dropped, and
/// each finished line is appended to the output with "\n". Holds the unfinished tail between reads.
class LineSplitter {
 public:
  /// Appends every line that `chunk` completes to *out (each ended by "\n").
  void feed(std::string_view chunk, std::string* out);
  /// At end of stream: appends the unterminated final line, if any, with "\n" added.
  void finish(std::string* out);

 private:
  std::string pending_;
};

}  // namespace platform::process
