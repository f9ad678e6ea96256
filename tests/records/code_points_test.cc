#include "records/code_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

// Each code point with its offset and its bytes; a byte where no
// well-formed sequence begins stands alone with -1, and the next code
// point begins right after it.
TEST(CodePoints, EachWithItsBytesAndOneByteWhereNoneBegins) {
  struct Step {
    std::int32_t value;
    std::size_t offset;
    std::size_t length;
  };
  const struct {
    std::string text;
    std::vector<Step> steps;
  } cases[] = {
      {"", {}},
      {"a\n", {{'a', 0, 1}, {'\n', 1, 1}}},
      {std::string("a\0b", 3), {{'a', 0, 1}, {0, 1, 1}, {'b', 2, 1}}},
      {"\u00e9\u3164\U0001F600", {{0xe9, 0, 2}, {0x3164, 2, 3}, {0x1F600, 5, 4}}},
      // A lone continuation byte, an overlong form, a surrogate, a truncated sequence.
      {"\x80z", {{-1, 0, 1}, {'z', 1, 1}}},
      {"\xc0\xafz", {{-1, 0, 1}, {-1, 1, 1}, {'z', 2, 1}}},
      {"\xed\xa0\x80", {{-1, 0, 1}, {-1, 1, 1}, {-1, 2, 1}}},
      {"x\xe3\x85", {{'x', 0, 1}, {-1, 1, 1}, {-1, 2, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<Step> seen;
    for (const CodePoint& point : CodePoints(c.text)) {
      EXPECT_EQ(point.wellFormed(), point.value >= 0);
      EXPECT_EQ(point.bytes, std::string_view(c.text).substr(point.offset, point.bytes.size()));
      seen.push_back({point.value, point.offset, point.bytes.size()});
    }
    ASSERT_EQ(seen.size(), c.steps.size()) << c.text;
    for (std::size_t at = 0; at < seen.size(); ++at) {
      EXPECT_EQ(seen[at].value, c.steps[at].value) << c.text << " at " << at;
      EXPECT_EQ(seen[at].offset, c.steps[at].offset) << c.text << " at " << at;
      EXPECT_EQ(seen[at].length, c.steps[at].length) << c.text << " at " << at;
    }
  }
}

}  // namespace
}  // namespace tolvane
