#include "records/timestamp.h"

#include <gtest/gtest.h>

#include "support/fixed_seams.h"

namespace tolvane {
namespace {

TEST(RunTimestamp, UtcWithMilliseconds) {
  using test::utcInstant;
  EXPECT_EQ(formatTimestamp(utcInstant(2025, 3, 14, 9, 26, 53, 589)), "2025-03-14T09:26:53.589Z");
  EXPECT_EQ(formatTimestamp(utcInstant(2025, 1, 1, 0, 0, 0, 0)), "2025-01-01T00:00:00.000Z");
  // Finer resolution is truncated, not rounded up into the next second.
  EXPECT_EQ(formatTimestamp(utcInstant(1999, 12, 31, 23, 59, 59, 999) + std::chrono::microseconds(900)),
            "1999-12-31T23:59:59.999Z");
  EXPECT_EQ(formatTimestamp(utcInstant(1969, 12, 31, 23, 59, 59, 500)), "1969-12-31T23:59:59.500Z");

  // The local time zone never shows.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  test::FixedClock clock(utcInstant(2025, 3, 14, 9, 26, 53, 589));
  EXPECT_EQ(runTimestamp(clock), "2025-03-14T09:26:53.589Z");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tolvane
