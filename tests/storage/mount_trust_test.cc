/*
 * Checks who is held to have mounted a file system, and that a walk down a path stops at a mount
 * made by anyone but root or the user. Text tables feed the mountinfo lookups and the verdict on a
 * mount report directly, so those cases need no real mount. The walk itself runs on real temporary
 * directories through a double that passes one of them off as a FUSE mount. The double gives the
 * same device and mount ID in fstat, statx and mountinfo, and the walk compares these, so a change
 * to one must be made in all.
 */
#include "storage/mount_trust.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/mount.h>
#else
#include <linux/magic.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/explanation.h"
#include "storage/trusted_path.h"
#include "support/forwarding_file_system.h"
#include "support/held_private_directory.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::TempDir;

// The lookup goes by the device field and must read a line as the kernel lays it out: optional
// fields of any number end at a lone "-", and type, source and the file system's own options
// follow. The mounter of a FUSE line is the user_id among those last options. For other types the
// answer is root, uid 0.
TEST(MountTrust, TheMounterOfAFileSystemFromMountinfo) {
  // Lines as the kernel writes them: /proc/self/mountinfo of a host with
  // a home on ext4, a FUSE mount, a bind mount of it and some others.
  const std::string host =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n";
  struct Row {
    const char* what;
    std::string mountinfo;
    std::optional<uid_t> mounter;  // of device 0:52
  };
  // The device has to match as a whole field: 0:520 and 10:52 both contain 0:52 and are still
  // other devices. Several lines of one device are accepted when they agree, so 7 and 7 give 7,
  // while 7 and 0 give nothing. The user_id must be one plain decimal number that fits a uid;
  // 4294967296 is 2^32, one more than 32 bits hold. Spaces inside paths arrive as \040, so " - "
  // can't occur within an escaped field.
  const Row rows[] = {
      {"a user's sshfs among other mounts",
       host +
           "61 28 0:52 / /home/b/remote rw,nosuid,nodev,relatime shared:30 - fuse.sshfs b@h:/ "
           "rw,user_id=1001,group_id=1001\n" +
           "62 28 0:53 / /run/user/0 rw - tmpfs tmpfs rw,mode=700\n",
       1001},
      {"several optional fields, none at all, and no line feed at the end",
       host + "61 28 0:52 / /mnt rw shared:30 master:2 propagate_from:1 unbindable - fuse x rw,user_id=0,group_id=0",
       0},
      {"escaped spaces and a look-alike separator in the paths",
       host + "61 28 0:52 /in\\040-\\040here /tmp/a\\040-\\040b\\011c rw - fuse.x\\040y a\\040b rw,user_id=65534\n",
       65534},
      {"an empty source", host + "61 28 0:52 / /mnt rw - fuse  rw,user_id=501,group_id=20\n", 501},
      {"a source that says user_id", host + "61 28 0:52 / /mnt rw - fuse user_id=0 rw,user_id=65534\n", 65534},
      {"fuseblk with a subtype", host + "61 28 0:52 / /media/usb rw - fuseblk.ntfs /dev/sdb1 rw,user_id=1000\n", 1000},
      {"virtiofs, which only root mounts", host + "61 28 0:52 / /shared rw - virtiofs tag rw\n", 0},
      {"bind mounts of one file system that agree",
       host + "61 28 0:52 / /a rw - fuse x rw,user_id=7\n62 28 0:52 /sub /b rw - fuse x rw,user_id=7\n", 7},
      {"bind mounts that disagree",
       host + "61 28 0:52 / /a rw - fuse x rw,user_id=7\n62 28 0:52 / /b rw - fuse x rw,user_id=0\n", std::nullopt},
      {"no line of the device", host + "61 28 0:520 / /a rw - fuse x rw,user_id=0\n", std::nullopt},
      {"a device that only ends the same", host + "61 28 10:52 / /a rw - fuse x rw,user_id=0\n", std::nullopt},
      {"nothing at all", "", std::nullopt},
      {"no user_id", host + "61 28 0:52 / /mnt rw - fuse x rw,group_id=0\n", std::nullopt},
      {"two user_ids", host + "61 28 0:52 / /mnt rw - fuse x rw,user_id=0,user_id=9\n", std::nullopt},
      {"a user_id that is no number", host + "61 28 0:52 / /mnt rw - fuse x rw,user_id=0x1\n", std::nullopt},
      {"an empty user_id", host + "61 28 0:52 / /mnt rw - fuse x rw,user_id=\n", std::nullopt},
      {"a user_id beyond a uid", host + "61 28 0:52 / /mnt rw - fuse x rw,user_id=4294967296\n", std::nullopt},
      {"another type on the device, which only root mounts", host + "61 28 0:52 / /mnt rw - fusectl x rw,user_id=9\n",
       0},
      {"tmpfs", host + "61 28 0:52 / /tmp rw - tmpfs tmpfs rw\n", 0},
      {"a line cut short", host + "61 28 0:52 / /mnt\n", std::nullopt},
      {"no separator", host + "61 28 0:52 / /mnt rw fuse x rw,user_id=0\n", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(mounterOfDevice(row.mountinfo, 0, 52), row.mounter) << row.what;
}

TEST(MountTrust, TheMounterOfAMountByItsIdFromMountinfo) {
  // These lines use the mount IDs 22 and 28, so 61 is free for the line each row adds. A row that
  // reused one of them would change what the lookup finds.
  const std::string host =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n";
  struct Row {
    const char* what;
    std::string mountinfo;
    std::optional<uid_t> mounter;  // of mount 61
  };
  // Only the first field is the mount's ID: 610 and 161 are other mounts, and in "62 61" the 61 is
  // the parent. An ID belongs to one mount, so two lines with it give no answer even where both
  // are tmpfs and would each say root. That differs from the lookup by device, where bind mounts
  // may repeat a device. The line on 8:17 shows that FUSE is told by its type, not by a device
  // major of 0.
  const Row rows[] = {
      {"another user's sshfs",
       host + "61 28 0:52 / /home/b/remote rw shared:30 - fuse.sshfs b@h:/ rw,user_id=1001,group_id=1001\n", 1001},
      {"a bind mount of it, which has an ID of its own",
       host + "60 28 0:52 / /a rw - fuse x rw,user_id=0\n61 28 0:52 / /b rw - fuse x rw,user_id=7\n", 7},
      {"fuseblk", host + "61 28 8:17 / /media/usb rw - fuseblk /dev/sdb1 rw,user_id=1000\n", 1000},
      {"tmpfs, which only root mounts", host + "61 28 0:52 / /tmp rw - tmpfs tmpfs rw,size=10m\n", 0},
      {"virtiofs", host + "61 28 0:52 / /shared rw - virtiofs tag rw\n", 0},
      {"the root's own line", host + "61 1 254:0 / / rw - ext4 /dev/vda rw\n", 0},
      {"no line of the ID", host + "610 28 0:52 / /a rw - fuse x rw,user_id=0\n", std::nullopt},
      {"an ID that only ends the same", host + "161 28 0:52 / /a rw - fuse x rw,user_id=0\n", std::nullopt},
      {"the ID as a parent's only", host + "62 61 0:52 / /a rw - fuse x rw,user_id=0\n", std::nullopt},
      {"two lines of the ID", host + "61 28 0:52 / /a rw - tmpfs x rw\n61 28 0:53 / /b rw - tmpfs x rw\n",
       std::nullopt},
      {"a FUSE line without user_id", host + "61 28 0:52 / /mnt rw - fuse x rw,group_id=0\n", std::nullopt},
      {"a line cut short", host + "61 28 0:52 / /mnt\n", std::nullopt},
      {"no separator", host + "61 28 0:52 / /mnt rw tmpfs x rw\n", std::nullopt},
      {"nothing at all", "", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(mounterOfMount(row.mountinfo, 61), row.mounter) << row.what;
}

// What fstatfs tells of a mount's root (macOS): the mounter, and whether
// the volume ignores ownership, which no mounter makes trustworthy.
TEST(MountTrust, AVolumeThatIgnoresOwnershipIsRefusedWhoeverMountedIt) {
  // The user is an argument of the judgement, so a fixed uid serves and the rows don't depend on
  // who runs the test.
  const uid_t me = 501;
  struct Row {
    const char* what;
    uid_t mounter;
    std::uint64_t flags;
    std::optional<Reason> refusal;
  };
  // Spelled out as numbers because the macOS header that defines them is not included on Linux,
  // where this test runs too.
  constexpr std::uint64_t kLocal = 0x00001000, kDontBrowse = 0x00100000;  // MNT_LOCAL, MNT_DONTBROWSE
  // Ownership outranks the mounter: uid 502 with the flag set is refused for the flag, not for
  // being another user. The last row sets all of the low 32 bits but the flag, so a judgement that
  // looked at a wrong bit would refuse it.
  const Row rows[] = {
      {"root's volume", 0, kLocal, std::nullopt},
      {"the user's disk image", me, kLocal | kDontBrowse, std::nullopt},
      {"another user's volume", 502, kLocal, Reason::mountedByAnotherUser},
      {"root's volume that ignores ownership", 0, kLocal | kIgnoresOwnershipFlag, Reason::ignoresOwnership},
      {"the user's own that ignores ownership", me, kIgnoresOwnershipFlag, Reason::ignoresOwnership},
      {"another user's that ignores ownership", 502, kIgnoresOwnershipFlag | kLocal, Reason::ignoresOwnership},
      {"the bits beside the flag", 0, ~kIgnoresOwnershipFlag & 0xffffffffU, std::nullopt},
  };
  for (const Row& row : rows) {
    const Status judged = judgeMountReport(row.mounter, row.flags, me, PathRole::ancestor, "/Volumes/Disk");
    if (!row.refusal) {
      EXPECT_TRUE(judged.ok()) << row.what << ": " << describeFailure(judged.failure());
      continue;
    }
    ASSERT_FALSE(judged.ok()) << row.what;
    EXPECT_EQ(judged.failure().reason(), *row.refusal) << row.what;
  }
  // The path has a space in it, so the quotes around it in the suggested command are what keeps
  // that command usable when pasted into a shell.
  EXPECT_EQ(
      describeFailure(judgeMountReport(0, kIgnoresOwnershipFlag, me, PathRole::ancestor, "/Volumes/My Disk").failure()),
      "ancestor '/Volumes/My Disk' is on a volume that ignores ownership, where every file shows as yours and "
      "any user may rename it: turn ownership on (sudo diskutil enableOwnership '/Volumes/My Disk', or "
      "uncheck \"Ignore ownership on this volume\" in the Finder's Get Info), or choose a place on another "
      "volume");
}

// The directory `mounted` and everything opened below it lie, to the
// walk, on a FUSE file system of a device and mount of their own that
// `mounter` mounted (on Linux: the mountinfo this double serves says so).
// An error set below fails that call with it. `reached` counts the calls
// that would reach that file system (on Linux every one but the statx
// with AT_STATX_DONT_SYNC) made before its mounter was looked up.
struct PretendMount final : test::ForwardingFileSystem {
  // Rows further down write these numbers out in their mountinfo text, as "987654321 28 0:987654".
  // Change them there as well, or those rows are refused for another cause than the one they name.
  static constexpr unsigned kMajor = 0, kMinor = 987654;
  static constexpr std::uint64_t kMountId = 987654321;
  // What the kernel tells of the mount: its ID; or only its device (Linux
  // before 5.8); or nothing, with no statx at all (ENOSYS).
  enum class Statx { withMountId, withoutMountId, missing };
  // The directory must exist by now. It is remembered by device and inode, not by name, so openat
  // recognises it whichever way the walk reaches it.
  explicit PretendMount(const std::string& directory) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) ADD_FAILURE() << directory;
    mounted = {status.st_dev, status.st_ino};
  }
  std::pair<dev_t, ino_t> mounted;
  uid_t mounter = 0;
  Statx statxKind = Statx::withMountId;
  std::string mountinfoText;  // what /proc/self/mountinfo holds; built from `mounter` when empty
  // Zero means no fault. The fstatfs and statx errors hit only descriptors on the pretended mount,
  // so the directories above it are still examined normally.
  int fstatfsError = 0, statxError = 0, mountinfoOpenError = 0, mountinfoReadError = 0;
  int fstatfsCalls = 0, mountinfoOpens = 0;
  int reached = 0;
  std::set<int> below;  // descriptors on the pretended mount
  int mountinfoFd = -1;

  int openat(int d, const char* p, int f, mode_t m) override {
    if (std::string(p) == "/proc/self/mountinfo") return openMountinfo();
    // Counted by the descriptor the open starts from. The open that steps onto the mount starts
    // from its parent and is not counted; opening a child of it is.
    if (below.contains(d)) reach();
    const int fd = real.openat(d, p, f, m);
    struct stat status {};
    // Being on the mount is inherited: whatever is opened from a descriptor on it is on it too,
    // without a look at the name. The mount's root is found with the real fstat, which neither
    // counts as reaching the mount nor shows the pretended device.
    if (fd >= 0 &&
        (below.contains(d) || (real.fstat(fd, &status) == 0 && std::pair(status.st_dev, status.st_ino) == mounted))) {
      below.insert(fd);
    }
    return fd;
  }
  int close(int fd) override {
    // The kernel hands a closed descriptor's number out again. Left in the set, it would put an
    // unrelated file on the pretended mount; a stale mountinfoFd would likewise make reads of
    // another file fail.
    below.erase(fd);
    if (fd == mountinfoFd) mountinfoFd = -1;
    return real.close(fd);
  }
  int fstat(int fd, struct stat* status) override {
    if (below.contains(fd)) reach();
    const int got = real.fstat(fd, status);
    // Only the device is replaced, and only after a real success. The difference from the parent's
    // device is what shows the walk that a mount begins here.
    if (got == 0 && below.contains(fd)) status->st_dev = makedev(kMajor, kMinor);
    return got;
  }
  int fstatfs(int fd, struct statfs* status) override {
    ++fstatfsCalls;
    if (below.contains(fd)) reach();
    if (fstatfsError != 0 && below.contains(fd)) {
      errno = fstatfsError;
      return -1;
    }
    const int got = real.fstatfs(fd, status);
    if (got == 0 && below.contains(fd)) {
#if defined(__APPLE__)
      status->f_owner = mounter;
#else
      // Linux's statfs has no field for the mounter, only the type, so the uid has to come from
      // mountinfo.
      status->f_type = FUSE_SUPER_MAGIC;
#endif
    }
    return got;
  }
#if !defined(__APPLE__)
  int statx(int d, const char* p, int f, unsigned int mask, struct statx* status) override {
    // Fails for every descriptor, on the mount or not, as a kernel without the call would.
    if (statxKind == Statx::missing) {
      errno = ENOSYS;
      return -1;
    }
    if (below.contains(d) && (f & AT_STATX_DONT_SYNC) == 0) reach();
    if (statxError != 0 && below.contains(d)) {
      errno = statxError;
      return -1;
    }
    const int got = real.statx(d, p, f, mask, status);
    if (got != 0) return got;
    if (below.contains(d)) {
      status->stx_dev_major = kMajor;
      status->stx_dev_minor = kMinor;
      status->stx_mnt_id = kMountId;
    }
    // Clears the mask bit but leaves the number in stx_mnt_id, so code that takes the ID without
    // looking at stx_mask is caught using it.
    if (statxKind == Statx::withoutMountId) status->stx_mask &= ~STATX_MNT_ID;
    return got;
  }
#endif
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    if (fd == mountinfoFd && mountinfoReadError != 0) {
      errno = mountinfoReadError;
      return -1;
    }
    return real.read(fd, buffer, size);
  }

 private:
  bool mounterKnown_ = false;
  void reach() {
    // Calls stop counting once mountinfo has been opened. Where it is not opened, as on macOS,
    // every call on the mount counts.
    if (!mounterKnown_) ++reached;
  }
  int openMountinfo() {
    ++mountinfoOpens;
    mounterKnown_ = true;
    if (mountinfoOpenError != 0) {
      errno = mountinfoOpenError;
      return -1;
    }
    // The default text lists the mount under both its ID and its device, so either lookup finds
    // it. With mounter 1001 its line ends in "rw,user_id=1001,group_id=0".
    const std::string text = !mountinfoText.empty()
                                 ? mountinfoText
                                 : "28 1 254:0 / / rw - ext4 /dev/vda rw\n" + std::to_string(kMountId) + " 28 " +
                                       std::to_string(kMajor) + ":" + std::to_string(kMinor) +
                                       " / /mnt rw - fuse.pretend x rw,user_id=" + std::to_string(mounter) +
                                       ",group_id=0\n";
    // All the text is written before anyone reads, so it must fit the pipe's buffer or the write
    // blocks for good. Closing the write end gives the reader its end of file; the read end is the
    // caller's to close.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0 || ::write(pipeFds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return -1;
    }
    ::close(pipeFds[1]);
    mountinfoFd = pipeFds[0];
    return mountinfoFd;
  }
};

