#include "records/timestamp.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tolvane {

std::string formatTimestamp(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // floor, not a cast: instants before 1970 must not round toward zero.
  const auto millis = floor<milliseconds>(instant);
  const auto seconds = floor<std::chrono::seconds>(millis);
  const auto fraction = (millis - seconds).count();
  const std::time_t whole = system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[64];
  const int length =
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                    utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(fraction));
  if (length <= 0) return {};
  return std::string(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

std::string runTimestamp(Clock& clock) { return formatTimestamp(clock.now()); }

}  // namespace tolvane
