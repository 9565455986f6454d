#include "aws_access/renewal_timing.h"

#include <algorithm>

namespace aws_access {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

TimePoint renewal_time(TimePoint obtained, TimePoint end) {
  const auto life = std::max(end - obtained, TimePoint::duration::zero());
  const TimePoint::duration lead = std::min<TimePoint::duration>(life / 3, 20min);
  return end - lead;
}

TimePoint served_expiration(TimePoint obtained, TimePoint end) {
  const auto life = std::max(end - obtained, TimePoint::duration::zero());
  return end - std::min<TimePoint::duration>(life / 10, 5min);
}

milliseconds retry_delay(std::chrono::system_clock::duration life, int failures) {
  const auto life_ms = std::chrono::duration_cast<milliseconds>(life);
  const milliseconds base = std::clamp<milliseconds>(life_ms / 30, 1s, 10s);
  const milliseconds cap = std::clamp<milliseconds>(life_ms / 6, base, 2min);
  milliseconds delay = base;
  for (int i = 1; i < failures && delay < cap; ++i) delay *= 2;
  return std::min(delay, cap);
}

}  // namespace aws_access
