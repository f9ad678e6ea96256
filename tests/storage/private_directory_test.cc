/*
 * Drives the private-directory calls against real directory trees and checks both the Result they
 * return and what is on disk afterwards, above all the mode bits. Where a state is hard to bring
 * about, such as a failing system call, a lost race or one directory under two names, a double
 * stands in for PosixFileSystem and passes on what it does not alter. Refusals are checked by
 * their Reason and by showing that nothing was changed on the way. Rows that need a directory of
 * another user are skipped without root, so an ordinary user's run covers less.
 */
#include "storage/private_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "cli/explanation.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/held_private_directory.h"
#include "support/privileges.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::TempDir;

// The mode given to mkdirat is cut by the umask: 0700 under 0277 comes out as 0500, and under 0777
// as 0. The last two masks therefore pass only if the mode is also set after the creation, at each
// level, before the next one is made inside it.
TEST(EnsurePrivateDirectory, CreatesMissingParentsWith0700UnderAnyUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{000}, mode_t{0277}, mode_t{0777}}) {
    TempDir dir;
    // The TempDir is made before the mask changes, so that 0777 cannot spoil it. The old mask is
    // back before the first ASSERT, which may leave the function and would otherwise pass the mask
    // on to later tests.
    const mode_t old = umask(mask);
    PosixFileSystem fs;
    Result<PrivateDirectory> made = test::ensurePrivateDirectory(fs, dir / "a/b/c");
    umask(old);
    ASSERT_TRUE(made.ok()) << mask;
    EXPECT_TRUE(test::holdsDirectory(made.value().handle(), dir / "a/b/c"));
    EXPECT_EQ(made.value().path(), dir / "a/b/c");
    for (const char* path : {"a", "a/b", "a/b/c"}) EXPECT_EQ(test::modeOf(dir / path), 0700u) << path << mask;
  }
}

// An own directory that is too open is narrowed, not refused: 06755 becomes 0700. The sticky
// directories in Refusals are the contrast.
TEST(EnsurePrivateDirectory, ExistingOwnDirectoryIsRestricted) {
  TempDir dir;
  test::makeDirectories(dir / "open", 0755);
  ::chmod((dir / "open").c_str(), 06755);
  PosixFileSystem fs;
  ASSERT_TRUE(test::ensurePrivateDirectory(fs, dir / "open").ok());
  EXPECT_EQ(test::modeOf(dir / "open"), 0700u);
  // Existing parents are left alone.
  EXPECT_EQ(test::modeOf(dir.path()), 0700u);
}

TEST(EnsurePrivateDirectory, Refusals) {
  TempDir dir;
  test::makeDirectories(dir / "target", 0755);
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  test::writeFile(dir / "file", "x");
  test::makeDirectories(dir / "foreign", 0755);
  // Giving a directory away takes root. Without it just this one row is dropped, and the other
  // refusals are still checked.
  const bool foreign = !test::skipRowWithoutRoot("a directory of another user");
  if (foreign) test::giveToOtherUser(dir / "foreign");
  test::makeDirectories(dir / "shared", 0777);
  ::chmod((dir / "shared").c_str(), 01777);
  // The sticky bit alone is enough for a refusal: 01700 gives group and others nothing, and is
  // still refused as shared.
  test::makeDirectories(dir / "ownSticky", 0700);
  ::chmod((dir / "ownSticky").c_str(), 01700);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A refusal changes no mode at all; and were the root ever accepted by
  // mistake, this double keeps the test from locking up the machine.
  struct NoModeChanges final : test::ForwardingFileSystem {
    int changes = 0;
    // Reports success without changing anything, so a row accepted by mistake gets through to an
    // ok result and is caught by the ASSERT_FALSE below, not hidden behind an error.
    int fchmod(int, mode_t) override {
      ++changes;
      return 0;
    }
  } fs;

  struct Case {
    std::string path;
    Reason reason;
  };
  // "link" leads to a good directory of ours and "dangling" to nothing, yet both give the same
  // reason: the link itself is refused, whatever it points to. "file/below" fails at its parent,
  // and "/." shows that the root is recognised in another spelling too.
  const Case cases[] = {
      {dir / "link", Reason::isASymbolicLink},
      {dir / "dangling", Reason::isASymbolicLink},
      {dir / "file", Reason::notADirectory},
      {dir / "foreign", Reason::notYours},
      {dir / "file/below", Reason::notADirectory},
      {dir / "shared", Reason::shared},
      {dir / "ownSticky", Reason::shared},
      {dir / "fifo", Reason::notADirectory},
      {"/", Reason::isTheRoot},
      {"/.", Reason::isTheRoot},
  };
  for (const Case& c : cases) {
    if (c.path == dir / "foreign" && !foreign) continue;
    // lstat looks at the link itself; the target's mode is checked after the loop. For
    // "file/below" lstat fails, and the zeroed structs then compare equal.
    struct stat before {};
    ::lstat(c.path.c_str(), &before);
    const Result<PrivateDirectory> result = test::ensurePrivateDirectory(fs, c.path);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.failure().reason(), c.reason) << c.path << ": " << describeFailure(result.failure());
    struct stat after {};
    ::lstat(c.path.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode) << c.path << " is left as it was";
  }
  // The double swallows each fchmod, so the unchanged modes above cannot show that one was tried.
  // This counter can.
  EXPECT_EQ(fs.changes, 0);
  EXPECT_EQ(test::modeOf(dir / "target"), 0755u) << "a link's target is not touched";
}

