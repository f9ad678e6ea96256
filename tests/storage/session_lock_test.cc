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

using testing::TempDir;

TEST(SessionLock, CreatedWithExactly0600WhateverTheUmaskAndReleasedOnScopeExit) {
  for (const mode_t mask : {mode_t{022}, mode_t{0277}, mode_t{0477}, mode_t{0777}}) {
    TempDir dir;
    PosixFileSystem fs;
    const PrivateDirectory state = testing::heldPrivateDirectory(dir / "state", fs);
    const mode_t old = umask(mask);
    {
      Result<SessionLock> lock = SessionLock::acquire(fs, state, "k.lock");
      umask(old);
      ASSERT_TRUE(lock.ok()) << mask;
      EXPECT_FALSE(testing::isUnlocked(dir / "state/k.lock"));
    }
    EXPECT_TRUE(testing::isUnlocked(dir / "state/k.lock"));
    EXPECT_EQ(testing::modeOf(dir / "state/k.lock"), 0600u) << mask;
  }
}

TEST(SessionLock, AnExistingLockFileKeepsItsMode) {
  TempDir dir;
  PosixFileSystem fs;
  const PrivateDirectory state = testing::heldPrivateDirectory(dir / "state", fs);
  testing::writeFile(dir / "state/k.lock", "", 0400);
  ASSERT_TRUE(SessionLock::acquire(fs, state, "k.lock").ok());
  EXPECT_EQ(testing::modeOf(dir / "state/k.lock"), 0400u);
}

TEST(SessionLock, OnlyARegularFileIsALockFile) {
  TempDir dir;
  PosixFileSystem fs;
  const PrivateDirectory state = testing::heldPrivateDirectory(dir / "state", fs);
  testing::writeFile(dir / "elsewhere", "");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "state/link.lock").c_str()), 0);
  testing::makeDirectories(dir / "state/dir.lock");
  ASSERT_EQ(::mkfifo((dir / "state/fifo.lock").c_str(), 0600), 0);
  for (const char* name : {"link.lock", "dir.lock", "fifo.lock"}) {
    const auto lock = SessionLock::acquire(fs, state, name);
    ASSERT_FALSE(lock.ok()) << name;
    EXPECT_TRUE(lock.failure().is(BridgeError::unsafePath)) << name;
  }
}

TEST(SessionLock, FlockFailureIsWriteFailedAndLeavesNothingHeld) {
  TempDir dir;
  testing::FaultyFileSystem fs;
  const PrivateDirectory state = testing::heldPrivateDirectory(dir / "state", fs);
  fs.inject({testing::FaultyFileSystem::Call::flock, 1, ENOLCK});
  EXPECT_TRUE(SessionLock::acquire(fs, state, "k.lock").failure().is(BridgeError::writeFailed));
  EXPECT_TRUE(testing::isUnlocked(dir / "state/k.lock"));
}

}  // namespace
}  // namespace tolvane
