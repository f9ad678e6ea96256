/*
 * Checks that SessionLock::acquire opens or creates a lock file inside a held private directory
 * and that the lock lasts as long as the returned object. The tests look at the file by path with
 * isUnlocked and modeOf, apart from the object that holds the lock.
 */
#include "storage/session_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/faulty_file_system.h"
#include "support/held_private_directory.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::TempDir;

TEST(SessionLock, CreatedWithExactly0600WhateverTheUmaskAndReleasedOnScopeExit) {
  // Creation alone cannot give 0600 under these masks: 0277 leaves 0400, 0477 leaves 0200 and 0777
  // nothing.
  for (const mode_t mask : {mode_t{022}, mode_t{0277}, mode_t{0477}, mode_t{0777}}) {
    TempDir dir;
    PosixFileSystem fs;
    const PrivateDirectory state = test::heldPrivateDirectory(dir / "state", fs);
    const mode_t old = umask(mask);
    {
      // The lock lives only in this inner block, so the checks after it see the file once the lock
      // is released.
      Result<SessionLock> lock = SessionLock::acquire(fs, state, "k.lock");
      umask(old);
      ASSERT_TRUE(lock.ok()) << mask;
      EXPECT_FALSE(test::isUnlocked(dir / "state/k.lock"));
    }
    EXPECT_TRUE(test::isUnlocked(dir / "state/k.lock"));
    EXPECT_EQ(test::modeOf(dir / "state/k.lock"), 0600u) << mask;
  }
}

TEST(SessionLock, AnExistingLockFileKeepsItsMode) {
  TempDir dir;
  PosixFileSystem fs;
  const PrivateDirectory state = test::heldPrivateDirectory(dir / "state", fs);
  // The mode 0400 differs from the 0600 of a new lock file, so a mode set on an existing file
  // would show.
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
  ASSERT_EQ(::mkfifo((dir / "state/fifo.lock").c_str(), 0600), 0);
  // The link is refused at the open although its target is a regular file; the other two are told
  // apart by their type. A blocking open of the fifo could hang, as it has no peer.
  const struct {
    const char* name;
    Reason reason;
  } cases[] = {
      {"link.lock", Reason::cannotOpen}, {"dir.lock", Reason::notARegularFile}, {"fifo.lock", Reason::notARegularFile}};
  for (const auto& c : cases) {
    const auto lock = SessionLock::acquire(fs, state, c.name);
    ASSERT_FALSE(lock.ok()) << c.name;
    EXPECT_EQ(lock.failure().reason(), c.reason) << c.name << ": " << describeFailure(lock.failure());
  }
}

TEST(SessionLock, FlockFailureIsWriteFailedAndLeavesNothingHeld) {
  TempDir dir;
  test::FaultyFileSystem fs;
  const PrivateDirectory state = test::heldPrivateDirectory(dir / "state", fs);
  // Injected after the directory is held, so that the fault is left for acquire.
  fs.inject({test::FaultyFileSystem::Call::flock, 1, ENOLCK});
  EXPECT_EQ(SessionLock::acquire(fs, state, "k.lock").failure(),
            Failure::at(Reason::cannotLock, PathRole::lockFile, dir / "state/k.lock", ENOLCK));
  EXPECT_TRUE(test::isUnlocked(dir / "state/k.lock"));
}

}  // namespace
}  // namespace tolvane