TEST(EnsurePrivateDirectory, FailedCreationPassesTheSystemError) {
  TempDir dir;
  test::FaultyFileSystem fs;
  // Two directories are missing here, "missing" and "missing/events". Failing the first mkdirat
  // makes the parent the one to be named, not the path that was asked for.
  fs.inject({test::FaultyFileSystem::Call::mkdirat, 1, EACCES, true});
  const Result<PrivateDirectory> made = test::ensurePrivateDirectory(fs, dir / "missing/events");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.failure().reason(), Reason::cannotCreate);
  EXPECT_EQ(made.failure().error(), EACCES);
  // The explanation names the directory that could not be made.
  EXPECT_EQ(describeFailure(made.failure()),
            "ancestor '" + (dir / "missing") + "' cannot be created: " + std::strerror(EACCES));

  test::makeDirectories(dir / "exists", 0755);
  // The directory has to start at 0755 for this: its mode needs a change, so the injected fchmod
  // failure is reached.
  test::FaultyFileSystem chmodFails;
  chmodFails.inject({test::FaultyFileSystem::Call::fchmod, 1, EPERM});
  EXPECT_EQ(test::ensurePrivateDirectory(chmodFails, dir / "exists").failure(),
            Failure::at(Reason::cannotChangeMode, PathRole::privateDirectory, dir / "exists", EPERM));

  // The walk opens "/" first, so failing the first openat blames the root, as an ancestor,
  // although the path asked for is much deeper.
  test::FaultyFileSystem openFails;
  openFails.inject({test::FaultyFileSystem::Call::openat, 1, EACCES});
  EXPECT_EQ(test::ensurePrivateDirectory(openFails, dir / "exists").failure(),
            Failure::at(Reason::cannotOpen, PathRole::ancestor, "/", EACCES));
}

TEST(EnsurePrivateDirectory, RacingCreatorCountsAsCreated) {
  // The directory appears between our open and our mkdirat: EEXIST must
  // count as success, and the directory is still checked.
  TempDir dir;
  // A double wins the race on every run, which a second thread could not promise. It creates the
  // directory with 0755, so the 0700 expected below shows that the loser of the race still
  // restricts what it finds.
  struct Racer final : test::ForwardingFileSystem {
    int mkdirat(int d, const char* n, mode_t m) override {
      ::mkdirat(d, n, 0755);  // the other process wins the race
      return real.mkdirat(d, n, m);
    }
  } racer;
  ASSERT_TRUE(test::ensurePrivateDirectory(racer, dir / "events").ok());
  EXPECT_EQ(test::modeOf(dir / "events"), 0700u);
}

