#include "base/result.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/failure.h"

namespace tolvane {
namespace {

// One contract for taking an outcome apart: the wrong half throws in every
// build.
TEST(Outcome, TakingTheWrongHalfThrows) {
  const Status success;
  EXPECT_THROW((void)success.failure(), std::logic_error);
  const Result<int> value = 3;
  EXPECT_THROW((void)value.failure(), std::logic_error);
  const Result<int> failed = Failure::member(Reason::empty, "session_id");
  EXPECT_THROW((void)failed.value(), std::logic_error);
  EXPECT_EQ(failed.failure().reason(), Reason::empty);
}

}  // namespace
}  // namespace tolvane
