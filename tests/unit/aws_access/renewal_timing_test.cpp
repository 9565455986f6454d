// When the endpoint's credentials are renewed, the end it shows for them, and the waits after a
// failed renewal, for lives from a test's seconds to a long session's hours.

#include "aws_access/renewal_timing.h"

#include <gtest/gtest.h>

namespace aws_access {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

const TimePoint kStart = TimePoint(seconds(1'800'000'000));

TEST(RenewalTiming, RenewsAtAThirdOfTheLifeOrTwentyMinutesLeftAndShowsAnEarlierEnd) {
  struct Case {
    std::chrono::system_clock::duration life;
    std::chrono::system_clock::duration renewed_before_end;
    std::chrono::system_clock::duration shown_before_end;
  } cases[] = {
      {1h, 20min, 5min},   // AssumeRole's default and its cap with temporary credentials
      {15min, 5min, 90s},  // AssumeRole's shortest
      {12h, 20min, 5min},  // a long role session
      {30s, 10s, 3s},      // the tests' short lives
      {20s, std::chrono::nanoseconds(20s) / 3, 2s},
      {0s, 0s, 0s},  // already ended when got: renewed at once, shown as ended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<seconds>(c.life).count());
    const TimePoint end = kStart + c.life;
    EXPECT_EQ(end - renewal_time(kStart, end), c.renewed_before_end);
    EXPECT_EQ(end - served_expiration(kStart, end), c.shown_before_end);
    // The end shown comes after the renewal, so that a client that refreshes only at the end shown
    // already gets the renewed ones.
    EXPECT_LE(renewal_time(kStart, end), served_expiration(kStart, end));
  }
  // Credentials that ended before they were got (a clock ahead) are renewed at once.
  EXPECT_EQ(renewal_time(kStart, kStart - 1min), kStart - 1min);
}

TEST(RenewalTiming, RetriesSoonerForShortLivesAndBacksOffToACap) {
  struct Case {
    std::chrono::system_clock::duration life;
    int failures;
    std::chrono::milliseconds wait;
  } cases[] = {
      {1h, 1, 10s}, {1h, 2, 20s}, {1h, 3, 40s},     {1h, 4, 80s},     {1h, 5, 2min}, {1h, 20, 2min},
      {20s, 1, 1s}, {20s, 2, 2s}, {20s, 3, 3333ms}, {20s, 9, 3333ms}, {0s, 1, 1s},   {0s, 3, 1s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<seconds>(c.life).count());
    SCOPED_TRACE(c.failures);
    EXPECT_EQ(retry_delay(c.life, c.failures), c.wait);
  }
}

}  // namespace
}  // namespace aws_access