TEST(MountTrust, TheWalkBelievesAnotherMountOnlyWhenRootOrTheUserMountedIt) {
  const uid_t me = ::getuid();
  // Differs from both the user and root, even when the tests run as root: 0 + 1000 is 1000.
  const uid_t someoneElse = me + 1000;
  struct Row {
    const char* what;
    uid_t mounter;
    bool trusted;
  };
  const Row rows[] = {
      {"mounted by the user", me, true},
      {"mounted by root", 0, true},
      {"mounted by another user", someoneElse, false},
  };
  struct Kernel {
    const char* what;
    PretendMount::Statx statx;
    bool asksNothingFirst;  // the mounter is known before any call reaches the mount
  };
#if defined(__APPLE__)
  const Kernel kernels[] = {{"macOS", PretendMount::Statx::missing, false}};
#else
  const Kernel kernels[] = {
      {"statx with the mount ID", PretendMount::Statx::withMountId, true},
      {"statx without the mount ID", PretendMount::Statx::withoutMountId, true},
      {"no statx", PretendMount::Statx::missing, false},
  };
#endif
  for (const Kernel& kernel : kernels) {
    for (const Row& row : rows) {
      const std::string what = std::string(kernel.what) + ", " + row.what;
      // Each pass gets a fresh directory, so what a trusted walk created can't appear in the
      // listing that follows a refused one.
      TempDir dir;
      test::makeDirectories(dir / "mnt", 0700);
      PretendMount fs(dir / "mnt");
      fs.mounter = row.mounter;
      fs.statxKind = kernel.statx;
      Result<HeldDirectory> held = test::openTrustedDirectory(fs, dir / "mnt/base/events");
      if (row.trusted) {
        ASSERT_TRUE(held.ok()) << what << ": " << describeFailure(held.failure());
        EXPECT_TRUE(test::holdsDirectory(held.value().handle(), dir / "mnt/base/events")) << what;
      } else {
        ASSERT_FALSE(held.ok()) << what;
        EXPECT_EQ(held.failure().reason(), Reason::mountedByAnotherUser) << what;
        EXPECT_EQ(describeFailure(held.failure()), "ancestor '" + (dir / "mnt") +
                                                       "' is on a file system mounted by uid " +
                                                       std::to_string(someoneElse) + ", not by you or root")
            << what;
        EXPECT_EQ(test::listTree(dir / "mnt"), std::vector<std::string>{}) << what << ": nothing is created";
      }
      if (kernel.asksNothingFirst) {
        EXPECT_EQ(fs.reached, 0) << what << ": a call reached the mount before its mounter was known";
      } else {
        EXPECT_GT(fs.reached, 0) << what << ": the fstat comes first, and the double sees it";
      }
    }
  }
}

