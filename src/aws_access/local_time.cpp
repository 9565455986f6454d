#include "aws_access/local_time.h"

#include <ctime>

namespace aws_access {

std::string local_time(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &tm);
  return std::string(text, n);
}

}  // namespace aws_access
