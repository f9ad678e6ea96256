// Fixed stand-ins for the clock and the random source.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include <optional>
#include <string>

#include "prepare/process_info.h"
#include "records/random_source.h"
#include "records/timestamp.h"

namespace tolvane::test {

// Replaces time, identifiers and process facts with values a test can predict. The clock and the
// process answers return what the test last stored, while the random source advances a counter of
// its own, so its results depend on how many were drawn before. None of this state is locked.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point instant) : instant_(instant) {}
  std::chrono::system_clock::time_point now() override { return instant_; }
  void set(std::chrono::system_clock::time_point instant) { instant_ = instant; }

 private:
  std::chrono::system_clock::time_point instant_;
};

// Millisecond instant of a UTC calendar time.
inline std::chrono::system_clock::time_point utcInstant(int year, unsigned month, unsigned day, int hour, int minute,
                                                        int second, int millisecond) {
  using namespace std::chrono;
  // Converting to sys_days carries an excess day into the next month: 30 February 2023 becomes 2
  // March.
  const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  return date + hours{hour} + minutes{minute} + seconds{second} + milliseconds{millisecond};
}

// Counts up: 00000000-0000-4000-8000-000000000001, ...02, ...
class CountingRandomSource final : public RandomSource {
 public:
  Uuid randomUuid() override {
    Uuid uuid{};
    uuid[6] = 0x40;
    uuid[8] = 0x80;
    std::uint64_t value = ++count_;
    // Writes the counter big-endian into bytes 10 to 15, leaving the version and variant bytes
    // alone. Count 256 gives byte 14 = 1 and byte 15 = 0; past 48 bits it would repeat.
    for (int i = 15; i >= 10; --i, value >>= 8) uuid[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    return uuid;
  }

 private:
  std::uint64_t count_ = 0;
};

// Answers with whatever the test put in.
class FixedProcessInfo final : public ProcessInfo {
 public:
  std::optional<std::string> directory;
  std::optional<std::string> executable;
  // Failed (cannotOpen, ENOENT) until a test says which file runs.
  std::optional<FileIdentity> identity;
  std::optional<std::string> currentDirectory() override { return directory; }
  std::optional<std::string> runningExecutable() override { return executable; }
  Result<FileIdentity> runningExecutableIdentity() override {
    if (!identity) return Failure::at(Reason::cannotOpen, PathRole::runningProgram, "/proc/self/exe", ENOENT);
    return *identity;
  }
};

// The file at `path` as the running program: what FixedProcessInfo's
// identity holds when that file stands for this program.
inline FileIdentity identityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {0, 0};
  return {status.st_dev, status.st_ino};
}

}  // namespace tolvane::test