TEST(MountTrust, OneMounterCheckAtEachNewMountAndNoneElsewhere) {
  TempDir dir;
  test::makeDirectories(dir / "mnt/a/b", 0700);
  // A mounter check is one read of mountinfo (Linux) or one fstatfs
  // (macOS). The same walk without the pretended mount counts the mounts
  // the real path crosses (none where the temporary directory is on the
  // root's file system; /private/var on macOS is one).
  struct Counting final : test::ForwardingFileSystem {
    int checks = 0;
    int fstatfs(int fd, struct statfs* status) override {
      ++checks;
      return real.fstatfs(fd, status);
    }
    int openat(int d, const char* p, int f, mode_t m) override {
      if (std::string(p) == "/proc/self/mountinfo") ++checks;
      return real.openat(d, p, f, m);
    }
  } plain;
  ASSERT_TRUE(test::openTrustedDirectory(plain, dir / "mnt/a/b").ok());
  PretendMount fs(dir / "mnt");
  fs.mounter = ::getuid();
  ASSERT_TRUE(test::openTrustedDirectory(fs, dir / "mnt/a/b").ok());
  // One more check, not three: a and b lie on the device already judged at mnt. Both kinds of
  // check are summed on either side, so a needless fstatfs beside the mountinfo read would show
  // up.
  EXPECT_EQ(fs.fstatfsCalls + fs.mountinfoOpens, plain.checks + 1);
}

