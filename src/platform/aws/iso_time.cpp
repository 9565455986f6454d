#include "platform/aws/iso_time.h"

#include <algorithm>
#include <ctime>

namespace platform::aws {
namespace {

/// Reads exactly `count` digits at *pos into *out.
bool take_digits(std::string_view s, std::size_t* pos, int count, int* out) {
  // Needs *pos at or below s.size(): the subtraction is unsigned and would wrap otherwise.
  if (s.size() - *pos < static_cast<std::size_t>(count)) return false;
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const char c = s[*pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *pos += count;
  *out = v;
  return true;
}

bool take_char(std::string_view s, std::size_t* pos, char c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

/// The zone at the end: its offset east of UTC in seconds.
bool zone_offset(std::string_view zone, long* seconds) {
  if (zone == "Z" || zone == "UTC" || zone == "+00:00") {
    *seconds = 0;
    return true;
  }
  // Length tells the two forms apart: "+0530" has five characters, "+05:30" has six.
  if (zone.size() != 5 && zone.size() != 6) return false;
  const int sign = zone[0] == '+' ? 1 : zone[0] == '-' ? -1 : 0;
  if (sign == 0) return false;
  std::size_t pos = 1;
  int hours, minutes;
  if (!take_digits(zone, &pos, 2, &hours)) return false;
  if (zone.size() == 6 && !take_char(zone, &pos, ':')) return false;
  if (!take_digits(zone, &pos, 2, &minutes) || pos != zone.size()) return false;
  if (hours > 23 || minutes > 59) return false;
  *seconds = sign * (hours * 3600L + minutes * 60L);
  return true;
}

}  // namespace

std::chrono::system_clock::time_point time_from_epoch_seconds(long long seconds) {
  constexpr long long kLatest = 7258118400;  // 2200-01-01T00:00:00Z
  return std::chrono::system_clock::time_point(
      std::chrono::seconds(std::clamp(seconds, -kLatest, kLatest)));
}

std::optional<std::chrono::system_clock::time_point> parse_iso8601(std::string_view s) {
  std::size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!take_digits(s, &pos, 4, &year) || !take_char(s, &pos, '-') ||
      !take_digits(s, &pos, 2, &month) || !take_char(s, &pos, '-') ||
      !take_digits(s, &pos, 2, &day)) {
    return std::nullopt;
  }
  if (!take_char(s, &pos, 'T') && !take_char(s, &pos, ' ')) return std::nullopt;
  if (!take_digits(s, &pos, 2, &hour) || !take_char(s, &pos, ':') ||
      !take_digits(s, &pos, 2, &minute) || !take_char(s, &pos, ':') ||
      !take_digits(s, &pos, 2, &second)) {
    return std::nullopt;
  }
  if (take_char(s, &pos, '.')) {
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  long offset = 0;
  if (!zone_offset(s.substr(pos), &offset)) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Years 0000 to 9999 fit a 64-bit time_t; the time point is range-checked.
  const std::time_t t = ::timegm(&tm);
  return time_from_epoch_seconds(static_cast<long long>(t) - offset);
}

std::string format_iso8601(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

}  // namespace platform::aws
