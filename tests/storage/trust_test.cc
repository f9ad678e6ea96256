// The trust rules themselves, as tables of what a status shows: who may own
// and write what a run passes through, works in, reads or locks. The
// statuses are made up; the file system double only answers who the user
// is and what an extended ACL grants.
#include "storage/trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "support/forwarding_file_system.h"

namespace tolvane {
namespace {

constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1003;
constexpr gid_t kStaff = 20;
constexpr gid_t kAdmin = 80;

// Real and effective user agree, so the rules judge each status as kUser would meet it. The ACL
// answer ignores the descriptor it is asked about, which is why the tests can pass -1 for one.
class AsUser final : public test::ForwardingFileSystem {
 public:
  uid_t getuid() override { return kUser; }
  uid_t geteuid() override { return kUser; }
  int aclGrantsWriteToOthers(int, uid_t) override { return aclGrants; }
  int aclGrants = 0;
};

// Fields not named here stay zero. The defaults are the ordinary case, so a row spells out the
// group or the link count only where the rule under test turns on it.
struct stat statusOf(mode_t type, mode_t mode, uid_t owner, gid_t group = kStaff, nlink_t links = 1) {
  struct stat status {};
  status.st_mode = type | mode;
  status.st_uid = owner;
  status.st_gid = group;
  status.st_nlink = links;
  return status;
}

// Success becomes nullopt, so one comparison covers both outcomes, and failure() is asked only of
// a status that failed.
std::optional<Reason> reasonOf(const Status& status) {
  if (status.ok()) return std::nullopt;
  return status.failure().reason();
}

// Group write counts as others' unless the group is the one given as root's; write for everyone
// counts whatever the group. With kAdmin as root's group, 0775 of kAdmin gives false, 0775 of
// kStaff gives true, and 0777 of kAdmin gives true because the last digit still grants write.
TEST(Trust, WhoMayWriteThroughTheMode) {
  struct Row {
    mode_t mode;
    gid_t group;
    std::optional<gid_t> rootsGroup;
    bool others;
  };
  const Row rows[] = {
      {0755, kStaff, std::nullopt, false}, {0775, kStaff, std::nullopt, true}, {0757, kStaff, std::nullopt, true},
      {0775, kAdmin, std::nullopt, true},  {0775, kAdmin, kAdmin, false},      {0775, kStaff, kAdmin, true},
      {0777, kAdmin, kAdmin, true},        {0755, kAdmin, kAdmin, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(writableByOthers(row.mode, row.group, row.rootsGroup), row.others)
        << std::oct << row.mode << std::dec << " group " << row.group;
  }
}

// Root and the user may both own a directory that is only passed through. The sticky bit excuses
// write for everyone, but not a foreign owner: 01777 passes for root and is refused for kOther.
TEST(Trust, DirectoriesOnTheWay) {
  struct Row {
    const char* what;
    struct stat status;
    int aclGrants;
    std::optional<Reason> refused;
  };
  // The admin group's write is root's only on macOS, where it can become
  // root; elsewhere a group-writable directory is refused whatever its group.
  const std::optional<Reason> adminWrite = kRootsGroup ? std::nullopt : std::optional<Reason>(Reason::writableByOthers);
  const Row rows[] = {
      {"root's 0755", statusOf(S_IFDIR, 0755, 0), 0, std::nullopt},
      {"the user's 0700", statusOf(S_IFDIR, 0700, kUser), 0, std::nullopt},
      {"another user's", statusOf(S_IFDIR, 0755, kOther), 0, Reason::ownedByAnotherUser},
      {"root's, writable by its group", statusOf(S_IFDIR, 0775, 0), 0, Reason::writableByOthers},
      {"the user's, writable by others", statusOf(S_IFDIR, 0757, kUser), 0, Reason::writableByOthers},
      {"root's sticky 1777, as /tmp", statusOf(S_IFDIR, 01777, 0), 0, std::nullopt},
      {"another user's sticky 1777", statusOf(S_IFDIR, 01777, kOther), 0, Reason::ownedByAnotherUser},
      {"the user's 0755 with an ACL entry that lets others write", statusOf(S_IFDIR, 0755, kUser), 1,
       Reason::writableThroughAcl},
      {"the user's 0775 of the admin group, as Homebrew's prefix", statusOf(S_IFDIR, 0775, kUser, kAdmin), 0,
       adminWrite},
      {"root's 0777 of the admin group", statusOf(S_IFDIR, 0777, 0, kAdmin), 0, Reason::writableByOthers},
  };
  for (const Row& row : rows) {
    AsUser fs;
    // Only the ACL row sets this to 1; its owner and mode 0755 would pass by themselves, so the
    // refusal must come from the ACL answer.
    fs.aclGrants = row.aclGrants;
    EXPECT_EQ(reasonOf(trustWalkedDirectory(fs, -1, row.status, "/d")), row.refused) << row.what;
  }
}

// The three links all carry 0777, so only the owner can make the difference between them.
TEST(Trust, LinksOnTheWayAndProgramFiles) {
  AsUser fs;
  EXPECT_TRUE(trustLink(fs, statusOf(S_IFLNK, 0777, 0), "/l").ok());
  EXPECT_TRUE(trustLink(fs, statusOf(S_IFLNK, 0777, kUser), "/l").ok());
  EXPECT_EQ(reasonOf(trustLink(fs, statusOf(S_IFLNK, 0777, kOther), "/l")), Reason::ownedByAnotherUser);

  EXPECT_TRUE(trustProgramFile(fs, -1, statusOf(S_IFREG, 0555, 0), "/p").ok());
  EXPECT_TRUE(trustProgramFile(fs, -1, statusOf(S_IFREG, 0755, kUser), "/p").ok());
  EXPECT_EQ(reasonOf(trustProgramFile(fs, -1, statusOf(S_IFREG, 0775, kUser), "/p")), Reason::fileWritableByOthers);
  EXPECT_EQ(reasonOf(trustProgramFile(fs, -1, statusOf(S_IFREG, 0755, kOther), "/p")), Reason::ownedByAnotherUser);
  // Owner and mode are the ones that passed for a regular file above, so the type alone causes
  // this refusal.
  EXPECT_EQ(reasonOf(trustProgramFile(fs, -1, statusOf(S_IFDIR, 0755, kUser), "/p")), Reason::notARegularFile);
}

// Stricter than for directories on the way: root's ownership is refused, and so is the sticky bit,
// even on the user's own 01700. Reading by others is no obstacle, as 0755 passes, but group write
// is.
TEST(Trust, DirectoriesTheRunWorksIn) {
  struct Row {
    const char* what;
    struct stat status;
    std::optional<Reason> refused;
  };
  const Row rows[] = {
      {"the user's 0700", statusOf(S_IFDIR, 0700, kUser), std::nullopt},
      {"the user's 0755, made private later", statusOf(S_IFDIR, 0755, kUser), std::nullopt},
      {"root's", statusOf(S_IFDIR, 0700, 0), Reason::notYours},
      {"another user's", statusOf(S_IFDIR, 0700, kOther), Reason::notYours},
      {"the user's sticky", statusOf(S_IFDIR, 01700, kUser), Reason::shared},
      {"the user's, writable by its group", statusOf(S_IFDIR, 0770, kUser), Reason::othersMayHaveWritten},
      // Files others left there stay whoever the group is.
      {"the user's, writable by the admin group", statusOf(S_IFDIR, 0770, kUser, kAdmin), Reason::othersMayHaveWritten},
  };
  for (const Row& row : rows) {
    AsUser fs;
    EXPECT_EQ(reasonOf(trustWorkDirectory(fs, -1, row.status, PathRole::eventsDirectory, "/e")), row.refused)
        << row.what;
  }
}

// Bits for the group or others are refused even without write: 0640 for read, 0601 for the lone
// execute bit. A link count of 2 is refused although owner and mode are in order.
TEST(Trust, FilesTheRunReadsOrLocks) {
  struct Row {
    const char* what;
    struct stat status;
    std::optional<Reason> problem;
  };
  const Row rows[] = {
      {"the user's 0600", statusOf(S_IFREG, 0600, kUser), std::nullopt},
      {"the user's 0400", statusOf(S_IFREG, 0400, kUser), std::nullopt},
      {"a directory", statusOf(S_IFDIR, 0700, kUser), Reason::notARegularFile},
      {"a FIFO", statusOf(S_IFIFO, 0600, kUser), Reason::notARegularFile},
      {"another user's", statusOf(S_IFREG, 0600, kOther), Reason::notYours},
      {"root's", statusOf(S_IFREG, 0600, 0), Reason::notYours},
      {"a second name", statusOf(S_IFREG, 0600, kUser, kStaff, 2), Reason::hasAnotherName},
      {"readable by its group", statusOf(S_IFREG, 0640, kUser), Reason::openToOthers},
      {"any bit for others", statusOf(S_IFREG, 0601, kUser), Reason::openToOthers},
  };
  for (const Row& row : rows) {
    AsUser fs;
    // The reason comes back directly rather than in a Status, so it needs no reasonOf.
    EXPECT_EQ(privateFileProblem(fs, row.status), row.problem) << row.what;
  }
}

}  // namespace
}  // namespace tolvane
