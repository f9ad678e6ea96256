#include "storage/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/faulty_file_system.h"
#include "support/fixed_seams.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using testing::FaultyFileSystem;
using testing::TempDir;
using Call = FaultyFileSystem::Call;

bool hasTemporaryFile(const std::string& directory) {
  for (const std::string& entry : testing::listTree(directory)) {
    if (entry.ends_with(".tmp")) return true;
  }
  return false;
}

TEST(WriteAtomically, WritesNewAndReplacesOldWithCallersMode) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    TempDir dir;
    testing::makeDirectories(dir / "d");
    testing::writeFile(dir / "d/f.json", "old", 0644);
    PosixFileSystem fs;
    testing::CountingRandomSource random;
    const mode_t old = umask(mask);
    ASSERT_TRUE(writeAtomically(fs, random, "new content", dir / "d/f.json", 0600).ok());
    ASSERT_TRUE(writeAtomically(fs, random, "#!/bin/zsh\n", dir / "d/run.command", 0700).ok());
    umask(old);
    EXPECT_EQ(testing::readFile(dir / "d/f.json"), "new content");
    EXPECT_EQ(testing::modeOf(dir / "d/f.json"), 0600u);
    EXPECT_EQ(testing::modeOf(dir / "d/run.command"), 0700u & ~mask);
    EXPECT_EQ(testing::modeOf(dir / "d"), 0700u);
    EXPECT_FALSE(hasTemporaryFile(dir / "d"));
  }
}

TEST(WriteAtomically, EmptyBufferMakesEmptyFileWithoutWriteCall) {
  TempDir dir;
  FaultyFileSystem fs;
  testing::CountingRandomSource random;
  ASSERT_TRUE(writeAtomically(fs, random, "", dir / "empty.json", 0600).ok());
  EXPECT_EQ(testing::readFile(dir / "empty.json"), "");
  EXPECT_EQ(fs.writeCalls(), 0);
  // The temporary file went through fsync and rename all the same.
  EXPECT_NE(std::find(fs.calls().begin(), fs.calls().end(), Call::fsync), fs.calls().end());
  EXPECT_NE(std::find(fs.calls().begin(), fs.calls().end(), Call::rename), fs.calls().end());
}

TEST(WriteAtomically, InterruptedAndShortWritesStillDeliverEverything) {
  TempDir dir;
  const std::string content(100000, 'x');
  FaultyFileSystem fs;
  testing::CountingRandomSource random;
  fs.interruptWrites(3);
  fs.limitWrites(7);
  ASSERT_TRUE(writeAtomically(fs, random, content, dir / "f", 0600).ok());
  EXPECT_EQ(testing::readFile(dir / "f"), content);
}

TEST(WriteAtomically, EachFailingStepLeavesDestinationAndNoTemporaryFile) {
  struct Case {
    const char* name;
    Call call;
    int failAt;
  };
  const Case cases[] = {
      {"create", Call::open, 1}, {"write", Call::write, 1},   {"later write", Call::write, 2},
      {"fsync", Call::fsync, 1}, {"rename", Call::rename, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::makeDirectories(dir / "d");
    testing::writeFile(dir / "d/f.json", "old");
    FaultyFileSystem fs;
    fs.limitWrites(4);
    fs.inject({c.call, c.failAt, EIO});
    testing::CountingRandomSource random;
    const Status status = writeAtomically(fs, random, "complete new content", dir / "d/f.json", 0600);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_TRUE(status.failure().is(BridgeError::writeFailed)) << c.name;
    EXPECT_EQ(testing::readFile(dir / "d/f.json"), "old") << c.name;
    EXPECT_EQ(testing::listTree(dir / "d"), std::vector<std::string>{"f.json"}) << c.name;
  }
}

TEST(WriteAtomically, ZeroByteWriteFails) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.stallWrites();
  testing::CountingRandomSource random;
  EXPECT_TRUE(writeAtomically(fs, random, "x", dir / "f", 0600).failure().is(BridgeError::writeFailed));
  EXPECT_EQ(testing::listTree(dir.path()), std::vector<std::string>{});
}

TEST(WriteAtomically, CloseResultIsIgnoredAfterRename) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.inject({Call::close, 1, EIO});
  testing::CountingRandomSource random;
  EXPECT_TRUE(writeAtomically(fs, random, "x", dir / "f", 0600).ok());
  EXPECT_EQ(testing::readFile(dir / "f"), "x");
}

