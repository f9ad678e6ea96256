#include "records/timestamp.h"

#include <algorithm>
#include <cstdio>

namespace tolvane {

std::string formatTimestamp(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // Calendar arithmetic on the UTC day count: unlike gmtime, it never
  // consults the machine's time-zone files. floor, not a cast, so that
  // instants before 1970 do not round toward zero.
  const auto millis = floor<milliseconds>(instant);
  const auto day = floor<days>(millis);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{millis - day};
  char text[64];
  const int length =
      std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                    static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  if (length <= 0) return {};
  return std::string(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

std::string runTimestamp(Clock& clock) { return formatTimestamp(clock.now()); }

}  // namespace tolvane
