/*
 * Checks text against the timestamp forms with a cursor that the small readers share and advance.
 * Each reader consumes its part or reports failure, and is_timestamp chains them with
 * short-circuiting, so a later part is read only after the earlier ones matched. Trailing
 * characters make the whole text fail.
 */
#include "platform/yaml/timestamp.h"

namespace platform::yaml {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

/// Reads a number of `min` to `max` digits at s[*pos].
bool read_number(std::string_view s, std::size_t* pos, int min, int max, int* value) {
  // Stops after `max` digits and leaves the rest unread, so in "2024-123-1" the month reads as 12
  // and the '-' expected next meets '3'. With at most nine digits the value stays within
  // 999999999, which fits a 32-bit int.
  int count = 0;
  *value = 0;
  while (*pos < s.size() && count < max && is_digit(s[*pos])) {
    *value = *value * 10 + (s[*pos] - '0');
    ++*pos;
    ++count;
  }
  return count >= min;
}

bool read_char(std::string_view s, std::size_t* pos, char c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

// `month` must be 1 to 12, since it indexes the table; is_timestamp tests that first. 2000 is a
// leap year, 1900 is not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

/// "h:m:s" with an optional ".f".
bool read_time_of_day(std::string_view s, std::size_t* pos) {
  int hour, minute, second, fraction;
  if (!read_number(s, pos, 1, 2, &hour) || !read_char(s, pos, ':') ||
      !read_number(s, pos, 1, 2, &minute) || !read_char(s, pos, ':') ||
      !read_number(s, pos, 1, 2, &second)) {
    return false;
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  if (*pos < s.size() && s[*pos] == '.') {
    ++*pos;
    // A dot needs at least one digit after it, so "1:02:03." is refused.
    if (!read_number(s, pos, 1, 9, &fraction)) return false;
  }
  return true;
}

bool read_zone(std::string_view s, std::size_t* pos) {
  if (read_char(s, pos, 'Z')) return true;
  if (*pos >= s.size() || (s[*pos] != '+' && s[*pos] != '-')) return false;
  ++*pos;
  int hours, minutes;
  return read_number(s, pos, 2, 2, &hours) && read_char(s, pos, ':') &&
         read_number(s, pos, 2, 2, &minutes);
}

}  // namespace

bool is_timestamp(std::string_view s) {
  std::size_t pos = 0;
  int year, month, day;
  if (!read_number(s, &pos, 4, 4, &year) || (pos < s.size() && is_digit(s[pos]))) return false;
  if (!read_char(s, &pos, '-') || !read_number(s, &pos, 1, 2, &month) || !read_char(s, &pos, '-') ||
      !read_number(s, &pos, 1, 2, &day)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (pos == s.size()) return true;
  char separator = s[pos++];
  if (separator == 'T' || separator == 't') {
    // After 'T' or 't' a zone is required; after a space none is accepted.
    return read_time_of_day(s, &pos) && read_zone(s, &pos) && pos == s.size();
  }
  if (separator == ' ') return read_time_of_day(s, &pos) && pos == s.size();
  return false;
}

}  // namespace platform::yaml
