#include "storage/file_sync.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tolvane {
namespace {

int barrierError = 0;
int fsyncCalls = 0;
int failingBarrier(int) {
  errno = barrierError;
  return barrierError == 0 ? 0 : -1;
}
int countedFsync(int) {
  ++fsyncCalls;
  return 0;
}

// A barrier refused as unsupported falls back to fsync; any other failure
// of it is the flush's own, and fsync is not tried.
TEST(FlushBeforeRename, FallsBackToFsyncOnlyWhereTheBarrierIsUnsupported) {
  struct Case {
    int barrier;  // 0: the barrier works
    bool fsyncs;
    int result;
  };
  const Case cases[] = {
      {0, false, 0},     {ENOTSUP, true, 0}, {EOPNOTSUPP, true, 0}, {EINVAL, true, 0},
      {ENOTTY, true, 0}, {EIO, false, -1},   {ENOSPC, false, -1},
  };
  const FlushCalls calls{failingBarrier, countedFsync};
  for (const Case& c : cases) {
    barrierError = c.barrier;
    fsyncCalls = 0;
    EXPECT_EQ(flushBeforeRename(3, calls), c.result) << c.barrier;
    EXPECT_EQ(fsyncCalls, c.fsyncs ? 1 : 0) << c.barrier;
  }
  // Without a barrier (Linux), fsync alone.
  fsyncCalls = 0;
  EXPECT_EQ(flushBeforeRename(3, FlushCalls{nullptr, countedFsync}), 0);
  EXPECT_EQ(fsyncCalls, 1);
}

}  // namespace
}  // namespace tolvane
