#include "storage/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/faulty_file_system.h"
#include "support/fixed_seams.h"
#include "support/forwarding_file_system.h"
#include "support/held_private_directory.h"
#include "support/privileges.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::FaultyFileSystem;
using test::heldPrivateDirectory;
using test::TempDir;
using Call = FaultyFileSystem::Call;

using test::hasTemporaryFile;

TEST(WriteAtomically, WritesNewAndReplacesOldWithCallersMode) {
  // Both masks clear only group and other bits, so 0600 and 0700 come out whole: 0700 & ~077 is
  // still 0700. The old file starts as 0644, which shows that the mode comes from the caller and
  // not from the file replaced.
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    TempDir dir;
    test::makeDirectories(dir / "d");
    test::writeFile(dir / "d/f.json", "old", 0644);
    PosixFileSystem fs;
    test::CountingRandomSource random;
    const mode_t old = umask(mask);
    const PrivateDirectory d = heldPrivateDirectory(dir / "d");
    ASSERT_TRUE(writeAtomically(fs, random, "new content", d, "f.json", 0600).ok());
    ASSERT_TRUE(writeAtomically(fs, random, "#!/bin/zsh\n", d, "run.command", 0700).ok());
    umask(old);
    EXPECT_EQ(test::readFile(dir / "d/f.json"), "new content");
    EXPECT_EQ(test::modeOf(dir / "d/f.json"), 0600u);
    EXPECT_EQ(test::modeOf(dir / "d/run.command"), 0700u & ~mask);
    EXPECT_EQ(test::modeOf(dir / "d"), 0700u);
    EXPECT_FALSE(hasTemporaryFile(dir / "d"));
  }
}

TEST(WriteAtomically, EmptyBufferMakesEmptyFileWithoutWriteCall) {
  TempDir dir;
  FaultyFileSystem fs;
  test::CountingRandomSource random;
  ASSERT_TRUE(writeAtomically(fs, random, "", heldPrivateDirectory(dir.path()), "empty.json", 0600).ok());
  EXPECT_EQ(test::readFile(dir / "empty.json"), "");
  EXPECT_EQ(fs.writeCalls(), 0);
  // The temporary file went through fsync and rename all the same.
  EXPECT_NE(std::find(fs.calls().begin(), fs.calls().end(), Call::flushBeforeRename), fs.calls().end());
  EXPECT_NE(std::find(fs.calls().begin(), fs.calls().end(), Call::renameat), fs.calls().end());
}

TEST(WriteAtomically, InterruptedAndShortWritesStillDeliverEverything) {
  TempDir dir;
  const std::string content(100000, 'x');
  FaultyFileSystem fs;
  test::CountingRandomSource random;
  // An interrupted write has to be retried without skipping bytes, and a short one resumed where
  // it ended. At 7 bytes a call, 100000 bytes take 14285 full writes and a last one of 5.
  fs.interruptWrites(3);
  fs.limitWrites(7);
  ASSERT_TRUE(writeAtomically(fs, random, content, heldPrivateDirectory(dir.path()), "f", 0600).ok());
  EXPECT_EQ(test::readFile(dir / "f"), content);
}

