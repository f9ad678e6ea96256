/*
 * Walks paths to directories in real temporary trees and checks which directory ends up held,
 * which ones are created, and where and why a walk stops. The tables arrange a tree, open the
 * walked path through test::openTrustedDirectory, and compare the held directory or the failure
 * with the row. Conditions that are hard to arrange in a real tree, such as a different user or a
 * '..' that leads elsewhere, come from doubles that override the user IDs or openat and forward
 * the rest. Refused walks are also checked for leaving nothing new behind.
 */
#include "storage/trusted_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "cli/explanation.h"
#include "support/forwarding_file_system.h"
#include "support/held_private_directory.h"
#include "support/privileges.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::TempDir;

// Another user as far as the walk can tell, without any privilege: the
// seam's user IDs are this one's.
struct PretendUser final : test::ForwardingFileSystem {
  explicit PretendUser(uid_t uid, uid_t euid) : uid(uid), euid(euid) {}
  uid_t getuid() override { return uid; }
  uid_t geteuid() override { return euid; }
  int opens = 0;
  // Counted before it is forwarded, so a failed open counts too, and a count of zero proves that
  // the walk never tried one.
  int openat(int d, const char* p, int f, mode_t m) override {
    ++opens;
    return real.openat(d, p, f, m);
  }
  uid_t uid, euid;
};

TEST(TrustedPath, AncestriesThatPass) {
  struct Row {
    const char* what;
    std::function<void(const std::string& root)> arrange;
    std::string walked;    // relative to the root
    std::string expected;  // the directory that must be held, relative to the root
  };
  const Row rows[] = {
      {"directories of the user", [](const std::string& r) { test::makeDirectories(r + "/a/b", 0755); }, "a/b", "a/b"},
      {"'.' and '//' components", [](const std::string& r) { test::makeDirectories(r + "/a/b", 0700); }, "./a//./b/",
       "a/b"},
      {"the user's own directory in a sticky one anyone can write",
       [](const std::string& r) {
         // This directory is open to everyone, and the sticky bit set next is what makes it
         // acceptable; mine then passes as the user's own.
         test::makeDirectories(r + "/tmp", 0777);
         ::chmod((r + "/tmp").c_str(), 01777);
         test::makeDirectories(r + "/tmp/mine", 0700);
       },
       "tmp/mine", "tmp/mine"},
      {"a relative link of the user's (as /tmp -> private/tmp)",
       [](const std::string& r) {
         test::makeDirectories(r + "/private/tmp/x", 0755);
         ::symlink("private/tmp", (r + "/tmp").c_str());
       },
       "tmp/x", "private/tmp/x"},
      {"an absolute link, then a link whose target climbs with '..'",
       [](const std::string& r) {
         // The walk of abs/deep/up arrives in real/deep, and the target ../../other climbs from
         // there: to real, to the root, and down into other.
         test::makeDirectories(r + "/real/deep", 0755);
         test::makeDirectories(r + "/other", 0755);
         ::symlink((r + "/real").c_str(), (r + "/abs").c_str());
         ::symlink("../../other", (r + "/real/deep/up").c_str());
       },
       "abs/deep/up", "other"},
      {"'..' in the walked path itself", [](const std::string& r) { test::makeDirectories(r + "/a/b", 0755); },
       "a/b/../b/..", "a"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    row.arrange(dir.path());
    PosixFileSystem fs;
    const std::string path = dir.path() + "/" + row.walked;
    Result<HeldDirectory> held = test::openTrustedDirectory(fs, path);
    ASSERT_TRUE(held.ok()) << row.what << ": " << describeFailure(held.failure());
    EXPECT_TRUE(test::holdsDirectory(held.value().handle(), dir / row.expected)) << row.what;
    // path() keeps the path as it was asked for, links and dots included, while the handle is on
    // the directory they resolve to.
    EXPECT_EQ(held.value().path(), path) << row.what;
    EXPECT_TRUE(held.value().ownedByUser()) << row.what;
  }
}

// The modes must not depend on the umask: under 0777 a plain mkdir would leave mode 0000, yet each
// of the three new directories has to come out as 0700.
TEST(TrustedPath, MissingDirectoriesAreMadePrivateInsideTheUsersOwn) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0777}}) {
    TempDir dir;
    // The mask belongs to the whole process, so it is set after the temporary directory is made
    // and put back before the first assertion, which may leave the function.
    const mode_t old = ::umask(mask);
    PosixFileSystem fs;
    Result<HeldDirectory> held = test::openTrustedDirectory(fs, dir / "a/b/c");
    ::umask(old);
    ASSERT_TRUE(held.ok()) << mask;
    EXPECT_TRUE(test::holdsDirectory(held.value().handle(), dir / "a/b/c"));
    for (const char* path : {"a", "a/b", "a/b/c"}) EXPECT_EQ(test::modeOf(dir / path), 0700u) << path << mask;
  }
}