TEST(WriteAtomically, DestinationDirectoryOrUnsafeParentFails) {
  TempDir dir;
  PosixFileSystem fs;
  testing::CountingRandomSource random;
  testing::makeDirectories(dir / "d/sub");
  EXPECT_TRUE(writeAtomically(fs, random, "x", dir / "d/sub", 0600).failure().is(BridgeError::writeFailed));
  EXPECT_FALSE(hasTemporaryFile(dir / "d"));

  testing::makeDirectories(dir / "private");
  ASSERT_EQ(::symlink((dir / "private").c_str(), (dir / "alias").c_str()), 0);
  EXPECT_TRUE(writeAtomically(fs, random, "x", dir / "alias/f", 0600).failure().is(BridgeError::unsafePath));
  EXPECT_EQ(testing::listTree(dir / "private"), std::vector<std::string>{});
}

TEST(WriteAtomically, ReplacesASymbolicLinkNotItsTarget) {
  TempDir dir;
  testing::writeFile(dir / "target", "keep");
  testing::makeDirectories(dir / "d");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "d/f").c_str()), 0);
  PosixFileSystem fs;
  testing::CountingRandomSource random;
  ASSERT_TRUE(writeAtomically(fs, random, "new", dir / "d/f", 0600).ok());
  EXPECT_EQ(testing::readFile(dir / "target"), "keep");
  EXPECT_EQ(testing::readFile(dir / "d/f"), "new");
}

TEST(WriteAtomically, PlantedTemporaryNameIsNotFollowed) {
  TempDir dir;
  testing::makeDirectories(dir / "d");
  testing::writeFile(dir / "victim", "keep");
  // The first UUID the counting source gives.
  const std::string planted = dir / "d/.00000000-0000-4000-8000-000000000001.tmp";
  ASSERT_EQ(::symlink((dir / "victim").c_str(), planted.c_str()), 0);
  PosixFileSystem fs;
  testing::CountingRandomSource random;
  EXPECT_TRUE(writeAtomically(fs, random, "x", dir / "d/f", 0600).failure().is(BridgeError::writeFailed));
  EXPECT_EQ(testing::readFile(dir / "victim"), "keep");
}

class ReadSessionPointer : public ::testing::Test {
 protected:
  TempDir dir;
  PosixFileSystem fs;
  const std::string valid = R"({"lastEvent":"started","roundID":"T1","waitSequence":4})";
  std::string path() { return dir / "state.json"; }
};

TEST_F(ReadSessionPointer, AcceptsUpTo4096Bytes) {
  std::string padded = valid;
  padded.insert(padded.size() - 1, std::string(4096 - padded.size(), ' '));
  ASSERT_EQ(padded.size(), 4096u);
  testing::writeFile(path(), padded);
  EXPECT_EQ(readSessionPointer(fs, path()).waitSequence, 4);
  padded.insert(padded.size() - 1, " ");
  testing::writeFile(path(), padded);
  EXPECT_EQ(readSessionPointer(fs, path()), SessionPointer{});
}

TEST_F(ReadSessionPointer, UnsafeOrDamagedReadsAsEmpty) {
  testing::writeFile(dir / "real.json", valid);
  EXPECT_EQ(readSessionPointer(fs, dir / "real.json").roundID, "T1");

  ASSERT_EQ(::symlink((dir / "real.json").c_str(), path().c_str()), 0);
  EXPECT_EQ(readSessionPointer(fs, path()), SessionPointer{}) << "symbolic link";
  ::unlink(path().c_str());

  testing::writeFile(path(), valid);
  ASSERT_EQ(::chown(path().c_str(), 65534, 65534), 0);
  EXPECT_EQ(readSessionPointer(fs, path()), SessionPointer{}) << "another user's";
  ::unlink(path().c_str());

  for (const char* damaged : {"{}", "{\"waitSequence\":1", "[]", "", "{\"waitSequence\":1,\"lastEvent\":2}"}) {
    testing::writeFile(path(), damaged);
    EXPECT_EQ(readSessionPointer(fs, path()), SessionPointer{}) << damaged;
  }
  ::unlink(path().c_str());
  EXPECT_EQ(readSessionPointer(fs, path()), SessionPointer{}) << "missing";
  testing::makeDirectories(path());
  EXPECT_EQ(readSessionPointer(fs, path()), SessionPointer{}) << "directory";
  ::rmdir(path().c_str());
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  EXPECT_EQ(readSessionPointer(fs, path()), SessionPointer{}) << "fifo";
}

TEST_F(ReadSessionPointer, FailedReadIsEmpty) {
  testing::writeFile(path(), valid);
  FaultyFileSystem faulty;
  faulty.inject({Call::read, 1, EIO});
  EXPECT_EQ(readSessionPointer(faulty, path()), SessionPointer{});
}

}  // namespace
}  // namespace tolvane