TEST(WriteAtomically, EachFailingStepLeavesDestinationAndNoTemporaryFile) {
  struct Case {
    const char* name;
    Call call;
    // Counts from 1, so 2 lets the first write through and fails the next.
    int failAt;
    Reason reason;
  };
  // Close has no row because its failure does not fail the write; CloseResultIsIgnoredAfterRename
  // covers it.
  const Case cases[] = {
      {"create", Call::openat, 1, Reason::cannotCreate},    {"write", Call::write, 1, Reason::cannotWrite},
      {"later write", Call::write, 2, Reason::cannotWrite}, {"flush", Call::flushBeforeRename, 1, Reason::cannotFlush},
      {"rename", Call::renameat, 1, Reason::cannotRename},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::makeDirectories(dir / "d");
    test::writeFile(dir / "d/f.json", "old");
    // Opened without the faulty file system, so this open does not use up the openat count of the
    // "create" row.
    const PrivateDirectory d = heldPrivateDirectory(dir / "d");
    FaultyFileSystem fs;
    // The 20 bytes of new content then need five writes; in one single write the "later write" row
    // would never reach its fault.
    fs.limitWrites(4);
    fs.inject({c.call, c.failAt, EIO});
    test::CountingRandomSource random;
    const Status status = writeAtomically(fs, random, "complete new content", d, "f.json", 0600);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.failure().reason(), c.reason) << c.name;
    EXPECT_EQ(status.failure().role(), PathRole::temporaryFile) << c.name;
    EXPECT_EQ(status.failure().error(), EIO) << c.name;
    EXPECT_EQ(test::readFile(dir / "d/f.json"), "old") << c.name;
    // An exact listing catches a leftover temporary file under whatever name.
    EXPECT_EQ(test::listTree(dir / "d"), std::vector<std::string>{"f.json"}) << c.name;
  }
}

// A staged file is written and flushed but not in place: the destination
// stays the old file until commit(), and a staged file that is never
// committed leaves nothing. Two staged at once, as a hook run stages its
// state and its event, land only when each is committed.
TEST(StageAtomically, NothingIsInPlaceUntilCommitAndAnUncommittedFileLeavesNothing) {
  TempDir dir;
  test::makeDirectories(dir / "d");
  test::writeFile(dir / "d/state.json", "old");
  FaultyFileSystem fs;
  test::CountingRandomSource random;
  const PrivateDirectory d = heldPrivateDirectory(dir / "d");
  {
    Result<StagedFile> state = stageAtomically(fs, random, "new state", d, "state.json", 0600);
    Result<StagedFile> event = stageAtomically(fs, random, "event", d, "event.json", 0600);
    ASSERT_TRUE(state.ok() && event.ok());
    EXPECT_EQ(std::count(fs.calls().begin(), fs.calls().end(), Call::flushBeforeRename), 2) << "both flushed";
    EXPECT_EQ(std::count(fs.calls().begin(), fs.calls().end(), Call::renameat), 0) << "neither renamed";
    EXPECT_EQ(test::readFile(dir / "d/state.json"), "old");
    EXPECT_FALSE(test::exists(dir / "d/event.json"));
    ASSERT_TRUE(state.value().commit().ok());
    EXPECT_EQ(test::readFile(dir / "d/state.json"), "new state");
  }
  EXPECT_FALSE(test::exists(dir / "d/event.json")) << "never committed";
  EXPECT_FALSE(hasTemporaryFile(dir / "d"));
  fs.inject({Call::write, 1, EFBIG});
  const Result<StagedFile> failed = stageAtomically(fs, random, "newer", d, "state.json", 0600);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure().reason(), Reason::cannotWrite);
  EXPECT_EQ(failed.failure().error(), EFBIG);
  EXPECT_EQ(test::readFile(dir / "d/state.json"), "new state");
  EXPECT_FALSE(hasTemporaryFile(dir / "d"));
}

TEST(WriteAtomically, ZeroByteWriteFails) {
  TempDir dir;
  FaultyFileSystem fs;
  // A write that accepts nothing of a non-empty buffer must end as an error, or the loop would
  // never finish.
  fs.stallWrites();
  test::CountingRandomSource random;
  EXPECT_EQ(writeAtomically(fs, random, "x", heldPrivateDirectory(dir.path()), "f", 0600).failure().reason(),
            Reason::cannotWrite);
  EXPECT_EQ(test::listTree(dir.path()), std::vector<std::string>{});
}

TEST(WriteAtomically, CloseResultIsIgnoredAfterRename) {
  TempDir dir;
  FaultyFileSystem fs;
  // By then the flushed file already has its final name, so reporting a failure would tell the
  // caller that nothing was replaced.
  fs.inject({Call::close, 1, EIO});
  test::CountingRandomSource random;
  EXPECT_TRUE(writeAtomically(fs, random, "x", heldPrivateDirectory(dir.path()), "f", 0600).ok());
  EXPECT_EQ(test::readFile(dir / "f"), "x");
}

