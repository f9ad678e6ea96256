/*
 * Follows a session lock from the opening of its file in a held private directory, through the
 * checks on that file and the wait for the lock, to its release when the SessionLock goes out of
 * scope. The tests look at the result from outside, by the file's mode and by whether the lock can
 * be taken. Doubles count the waits or fail one system call at a time, which pins down the order
 * of the steps and the reason each one reports.
 */
#include "storage/session_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>

#include "cli/explanation.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/held_private_directory.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::TempDir;

// A file asked for with 0600 comes out as 0400 under 0277, as 0200 under 0477 and as 0 under 0777,
// so acquire has to set the mode itself after creating it.
TEST(SessionLock, CreatedWithExactly0600WhateverTheUmaskAndReleasedOnScopeExit) {
  for (const mode_t mask : {mode_t{022}, mode_t{0277}, mode_t{0477}, mode_t{0777}}) {
    TempDir dir;
    PosixFileSystem fs;
    // Made before the mask changes: the mask is meant for the lock file alone.
    const PrivateDirectory state = test::heldPrivateDirectory(dir / "state", fs);
    const mode_t old = umask(mask);
    {
      Result<SessionLock> lock = SessionLock::acquire(fs, state, "k.lock");
      umask(old);
      ASSERT_TRUE(lock.ok()) << mask;
      EXPECT_FALSE(test::isUnlocked(dir / "state/k.lock"));
    }
    // Releasing the lock leaves the file in place: its mode can still be read after the scope has
    // ended.
    EXPECT_TRUE(test::isUnlocked(dir / "state/k.lock"));
    EXPECT_EQ(test::modeOf(dir / "state/k.lock"), 0600u) << mask;
  }
}

// The mode is put right just for a file that acquire creates. An ordinary user cannot open a 0400
// file for writing, so this also shows that acquire manages with read access.
TEST(SessionLock, AnExistingLockFileKeepsItsMode) {
  TempDir dir;
  PosixFileSystem fs;
  const PrivateDirectory state = test::heldPrivateDirectory(dir / "state", fs);
  test::writeFile(dir / "state/k.lock", "", 0400);
  ASSERT_TRUE(SessionLock::acquire(fs, state, "k.lock").ok());
  EXPECT_EQ(test::modeOf(dir / "state/k.lock"), 0400u);
}

TEST(SessionLock, OnlyARegularFileIsALockFile) {
  TempDir dir;
  PosixFileSystem fs;
  const PrivateDirectory state = test::heldPrivateDirectory(dir / "state", fs);
  test::writeFile(dir / "elsewhere", "");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "state/link.lock").c_str()), 0);
  test::makeDirectories(dir / "state/dir.lock");
  // Opening a FIFO for reading normally waits until a writer comes, and none ever does here. An
  // acquire that opened it that way would hang instead of returning notARegularFile.
  ASSERT_EQ(::mkfifo((dir / "state/fifo.lock").c_str(), 0600), 0);
  const struct {
    const char* name;
    Reason reason;
  } cases[] = {
      {"link.lock", Reason::cannotOpen}, {"dir.lock", Reason::notARegularFile}, {"fifo.lock", Reason::notARegularFile}};
  // The link's target is a regular file, so following it would have succeeded. It fails in the
  // open itself, hence cannotOpen, while the other two are opened first and then refused for their
  // type.
  for (const auto& c : cases) {
    const auto lock = SessionLock::acquire(fs, state, c.name);
    ASSERT_FALSE(lock.ok()) << c.name;
    EXPECT_EQ(lock.failure().reason(), c.reason) << c.name << ": " << describeFailure(lock.failure());
  }
}

