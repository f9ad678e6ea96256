#include "storage/bounded_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/forwarding_file_system.h"

namespace tolvane {
namespace {

// Reads that answer from a script over an input: each step gives at most
// `bytes` of what is asked (0 once the input is spent), or fails with
// `error`. Past the script, each read gives all it is asked for.
struct Step {
  std::size_t bytes;
  int error = 0;
};

class ScriptedReads final : public test::ForwardingFileSystem {
 public:
  ScriptedReads(std::string input, std::vector<Step> script) : input_(std::move(input)), script_(std::move(script)) {}

  ssize_t read(int, void* buffer, std::size_t size) override {
    asked.push_back(size);
    const Step step = calls_ < script_.size() ? script_[calls_] : Step{size};
    ++calls_;
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    const std::size_t given = std::min({size, step.bytes, input_.size() - at_});
    std::copy_n(input_.data() + at_, given, static_cast<char*>(buffer));
    at_ += given;
    return static_cast<ssize_t>(given);
  }

  std::vector<std::size_t> asked;  // the size each call asked for

 private:
  std::string input_;
  std::vector<Step> script_;
  std::size_t calls_ = 0;
  std::size_t at_ = 0;
};

TEST(BoundedRead, ReadsToTheEndOrTheLimitInPieces) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<Step> script;
    std::size_t used, size, piece;
    // The count returned (-1: failed, with `error`), the bytes after
    // `used`, and the sizes asked call by call.
    ssize_t count;
    int error;
    std::string read;
    std::vector<std::size_t> asked;
  };
  const std::vector<Case> cases = {
      {"to the end in pieces", "0123456789", {}, 0, 16, 4, 10, 0, "0123456789", {4, 4, 4, 4}},
      {"short reads go on", "0123456789", {{1}, {2}}, 0, 16, 4, 10, 0, "0123456789", {4, 4, 4, 4, 4}},
      {"interrupted reads are repeated",
       "01234",
       {{0, EINTR}, {3}, {0, EINTR}},
       0,
       8,
       8,
       5,
       0,
       "01234",
       {8, 8, 5, 5, 3}},
      {"nothing past the limit", "0123456789", {}, 0, 6, 4, 6, 0, "012345", {4, 2}},
      {"after what the buffer holds", "abc", {}, 5, 8, 8, 8, 0, "abc", {3}},
      {"a full buffer makes no call", "abc", {}, 8, 8, 8, 8, 0, "", {}},
      {"another error fails", "0123456789", {{4}, {0, EIO}}, 0, 16, 8, -1, EIO, "0123", {8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReads fs(c.input, c.script);
    std::string buffer(c.size, '\0');
    errno = 0;
    const ssize_t count = readUpTo(fs, 3, buffer.data(), c.used, c.size, c.piece);
    EXPECT_EQ(count, c.count);
    if (count < 0) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(buffer.substr(c.used, c.read.size()), c.read);
    EXPECT_EQ(fs.asked, c.asked);
  }
}

}  // namespace
}  // namespace tolvane
