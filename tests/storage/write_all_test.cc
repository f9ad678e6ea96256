#include "storage/write_all.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/forwarding_file_system.h"

namespace tolvane {
namespace {

// A write that answers from a script: each step takes at most `bytes` of what
// it is offered, or fails with `error` before taking any. Past the script,
// every write takes everything.
struct Step {
  ssize_t bytes;
  int error = 0;
};

class ScriptedWrites final : public test::ForwardingFileSystem {
 public:
  explicit ScriptedWrites(std::vector<Step> script) : script_(std::move(script)) {}

  ssize_t write(int, const void* buffer, std::size_t size) override {
    offered.push_back(size);
    const Step step = calls_ < script_.size() ? script_[calls_] : Step{static_cast<ssize_t>(size)};
    ++calls_;
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    const std::size_t taken = std::min(size, static_cast<std::size_t>(step.bytes));
    written.append(static_cast<const char*>(buffer), taken);
    return static_cast<ssize_t>(taken);
  }

  std::string written;
  std::vector<std::size_t> offered;  // the size each call was asked to write

 private:
  std::vector<Step> script_;
  std::size_t calls_ = 0;
};

struct WriteCase {
  const char* name;
  std::vector<Step> script;
  // What the file holds afterwards, the sizes offered call by call, and the
  // errno of the failure (-1 for success).
  std::string written;
  std::vector<std::size_t> offered;
  int error;
};

TEST(WriteAll, TakesEveryByteOnceOrFailsWithTheCall) {
  const std::string bytes = "0123456789";
  const std::vector<WriteCase> cases = {
      {"one write", {}, bytes, {10}, -1},
      {"short writes continue where they stopped", {{3}, {1}, {4}}, bytes, {10, 7, 6, 2}, -1},
      {"interrupted writes are repeated", {{-1, EINTR}, {4}, {-1, EINTR}}, bytes, {10, 10, 6, 6}, -1},
      {"a write of 0 bytes fails instead of looping", {{4}, {0}}, "0123", {10, 6}, 0},
      {"another error fails with its errno", {{6}, {-1, ENOSPC}}, "012345", {10, 4}, ENOSPC},
      {"a failure is not retried", {{-1, EIO}, {-1, EINTR}}, "", {10}, EIO},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWrites fs(c.script);
    const Status status = writeAll(fs, 7, bytes);
    EXPECT_EQ(fs.written, c.written);
    EXPECT_EQ(fs.offered, c.offered);
    if (c.error < 0) {
      EXPECT_TRUE(status.ok());
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure().reason(), Reason::cannotWrite);
    EXPECT_EQ(status.failure().error(), c.error);
  }
}

TEST(WriteAll, AnEmptyBufferMakesNoCall) {
  ScriptedWrites fs({{-1, EBADF}});
  EXPECT_TRUE(writeAll(fs, -1, "").ok());
  EXPECT_TRUE(fs.offered.empty());
}

}  // namespace
}  // namespace tolvane