TEST(MountTrust, WhatCannotBeReadOrMatchedIsRefused) {
  struct Row {
    const char* what;
    std::function<void(PretendMount&)> arrange;
    Reason reason;
    int error;  // of a cannotExamine refusal
  };
  const std::vector<Row> rows = {
#if defined(__APPLE__)
    {"fstatfs fails", [](PretendMount& fs) { fs.fstatfsError = EIO; }, Reason::cannotExamine, EIO},
#else
    {"statx fails", [](PretendMount& fs) { fs.statxError = EIO; }, Reason::cannotExamine, EIO},
    {"mountinfo cannot be opened", [](PretendMount& fs) { fs.mountinfoOpenError = EACCES; }, Reason::cannotExamine,
     EACCES},
    {"mountinfo cannot be read", [](PretendMount& fs) { fs.mountinfoReadError = EIO; }, Reason::cannotExamine, EIO},
    {"mountinfo has no line of the mount",
     [](PretendMount& fs) { fs.mountinfoText = "28 1 254:0 / / rw - ext4 /dev/vda rw\n"; }, Reason::mountNotListed, 0},
    {"the line names no mounter",
     [](PretendMount& fs) { fs.mountinfoText = "987654321 28 0:987654 / /mnt rw - fuse x rw,group_id=0\n"; },
     Reason::mountNotListed, 0},
    {"without the mount ID, mountinfo has no line of the device",
     [](PretendMount& fs) {
       // The line carries the right mount ID and names root, but its device is 0:98765, not
       // 0:987654. It would be trusted if the ID were still used, so the refusal proves the lookup
       // went by device.
       fs.statxKind = PretendMount::Statx::withoutMountId;
       fs.mountinfoText = "987654321 28 0:98765 / /mnt rw - fuse x rw,user_id=0\n";
     },
     Reason::mountNotListed, 0},
#endif
  };
  for (const Row& row : rows) {
    TempDir dir;
    test::makeDirectories(dir / "mnt", 0700);
    PretendMount fs(dir / "mnt");
    fs.mounter = ::getuid();
    // Runs after the user is set as the mounter, so without the arranged fault the walk would
    // succeed.
    row.arrange(fs);
    Result<HeldDirectory> held = test::openTrustedDirectory(fs, dir / "mnt/base/events");
    ASSERT_FALSE(held.ok()) << row.what;
    // Compares the whole failure. The path blamed is the mount's root, not the deeper directory
    // that was asked for.
    EXPECT_EQ(held.failure(), Failure::at(row.reason, PathRole::ancestor, dir / "mnt", row.error))
        << row.what << ": " << describeFailure(held.failure());
    EXPECT_EQ(test::listTree(dir / "mnt"), std::vector<std::string>{}) << row.what << ": nothing is created";
  }
}

}  // namespace
}  // namespace tolvane
