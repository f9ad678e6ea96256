// The run timestamp: ISO-8601 in UTC with milliseconds, e.g.
// 2025-03-14T09:26:53.589Z. The clock is handed in so callers stay testable.
#pragma once

#include <chrono>
#include <string>

namespace tolvane {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
};

// Formats an instant; milliseconds are truncated from finer resolution.
std::string formatTimestamp(std::chrono::system_clock::time_point instant);

// Reads the clock once and formats that instant.
std::string runTimestamp(Clock& clock);

}  // namespace tolvane
