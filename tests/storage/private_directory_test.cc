#include "storage/private_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/paths.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using testing::TempDir;

TEST(Paths, Standardise) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/tmp/a/./b/../c/", "/tmp/a/c"}, {"//x//y//", "/x/y"}, {"/", "/"},         {"/..", "/"},
      {"/a/b/../../..", "/"},           {"/a b/c", "/a b/c"}, {"/a/.b", "/a/.b"}, {"/a/...", "/a/..."},
  };
  for (const Case& c : cases) EXPECT_EQ(standardisePath(c.in), c.out) << c.in;
  EXPECT_EQ(parentDirectory("/x/y/events"), "/x/y");
  EXPECT_EQ(parentDirectory("/events"), "/");
  EXPECT_EQ(joinPath("/", "bridge-state"), "/bridge-state");
  EXPECT_EQ(joinPath("/x", "y"), "/x/y");
}

TEST(EventsDirectory, OverrideAndDefault) {
  const HomeLookup home = [](const EnvironmentSnapshot&) -> std::optional<std::string> { return "/home/u"; };
  const HomeLookup noHome = [](const EnvironmentSnapshot&) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_EQ(eventsDirectory({}, home).value(), "/home/u/Library/Application Support/Tolvane/events");
  EXPECT_EQ(eventsDirectory({{"TOLVANE_EVENT_DIR", "/tmp/a/./b/../c/"}}, home).value(), "/tmp/a/c");
  EXPECT_EQ(eventsDirectory({{"TOLVANE_EVENT_DIR", "/x y//events"}}, home).value(), "/x y/events");
  for (const std::string& bad :
       {std::string(""), std::string("events"), std::string("./events"), std::string("/tmp/a\0b", 8)}) {
    const auto result = eventsDirectory({{"TOLVANE_EVENT_DIR", bad}}, home);
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_TRUE(result.failure().is(BridgeError::unsafePath));
  }
  EXPECT_FALSE(eventsDirectory({}, noHome).ok());
  // The home is only looked up when it is needed.
  EXPECT_TRUE(eventsDirectory({{"TOLVANE_EVENT_DIR", "/e"}}, noHome).ok());
  EXPECT_EQ(eventsDirectory({{"HOME", "/h"}}).value(), "/h/Library/Application Support/Tolvane/events");
  EXPECT_EQ(homeDirectory({{"HOME", "/h"}}), "/h");
  EXPECT_TRUE(homeDirectory({{"HOME", "relative"}}).value_or("/").starts_with("/"));
}

TEST(EnsurePrivateDirectory, CreatesMissingParentsWith0700UnderAnyUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{000}, mode_t{0277}}) {
    TempDir dir;
    const mode_t old = umask(mask);
    PosixFileSystem fs;
    const Status status = ensurePrivateDirectory(fs, dir / "a/b/c");
    umask(old);
    ASSERT_TRUE(status.ok()) << mask;
    for (const char* path : {"a", "a/b", "a/b/c"}) EXPECT_EQ(testing::modeOf(dir / path), 0700u) << path << mask;
  }
}

TEST(EnsurePrivateDirectory, ExistingOwnDirectoryIsRestricted) {
  TempDir dir;
  testing::makeDirectories(dir / "open", 0755);
  ::chmod((dir / "open").c_str(), 04755);
  PosixFileSystem fs;
  ASSERT_TRUE(ensurePrivateDirectory(fs, dir / "open").ok());
  EXPECT_EQ(testing::modeOf(dir / "open"), 0700u);
  // Existing parents are left alone.
  EXPECT_EQ(testing::modeOf(dir.path()), 0700u);
}

TEST(EnsurePrivateDirectory, Refusals) {
  TempDir dir;
  testing::makeDirectories(dir / "target", 0755);
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  testing::writeFile(dir / "file", "x");
  testing::makeDirectories(dir / "foreign", 0755);
  ASSERT_EQ(::chown((dir / "foreign").c_str(), 65534, 65534), 0) << "tests run as root";
  PosixFileSystem fs;

  for (const char* path : {"link", "file", "foreign", "file/below"}) {
    const Status status = ensurePrivateDirectory(fs, dir / path);
    ASSERT_FALSE(status.ok()) << path;
    EXPECT_TRUE(status.failure().is(BridgeError::unsafePath)) << path;
  }
  EXPECT_EQ(testing::modeOf(dir / "target"), 0755u) << "a link's target is not touched";
  EXPECT_EQ(testing::modeOf(dir / "foreign"), 0755u);
}

TEST(EnsurePrivateDirectory, FailedCreationPassesTheSystemError) {
  TempDir dir;
  testing::FaultyFileSystem fs;
  fs.inject({testing::FaultyFileSystem::Call::mkdir, 1, EACCES, true});
  const Status status = ensurePrivateDirectory(fs, dir / "missing/events");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure(), Failure::system(EACCES));

  testing::FaultyFileSystem chmodFails;
  testing::makeDirectories(dir / "exists");
  chmodFails.inject({testing::FaultyFileSystem::Call::chmod, 1, EPERM});
  EXPECT_TRUE(ensurePrivateDirectory(chmodFails, dir / "exists").failure().is(BridgeError::unsafePath));

  testing::FaultyFileSystem lstatFails;
  lstatFails.inject({testing::FaultyFileSystem::Call::lstat, 1, EACCES});
  EXPECT_TRUE(ensurePrivateDirectory(lstatFails, dir / "exists").failure().is(BridgeError::unsafePath));
}

TEST(EnsurePrivateDirectory, RacingCreatorCountsAsCreated) {
  // The directory appears between our lstat and our mkdir: mkdir's EEXIST
  // must count as success, and the directory is still checked.
  TempDir dir;
  struct Racer final : testing::ForwardingFileSystem {
    int mkdir(const char* p, mode_t m) override {
      ::mkdir(p, 0755);  // the other process wins the race
      return real.mkdir(p, m);
    }
  } racer;
  ASSERT_TRUE(ensurePrivateDirectory(racer, dir / "events").ok());
  EXPECT_EQ(testing::modeOf(dir / "events"), 0700u);
}

}  // namespace
}  // namespace tolvane