// One directory under two names (here a double reports the state
// directory as the events directory, as root's bind mount of one over the
// other makes them) is refused before anything changes, naming both;
// three directories of their own pass.
TEST(OpenPrivateDirectories, OneDirectoryUnderTwoNamesIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* name;
    const char* joined;              // reported as the events directory; none when null
    std::optional<Failure> refusal;  // with "<base>" for the base's path
  };
  // The failure is expected to name the later of the two directories as its path and the earlier
  // one, events, as the related path, following the order of `needed` below.
  const Case cases[] = {
      {"three of their own", nullptr, std::nullopt},
      {"the state directory is the events directory", "bridge-state",
       Failure::at(Reason::sameDirectoryAs, PathRole::stateDirectory, "<base>/bridge-state")
           .withRelated({"<base>/events"})},
      {"the launchers directory is the events directory", "launchers",
       Failure::at(Reason::sameDirectoryAs, PathRole::launchersDirectory, "<base>/launchers")
           .withRelated({"<base>/events"})},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string base = dir / "base";
    for (const char* name : {"events", "bridge-state", "launchers"}) test::makeDirectories(base + "/" + name, 0755);
    struct JoinsTwoNames final : test::ForwardingFileSystem {
      std::string joined;
      std::string eventsPath;
      int joinedFd = -1;
      // Remembers the descriptor opened for the joined name. The comparison works because the
      // directory is opened by its bare name, relative to the base's descriptor.
      int openat(int d, const char* p, int flags, mode_t mode) override {
        const int fd = real.openat(d, p, flags, mode);
        if (fd >= 0 && joined == p) joinedFd = fd;
        return fd;
      }
      // Device and inode number together identify a directory, so copying these two fields makes
      // the joined one look like events. Owner and mode stay its own, which leaves the identity as
      // the sole ground for a refusal.
      int fstat(int fd, struct stat* status) override {
        const int result = real.fstat(fd, status);
        struct stat events {};
        if (result == 0 && fd == joinedFd && ::stat(eventsPath.c_str(), &events) == 0) {
          status->st_dev = events.st_dev;
          status->st_ino = events.st_ino;
        }
        return result;
      }
    } fs;
    fs.joined = c.joined != nullptr ? c.joined : "";
    fs.eventsPath = base + "/events";
    const NeededDirectory needed[] = {{"events", PathRole::eventsDirectory},
                                      {"bridge-state", PathRole::stateDirectory},
                                      {"launchers", PathRole::launchersDirectory}};
    const Result<std::vector<PrivateDirectory>> opened = openPrivateDirectories(fs, base, needed);
    if (!c.refusal) {
      ASSERT_TRUE(opened.ok()) << c.name << ": " << describeFailure(opened.failure());
      EXPECT_EQ(opened.value().size(), 3u) << c.name;
      continue;
    }
    ASSERT_FALSE(opened.ok()) << c.name;
    Failure expected = *c.refusal;
    EXPECT_EQ(opened.failure().reason(), expected.reason()) << c.name;
    EXPECT_EQ(opened.failure().role(), expected.role()) << c.name;
    // The table is built before the TempDir exists, so its paths begin with "<base>", which is six
    // characters long: "<base>/events" becomes the base's path followed by "/events".
    const auto withBase = [&](std::string text) { return text.replace(0, 6, base); };
    EXPECT_EQ(opened.failure().path(), withBase(expected.path())) << c.name;
    ASSERT_EQ(opened.failure().related().size(), 1u) << c.name;
    EXPECT_EQ(opened.failure().related().front(), withBase(expected.related().front())) << c.name;
    // All three are checked, since events is opened before the clash is found: restricting each
    // directory as soon as it was opened would already have turned it into 0700.
    for (const char* name : {"events", "bridge-state", "launchers"}) {
      EXPECT_EQ(test::modeOf(base + "/" + name), 0755u) << c.name << ": " << name << " left as it was";
    }
  }
}

TEST(EnsurePrivateSubdirectory, MadeInsideTheHeldDirectory) {
  TempDir dir;
  PosixFileSystem fs;
  Result<PrivateDirectory> parent = test::ensurePrivateDirectory(fs, dir / "base");
  ASSERT_TRUE(parent.ok());
  // The name is renamed away after the parent was opened: the child still
  // lands in the directory that was checked, not at the path.
  ASSERT_EQ(::rename((dir / "base").c_str(), (dir / "moved").c_str()), 0);
  // A decoy under the old name: a child made by path would land here, and the empty listing below
  // shows that none did.
  test::makeDirectories(dir / "base", 0755);
  const mode_t old = umask(077);
  Result<PrivateDirectory> child = ensurePrivateSubdirectory(fs, parent.value(), "run");
  umask(old);
  ASSERT_TRUE(child.ok());
  // The child's path is put together from the path the parent was opened by. It still says
  // "base/run" although the directory now lies in "moved/run", so it serves for messages and not
  // for finding the directory again.
  EXPECT_EQ(child.value().path(), dir / "base/run");
  EXPECT_EQ(test::modeOf(dir / "moved/run"), 0700u);
  EXPECT_EQ(test::listTree(dir / "base"), std::vector<std::string>{});

  // An entry that is not a directory of ours is refused.
  ASSERT_EQ(::symlink((dir / "base").c_str(), (dir / "moved/link").c_str()), 0);
  // The link leads to a directory of ours that would pass by itself, so the refusal is for being a
  // link.
  EXPECT_EQ(ensurePrivateSubdirectory(fs, parent.value(), "link").failure().reason(), Reason::isASymbolicLink);
  if (!test::skipRowWithoutRoot("a subdirectory of another user")) {
    test::makeDirectories(dir / "moved/theirs", 0755);
    test::giveToOtherUser(dir / "moved/theirs");
    EXPECT_EQ(ensurePrivateSubdirectory(fs, parent.value(), "theirs").failure().reason(), Reason::notYours);
    EXPECT_EQ(test::modeOf(dir / "moved/theirs"), 0755u);
  }
}

TEST(RecheckPrivateDirectory, RestoresTheModeAndRefusesAnotherOwner) {
  TempDir dir;
  PosixFileSystem fs;
  Result<PrivateDirectory> held = test::ensurePrivateDirectory(fs, dir / "d");
  ASSERT_TRUE(held.ok());
  ::chmod((dir / "d").c_str(), 0755);
  ASSERT_TRUE(recheckPrivateDirectory(fs, held.value()).ok());
  EXPECT_EQ(test::modeOf(dir / "d"), 0700u);
  if (test::skipRowWithoutRoot("a held directory given to another user")) return;
  // Root could still change the mode of this directory, so the refusal has to come from comparing
  // the owner, not from a failing fchmod.
  test::giveToOtherUser(dir / "d");
  EXPECT_EQ(recheckPrivateDirectory(fs, held.value()).failure().reason(), Reason::notYours);
}

}  // namespace
}  // namespace tolvane