TEST(WriteAtomically, DestinationDirectoryOrDirectoryNoLongerPrivateFails) {
  TempDir dir;
  PosixFileSystem fs;
  test::CountingRandomSource random;
  test::makeDirectories(dir / "d/sub");
  const PrivateDirectory d = heldPrivateDirectory(dir / "d");
  // The directory in the way is named, not the temporary file, which is gone.
  const Failure inTheWay = writeAtomically(fs, random, "x", d, "sub", 0600).failure();
  EXPECT_EQ(inTheWay.reason(), Reason::directoryInTheWay);
  EXPECT_EQ(inTheWay.path(), dir / "d/sub");
  EXPECT_TRUE(test::exists(dir / "d/sub"));
  EXPECT_FALSE(hasTemporaryFile(dir / "d"));

  // The held directory was given away after it was opened: nothing is
  // created in it.
  if (test::skipRowWithoutRoot("a held directory given to another user")) return;
  test::giveToOtherUser(dir / "d");
  EXPECT_EQ(writeAtomically(fs, random, "x", d, "f", 0600).failure().reason(), Reason::notYours);
  EXPECT_EQ(test::listTree(dir / "d"), std::vector<std::string>{"sub"});
}

TEST(WriteAtomically, WritesIntoTheHeldDirectoryWhateverThePathNowNames) {
  TempDir dir;
  const PrivateDirectory d = heldPrivateDirectory(dir / "d");
  test::makeDirectories(dir / "victim", 0755);
  // The path now leads to the victim while the held directory lives on as "moved"; a write that
  // resolved the path again would land in the victim.
  ASSERT_EQ(::rename((dir / "d").c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "d").c_str()), 0);
  PosixFileSystem fs;
  test::CountingRandomSource random;
  ASSERT_TRUE(writeAtomically(fs, random, "x", d, "f", 0600).ok());
  EXPECT_EQ(test::readFile(dir / "moved/f"), "x");
  EXPECT_EQ(test::listTree(dir / "victim"), std::vector<std::string>{});
}

TEST(WriteAtomically, ReplacesASymbolicLinkNotItsTarget) {
  TempDir dir;
  test::writeFile(dir / "target", "keep");
  test::makeDirectories(dir / "d");
  // Rename replaces the link itself, whereas opening the destination for writing would follow it
  // and overwrite the target.
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "d/f").c_str()), 0);
  PosixFileSystem fs;
  test::CountingRandomSource random;
  ASSERT_TRUE(writeAtomically(fs, random, "new", heldPrivateDirectory(dir / "d"), "f", 0600).ok());
  EXPECT_EQ(test::readFile(dir / "target"), "keep");
  EXPECT_EQ(test::readFile(dir / "d/f"), "new");
}

TEST(WriteAtomically, PlantedTemporaryNameIsNeitherFollowedNorReused) {
  // The first UUID the counting source gives.
  const std::string temporary = ".00000000-0000-4000-8000-000000000001.tmp";
  for (const bool asLink : {true, false}) {
    TempDir dir;
    test::makeDirectories(dir / "d");
    test::writeFile(dir / "victim", "keep this content");
    if (asLink) {
      ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / ("d/" + temporary)).c_str()), 0);
    } else {
      test::writeFile(dir / ("d/" + temporary), "planted content", 0600);
    }
    PosixFileSystem fs;
    // A new source each round starts counting again, so both rounds meet the planted name.
    test::CountingRandomSource random;
    EXPECT_EQ(writeAtomically(fs, random, "x", heldPrivateDirectory(dir / "d"), "f", 0600).failure().reason(),
              Reason::cannotCreate)
        << asLink;
    EXPECT_EQ(test::readFile(dir / "victim"), "keep this content") << asLink;
    EXPECT_FALSE(test::exists(dir / "d/f")) << asLink;
    // Cleanup after the failed create must not remove a file that this call did not make.
    if (!asLink) {
      EXPECT_EQ(test::readFile(dir / ("d/" + temporary)), "planted content");
    }
  }
}

}  // namespace
}  // namespace tolvane
