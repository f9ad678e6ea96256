#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/dispatch.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

// In a child (descriptors are process-wide): close one standard descriptor,
// repair, then open a file. The file must not get a standard number, and
// the closed one must now be /dev/null; the others stay as they were.
TEST(StandardDescriptors, ClosedOnesAreReopenedOnDevNull) {
  test::TempDir dir;
  const std::string file = dir / "created";
  for (const int closed : {0, 1, 2}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct stat before {};
      const int other = closed == 0 ? 1 : 0;
      ::fstat(other, &before);
      ::close(closed);
      reopenClosedStandardDescriptors();
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
      struct stat reopened {
      }, null{}, after{};
      const bool isNull = ::fstat(closed, &reopened) == 0 && ::stat("/dev/null", &null) == 0 &&
                          reopened.st_rdev == null.st_rdev && S_ISCHR(reopened.st_mode);
      const bool otherKept = ::fstat(other, &after) == 0 && after.st_ino == before.st_ino;
      _exit(fd > 2 && isNull && otherKept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "descriptor " << closed;
  }
}

}  // namespace
}  // namespace tolvane