TEST(TrustedPath, Refusals) {
  struct Row {
    const char* what;
    // Giving a file to another user takes root, so the rows that call other are skipped without
    // it.
    bool needsRoot;
    std::function<void(const std::string& root)> arrange;
    std::string walked;
    Reason reason;
    PathRole role;
    std::string stoppedAt;  // the path in the failure, relative to the root
  };
  // lchown changes a link itself instead of what it points to, which the planted link needs: its
  // target has to stay the user's.
  const auto other = [](const std::string& path) {
    if (::lchown(path.c_str(), test::otherUser(), test::otherGroup()) != 0) ADD_FAILURE() << path;
  };
  const auto sticky = [](const std::string& path) {
    test::makeDirectories(path, 0777);
    ::chmod(path.c_str(), 01777);
  };
  const Row rows[] = {
      {"an ancestor anyone can write", false,
       [](const std::string& r) {
         test::makeDirectories(r + "/pub/a", 0755);
         ::chmod((r + "/pub").c_str(), 0777);
       },
       "pub/a", Reason::writableByOthers, PathRole::ancestor, "pub"},
      {"an ancestor its group can write", false,
       [](const std::string& r) {
         test::makeDirectories(r + "/group/a", 0755);
         ::chmod((r + "/group").c_str(), 0775);
       },
       "group/a", Reason::writableByOthers, PathRole::ancestor, "group"},
      {"a regular file on the way", false, [](const std::string& r) { test::writeFile(r + "/file", "x"); }, "file/a",
       Reason::notADirectory, PathRole::ancestor, "file"},
      {"a link to a regular file", false,
       [](const std::string& r) {
         test::writeFile(r + "/file", "x");
         ::symlink("file", (r + "/link").c_str());
       },
       "link/a", Reason::notADirectory, PathRole::ancestor, "file"},
      {"links that lead in a circle", false,
       [](const std::string& r) {
         ::symlink("b", (r + "/a").c_str());
         ::symlink("a", (r + "/b").c_str());
       },
       "a/x", Reason::tooManyLinks, PathRole::symbolicLink, "a"},
      {"a link whose target makes a directory only to climb out of it again", false,
       [](const std::string& r) {
         // The target would need new created in base only to climb out of it: new/.. is base, and
         // base/.. is the root. The walk must stop at base/new without making it.
         test::makeDirectories(r + "/base", 0700);
         ::symlink("new/../../elsewhere", (r + "/base/l").c_str());
       },
       "base/l/events", Reason::climbsOutOfMissing, PathRole::ancestor, "base/new"},
      {"an ancestor of another user", true,
       [&](const std::string& r) {
         test::makeDirectories(r + "/theirs/a", 0755);
         other(r + "/theirs");
       },
       "theirs/a", Reason::ownedByAnotherUser, PathRole::ancestor, "theirs"},
      {"another user's directory planted in a sticky one", true,
       [&](const std::string& r) {
         sticky(r + "/tmp");
         test::makeDirectories(r + "/tmp/tolvane", 0777);
         other(r + "/tmp/tolvane");
       },
       "tmp/tolvane/events", Reason::ownedByAnotherUser, PathRole::ancestor, "tmp/tolvane"},
      {"another user's link planted in a sticky one", true,
       [&](const std::string& r) {
         sticky(r + "/tmp");
         // This directory is the user's and private, so it would pass by itself; the refusal must
         // come from the owner of the link.
         test::makeDirectories(r + "/documents", 0700);
         ::symlink((r + "/documents").c_str(), (r + "/tmp/tolvane").c_str());
         other(r + "/tmp/tolvane");
       },
       "tmp/tolvane/events", Reason::ownedByAnotherUser, PathRole::symbolicLink, "tmp/tolvane"},
      {"a missing directory in another user's tree", true,
       [&](const std::string& r) {
         test::makeDirectories(r + "/home", 0755);
         other(r + "/home");
       },
       "home/Library/Tolvane", Reason::ownedByAnotherUser, PathRole::ancestor, "home"},
  };
  for (const Row& row : rows) {
    if (row.needsRoot && test::skipRowWithoutRoot(row.what)) continue;
    TempDir dir;
    row.arrange(dir.path());
    // Taken after arranging and before the walk, so a directory made on the way to a refusal shows
    // up as a difference.
    const std::vector<std::string> before = test::listTree(dir.path());
    PosixFileSystem fs;
    Result<HeldDirectory> held = test::openTrustedDirectory(fs, dir / row.walked);
    ASSERT_FALSE(held.ok()) << row.what;
    const Failure& failure = held.failure();
    EXPECT_EQ(failure.reason(), row.reason) << row.what << ": " << describeFailure(failure);
    EXPECT_EQ(failure.role(), row.role) << row.what << ": " << describeFailure(failure);
    // The failure names the place where the walk stopped, not the whole path asked for: pub for
    // pub/a.
    EXPECT_EQ(failure.path(), dir / row.stoppedAt) << row.what;
    EXPECT_EQ(test::listTree(dir.path()), before) << row.what << ": nothing is created";
  }
}

