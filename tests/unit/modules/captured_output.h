#pragma once
// The tool's log lines and standard output, each into a file of the test's own while it lives.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/log.h"
#include "temp_dir.h"

namespace modules_test {

class CapturedOutput {
 public:
  explicit CapturedOutput(const test_support::TempDir& dir)
      : log_path_(dir.file("log")), out_path_(dir.file("stdout")) {
    log_fd_ = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // What the test binary has buffered for its own standard output goes out before the
    // descriptor is swapped, so that it never lands in the captured file.
    std::fflush(stdout);
    saved_stdout_ = ::dup(STDOUT_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
    platform::log::set_output_fd_for_tests(log_fd_);
    platform::log::set_clock_for_tests([] { return std::tm{}; });
  }
  ~CapturedOutput() {
    platform::log::set_output_fd_for_tests(2);
    std::fflush(stdout);
    ::dup2(saved_stdout_, STDOUT_FILENO);
    ::close(saved_stdout_);
    ::close(log_fd_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  /// The log so far, each line without its time prefix.
  std::string log() const {
    std::string text = test_support::read_file(log_path_), lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      const std::size_t blank = line.find(' ', line.find(' ') + 1);
      lines += (blank == std::string::npos ? line : line.substr(blank + 1)) + "\n";
      start = end + 1;
    }
    return lines;
  }
  std::string out() const { return test_support::read_file(out_path_); }

 private:
  std::string log_path_, out_path_;
  int log_fd_ = -1;
  int saved_stdout_ = -1;
};

}  // namespace modules_test