// A lock file someone else can open is one they can hold: a second name
// (a hard link to a file of ours, made while they could write in the
// directory) or a bit for group or others. Refused before the lock is
// waited for, with the mode where it matters.
TEST(SessionLock, ALockFileWithAnotherNameOrBitsForOthersIsRefusedBeforeTheWait) {
  struct Case {
    const char* name;
    mode_t mode;
    bool linked;
    std::optional<Failure> refusal;  // with `<lock>` for the lock file's path
  };
  const std::string lock = "<lock>";
  // The expected file mode is the whole st_mode: 0100604 is the regular-file type 0100000 with the
  // bits 0604. The last row has both faults and expects the second name to be reported, without a
  // mode, so that check goes first.
  const Case cases[] = {
      {"one name, 0600", 0600, false, std::nullopt},
      {"one name, 0400", 0400, false, std::nullopt},
      {"a second name", 0600, true, Failure::at(Reason::hasAnotherName, PathRole::lockFile, lock)},
      {"readable by others", 0604, false,
       Failure::at(Reason::openToOthers, PathRole::lockFile, lock).withFileMode(0100604)},
      {"readable by its group", 0640, false,
       Failure::at(Reason::openToOthers, PathRole::lockFile, lock).withFileMode(0100640)},
      {"executable by others", 0601, false,
       Failure::at(Reason::openToOthers, PathRole::lockFile, lock).withFileMode(0100601)},
      {"a second name and readable by all", 0644, true, Failure::at(Reason::hasAnotherName, PathRole::lockFile, lock)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    struct CountsWaits final : test::ForwardingFileSystem {
      int waits = 0;
      int flock(int fd, int operation) override {
        // Counts requests for the exclusive lock and leaves out unlocking, which goes through
        // flock as well.
        if ((operation & LOCK_EX) != 0) ++waits;
        return real.flock(fd, operation);
      }
    } fs;
    const PrivateDirectory state = test::heldPrivateDirectory(dir / "state", fs);
    test::writeFile(dir / "state/k.lock", "", c.mode);
    if (c.linked) {
      // The second name lies outside the state directory, so nothing in there gives it away; the
      // file's link count does.
      ASSERT_EQ(::link((dir / "state/k.lock").c_str(), (dir / "elsewhere").c_str()), 0) << c.name;
    }
    const auto acquired = SessionLock::acquire(fs, state, "k.lock");
    const bool waited = fs.waits > 0;
    if (!c.refusal) {
      EXPECT_TRUE(acquired.ok()) << c.name << ": " << describeFailure(acquired.failure());
      EXPECT_TRUE(waited) << c.name;
      continue;
    }
    // Compared field by field, because the expected path is the placeholder "<lock>" and the
    // Failure as a whole would never be equal.
    Failure expected = *c.refusal;
    ASSERT_FALSE(acquired.ok()) << c.name;
    EXPECT_EQ(acquired.failure().reason(), expected.reason()) << c.name;
    EXPECT_EQ(acquired.failure().path(), dir / "state/k.lock") << c.name;
    EXPECT_EQ(acquired.failure().fileMode(), expected.fileMode()) << c.name;
    EXPECT_FALSE(waited) << c.name << ": refused before the lock is waited for";
    EXPECT_EQ(test::modeOf(dir / "state/k.lock"), c.mode) << c.name << ": left as it was";
  }
}

TEST(SessionLock, FlockFailureIsWriteFailedAndLeavesNothingHeld) {
  TempDir dir;
  test::FaultyFileSystem fs;
  const PrivateDirectory state = test::heldPrivateDirectory(dir / "state", fs);
  fs.inject({test::FaultyFileSystem::Call::flock, 1, ENOLCK});
  EXPECT_EQ(SessionLock::acquire(fs, state, "k.lock").failure(),
            Failure::at(Reason::cannotLock, PathRole::lockFile, dir / "state/k.lock", ENOLCK));
  EXPECT_TRUE(test::isUnlocked(dir / "state/k.lock"));
}

// The header's promise: every failure but a lock file that is not private
// is the reason of the step that failed, naming the lock file, with the
// errno of the call that failed, and nothing stays held. Each call of an
// acquire that creates the file under a mask that makes the fchmod needed
// is failed in turn; the reasons collected are the steps'.
TEST(SessionLock, EachFailedCallFailsWithItsStepsReasonNamingTheLockFile) {
  using Call = test::FaultyFileSystem::Call;
  // Serves twice: it gives the reason expected for each failed call and, at the end, the set of
  // calls that must have been failed.
  const std::map<Call, Reason> stepReason = {{Call::openat, Reason::cannotOpen},
                                             {Call::fstat, Reason::cannotExamine},
                                             {Call::fchmod, Reason::cannotChangeMode},
                                             {Call::flock, Reason::cannotLock}};
  std::set<Call> failedSteps;
  for (const int error : {EIO, EACCES}) {
    // Fails the first call, then the second, and so on, with a new directory each time so that the
    // file is always created. The loop ends at the first number that acquire no longer reaches.
    for (int call = 1;; ++call) {
      TempDir dir;
      test::FaultyFileSystem fs;
      const PrivateDirectory state = test::heldPrivateDirectory(dir / "state", fs);
      // Set up once the directory is held, so the fault falls on a call of acquire; with no call
      // named, it hits whichever one has that number.
      fs.inject({std::nullopt, call, error});
      const mode_t old = umask(0277);
      const Result<SessionLock> lock = SessionLock::acquire(fs, state, "k.lock");
      umask(old);
      if (!fs.faultHit()) break;
      // A failed call need not fail the acquire; one that it gets over has no reason to compare.
      if (lock.ok()) continue;
      const Call failed = *fs.failedCall();
      failedSteps.insert(failed);
      ASSERT_TRUE(stepReason.contains(failed)) << "call " << call << ": " << describeFailure(lock.failure());
      EXPECT_EQ(lock.failure(), Failure::at(stepReason.at(failed), PathRole::lockFile, dir / "state/k.lock", error))
          << "call " << call << ": " << describeFailure(lock.failure());
      // If the open that creates the file is what failed, there is no file whose lock could be
      // tested.
      if (test::exists(dir / "state/k.lock")) {
        EXPECT_TRUE(test::isUnlocked(dir / "state/k.lock")) << "call " << call;
      }
    }
  }
  std::set<Call> steps;
  for (const auto& [step, reason] : stepReason) steps.insert(step);
  // Without this the test would pass with nothing checked if the loop stopped early, or if a
  // step's call was never made.
  EXPECT_EQ(failedSteps, steps) << "every step of an acquire was failed";
}

}  // namespace
}  // namespace tolvane