TEST(TrustedPath, CreatesOnlyInsideTheUsersOwnDirectories) {
  TempDir dir;
  test::makeDirectories(dir / "shared", 0755);
  // The directory is this process's; to a user of another ID it is
  // someone else's, and if that is root's, trusted but not theirs to fill.
  struct stat status {};
  ASSERT_EQ(::stat((dir / "shared").c_str(), &status), 0);
  // The owner's ID plus one is neither the owner nor root. It serves as both real and effective ID
  // below, so the walk is not refused for a difference between the two.
  const uid_t stranger = status.st_uid + 1;
  PretendUser fs(stranger, stranger);
  Result<HeldDirectory> held = test::openTrustedDirectory(fs, dir / "shared/Tolvane");
  ASSERT_FALSE(held.ok());
  // Run as root, the directory is root's: it passes as an ancestor, but nothing may be created in
  // it. Run as anyone else, the walk already fails on ownership.
  EXPECT_EQ(held.failure().reason(), status.st_uid == 0 ? Reason::notOursToCreateIn : Reason::ownedByAnotherUser)
      << describeFailure(held.failure());
  EXPECT_FALSE(test::exists(dir / "shared/Tolvane"));
  // An existing root-owned directory is trusted all the same, but not the user's.
  if (status.st_uid == 0) {
    test::makeDirectories(dir / "shared/there", 0755);
    Result<HeldDirectory> there = test::openTrustedDirectory(fs, dir / "shared/there");
    ASSERT_TRUE(there.ok()) << describeFailure(there.failure());
    EXPECT_FALSE(there.value().ownedByUser());
  }
}

TEST(TrustedPath, AnEffectiveUserOtherThanTheRealOneIsRefusedBeforeAnyOpen) {
  TempDir dir;
  // The real ID is the process's own; only the effective ID is off by one, so that difference is
  // what must stop the walk.
  PretendUser fs(::getuid(), ::getuid() + 1);
  Result<HeldDirectory> held = test::openTrustedDirectory(fs, dir / "new/events");
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.failure().reason(), Reason::effectiveUserDiffers);
  EXPECT_EQ(fs.opens, 0);
  EXPECT_FALSE(test::exists(dir / "new"));
}

TEST(TrustedPath, DotDotMustLeadBackToTheDirectoryTheWalkCameThrough) {
  TempDir dir;
  test::makeDirectories(dir / "a/b", 0755);
  // Made with the same owner and mode as a, so nothing but its identity can tell the walk that it
  // is in the wrong place.
  test::makeDirectories(dir / "elsewhere", 0755);
  // A ".." that lands somewhere else than the walk came from (a directory
  // moved meanwhile, say) must not be taken for the walked parent.
  struct Misleading final : test::ForwardingFileSystem {
    std::string elsewhere;
    int openat(int d, const char* p, int f, mode_t m) override {
      // Only the component '..' is diverted: the saved path is opened instead of the parent of the
      // descriptor passed in.
      if (std::string(p) == "..") return real.openat(AT_FDCWD, elsewhere.c_str(), f, m);
      return real.openat(d, p, f, m);
    }
  } fs;
  fs.elsewhere = dir / "elsewhere";
  // c does not exist, so a walk that accepted the wrong parent would go on to create it in
  // elsewhere.
  Result<HeldDirectory> held = test::openTrustedDirectory(fs, dir / "a/b/../c");
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.failure().reason(), Reason::walkedParentChanged);
  EXPECT_EQ(held.failure().path(), dir / "a");
  EXPECT_FALSE(test::exists(dir / "a/c"));
  EXPECT_FALSE(test::exists(dir / "elsewhere/c"));
}

}  // namespace
}  // namespace tolvane
