#include "storage/guarded_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/held_private_directory.h"
#include "support/privileges.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::TempDir;

class GuardedRead : public ::testing::Test {
 protected:
  TempDir dir;
  PosixFileSystem fs;
  // Members are initialised in the order of declaration, so dir and fs have to stand above the
  // directory that is built from both.
  PrivateDirectory directory = test::heldPrivateDirectory(dir.path(), fs);
  std::string path(const char* name = "state.json") { return dir / name; }
};

// The limit is inclusive: 4096 bytes under a limit of 4096 come back whole, and 4097 give nullopt
// rather than the first 4096.
TEST_F(GuardedRead, LimitIsExact) {
  test::writeFile(path(), std::string(4096, 'x'));
  EXPECT_EQ(readGuardedFile(fs, directory, "state.json", 4096), std::string(4096, 'x'));
  test::writeFile(path(), std::string(4097, 'x'));
  EXPECT_EQ(readGuardedFile(fs, directory, "state.json", 4096), std::nullopt);
  test::writeFile(path(), "");
  // An empty file is a valid read and gives an empty string, which callers can tell from nullopt.
  EXPECT_EQ(readGuardedFile(fs, directory, "state.json", 4096), "");
}

TEST_F(GuardedRead, AnythingButASmallRegularFileOfOursIsAbsent) {
  // Read directly first, so that the refusal through the link below cannot be put down to the
  // target.
  test::writeFile(path("real"), "content");
  EXPECT_EQ(readGuardedFile(fs, directory, "real", 4096), "content");

  ASSERT_EQ(::symlink(path("real").c_str(), path().c_str()), 0);
  EXPECT_EQ(readGuardedFile(fs, directory, "state.json", 4096), std::nullopt) << "symbolic link";
  ::unlink(path().c_str());

  if (!test::skipRowWithoutRoot("a file of another user")) {
    test::writeFile(path(), "content");
    test::giveToOtherUser(path());
    EXPECT_EQ(readGuardedFile(fs, directory, "state.json", 4096), std::nullopt) << "another user's";
    ::unlink(path().c_str());
  }

  EXPECT_EQ(readGuardedFile(fs, directory, "state.json", 4096), std::nullopt) << "missing";
  test::makeDirectories(path());
  EXPECT_EQ(readGuardedFile(fs, directory, "state.json", 4096), std::nullopt) << "directory";
  ::rmdir(path().c_str());
  // Opening a fifo for reading waits for a writer unless O_NONBLOCK is given; there is no writer
  // here, so a blocking open would hang the test.
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  EXPECT_EQ(readGuardedFile(fs, directory, "state.json", 4096), std::nullopt) << "fifo";
}

// A state file with a second name, or with a bit for group or others, is
// not private any more: whoever linked it or may open it may have written
// it. Read as absent, and left as it was.
TEST_F(GuardedRead, AFileWithAnotherNameOrBitsForOthersIsAbsent) {
  const struct {
    const char* name;
    mode_t mode;
    bool linked;
    bool read;
  } cases[] = {
      {"0600, one name", 0600, false, true},
      {"0400, one name", 0400, false, true},
      {"0600, a second name", 0600, true, false},
      {"0644", 0644, false, false},
      {"0620", 0620, false, false},
      {"0602", 0602, false, false},
  };
  for (const auto& c : cases) {
    test::writeFile(path(), "content", c.mode);
    if (c.linked) {
      ASSERT_EQ(::link(path().c_str(), path("second").c_str()), 0) << c.name;
    }
    EXPECT_EQ(readGuardedFile(fs, directory, "state.json", 4096),
              c.read ? std::optional<std::string>("content") : std::nullopt)
        << c.name;
    EXPECT_EQ(test::modeOf(path()), c.mode) << c.name;
    ::unlink(path().c_str());
    ::unlink(path("second").c_str());
  }
}

TEST_F(GuardedRead, FailedReadIsAbsentAndInterruptedReadsAreRepeated) {
  test::writeFile(path(), "content");
  test::FaultyFileSystem failing;
  failing.inject({test::FaultyFileSystem::Call::read, 1, EIO});
  EXPECT_EQ(readGuardedFile(failing, directory, "state.json", 4096), std::nullopt);
  test::FaultyFileSystem interrupted;
  interrupted.interruptReads(3);
  EXPECT_EQ(readGuardedFile(interrupted, directory, "state.json", 4096), "content");
}

// The file that is opened is checked again: here it changes owner between
// the first examination and the open, as a swap of the name would make it.
TEST_F(GuardedRead, TheOpenFileIsCheckedAgain) {
  TOLVANE_REQUIRE_ROOT("give the file to another user");
  test::writeFile(path(), "content");
  struct GivenAwayOnOpen final : test::ForwardingFileSystem {
    std::string path;
    int openat(int d, const char* p, int flags, mode_t mode) override {
      test::giveToOtherUser(path);
      return real.openat(d, p, flags, mode);
    }
  } swapping;
  swapping.path = path();
  EXPECT_EQ(readGuardedFile(swapping, directory, "state.json", 4096), std::nullopt);
}

// What was read is what the file held at its end, whatever its size was
// when examined: here it grows right after the open file's examination.
TEST_F(GuardedRead, AFileThatGrewIsReadWholeOrFoundTooLarge) {
  struct Row {
    std::size_t added;
    std::optional<std::string> read;
  };
  // From 100 bytes, 10 more give 110, 3996 more just meet the limit of 4096, and 3997 more pass it
  // by one.
  const Row rows[] = {{10, std::string(110, 'x')}, {3996, std::string(4096, 'x')}, {3997, std::nullopt}};
  for (const Row& row : rows) {
    test::writeFile(path(), std::string(100, 'x'));
    struct GrowsOnFstat final : test::ForwardingFileSystem {
      std::string path;
      std::size_t added = 0;
      int fstat(int fd, struct stat* status) override {
        // The status is taken before the file grows, so the caller is told 100 bytes while later
        // reads find 100 + added.
        const int result = real.fstat(fd, status);
        test::writeFile(path, std::string(100 + added, 'x'));
        return result;
      }
    } growing;
    growing.path = path();
    growing.added = row.added;
    EXPECT_EQ(readGuardedFile(growing, directory, "state.json", 4096), row.read) << row.added << " bytes added";
  }
}

}  // namespace
}  // namespace tolvane
