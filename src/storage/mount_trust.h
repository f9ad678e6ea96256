// Whether the owners a file system reports can be believed. Whoever mounted
// a file system answers for it: a FUSE daemon reports any owner and mode it
// likes, so a directory "owned by the user, mode 0700" on a file system that
// another user mounted is that user's. Such a file system is trusted only
// when root or the real user mounted it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/file_system.h"

namespace tolvane {

// Where a held directory lies: its device and, where the system tells it,
// its mount. Two directories lie on different mounts when their mount IDs
// differ (a bind mount of the same file system included), or, where either
// has none, when their devices differ.
struct MountPlace {
  dev_t device = 0;
  std::optional<std::uint64_t> mountId;  // the kernel's (Linux 5.8 and later)
};

constexpr bool onAnotherMount(const MountPlace& place, const MountPlace& parent) {
  if (place.mountId && parent.mountId) return *place.mountId != *parent.mountId;
  return place.device != parent.device;
}

// Examines `fd`, a directory held for search only (storage/directory_entry.h,
// holdDirectoryFlags()): where it lies (`place`) and its status (`status`, from
// fstat). When `parent` is given (the place of the directory it was taken
// from) and `fd` lies on another mount, the mounter is checked first
// (checkMountedByRootOrUser): a FUSE daemon of another user may never answer,
// and a call that waits for it waits where no signal ends the wait.
//   - Linux: statx with AT_STATX_DONT_SYNC for the device and the mount ID
//     (STATX_MNT_ID), which FUSE answers from the attributes the kernel
//     holds (fs/fuse/dir.c, fuse_update_get_attr: DONT_SYNC never syncs;
//     asked for no field, fuse_getattr answers even a process the mount
//     does not let in), so the mount and its mounter are known before the
//     first call that reaches the file system, the fstat. A kernel without STATX_MNT_ID (before 5.8)
//     compares devices instead; one without statx (before 4.11, or a
//     sandbox that refuses it with ENOSYS) takes the place from the fstat,
//     which a stalled daemon holds.
//   - macOS: the place from the fstat, which reaches the file system
//     (XNU's fstat asks the vnode's file system for its attributes); the
//     mount check then makes one fstatfs. No call tells the mount first.
// Fails about `path` in `role` with cannotExamine and the errno of a call
// that failed, or as checkMountedByRootOrUser; nothing is changed.
Status examineHeldDirectory(FileSystem& fs, int fd, const MountPlace* parent, uid_t uid, PathRole role,
                            const std::string& path, MountPlace& place, struct stat& status);

// `fd` is a directory held by a run whose place (`place`) lies on another
// mount than the directory it was taken from: the root of another mount.
// Succeeds when the file system it lies on was mounted by root or by the
// real user `uid`, as far as the system can tell without a call that
// reaches that file system where it can:
//   - macOS: one fstatfs, and its f_owner, the user the kernel recorded as
//     the mounter (FUSE or any other file system a user may mount); a
//     volume mounted with MNT_IGNORE_OWNERSHIP is refused whoever mounted
//     it (judgeMountReport);
//   - Linux: the line of the mount in /proc/self/mountinfo (read through
//     `fs`), by its mount ID, or by its device where there is none: a FUSE
//     mount (fuse, fuseblk) names its mounter in its super options'
//     user_id; virtiofs is root's; so is every other type, which only root
//     can mount where the user's processes see it (a user namespace's own
//     mounts stay in mount namespaces of its own, which propagate nothing
//     back). The type is the kernel's name for the file system, which a
//     daemon cannot choose (only a subtype after a dot). Reading mountinfo
//     asks no file system anything: the kernel writes it from its own
//     records of each mount.
// Fails about `path` in `role`: mountedByAnotherUser when someone else
// mounted it; ignoresOwnership (macOS); cannotExamine with the errno of
// fstatfs or of opening or reading mountinfo; mountNotListed when
// mountinfo has no line for the mount or none that names a mounter (a
// mount detached meanwhile, say). Nothing is changed either way.
Status checkMountedByRootOrUser(FileSystem& fs, int fd, const MountPlace& place, uid_t uid, PathRole role,
                                const std::string& path);

// The flag of a volume whose owners the system does not report
// (MNT_IGNORE_OWNERSHIP in macOS's <sys/mount.h>): every entry shows as the
// caller's own (XNU's vnode_getattr in bsd/vfs/kpi_vfs.c), so every owner
// check passes while any local user may rename what it holds. The same
// value on every system, for the decision's test.
inline constexpr std::uint64_t kIgnoresOwnershipFlag = 0x00200000;

// What fstatfs reports of a mount's root, judged: refused with
// ignoresOwnership when `flags` (f_flags) has kIgnoresOwnershipFlag, with
// mountedByAnotherUser when `mounter` (f_owner) is neither root nor `uid`.
// Pure; compiled on every system, used on macOS.
Status judgeMountReport(uid_t mounter, std::uint64_t flags, uid_t uid, PathRole role, const std::string& path);

// The mounter of the file system of device `major`:`minor` by the text of
// /proc/self/mountinfo (proc(5)): per line the mount ID, the parent's,
// major:minor, the root, the mount point, the mount options, optional
// fields up to a lone "-", the type, the source and the super options;
// fields are separated by single spaces, which a path or source holds only
// escaped (\040). The uid in user_id= of the type fuse or fuseblk (either
// with a subtype, "fuse.sshfs"); 0 for every other type (virtiofs among
// them); nullopt when no line has that device, a line that has it is
// malformed or names no user_id or more than one where it must, or its
// lines (bind mounts) disagree. Pure; compiled on every system, used on
// Linux where the mount ID is not known.
std::optional<uid_t> mounterOfDevice(std::string_view mountinfo, unsigned major, unsigned minor);

// The mounter of the mount with the ID `mountId`, read from the same text
// by the same rule; nullopt when no line has that ID, more than one has
// it, or its line says no mounter. Pure; compiled on every system, used on
// Linux.
std::optional<uid_t> mounterOfMount(std::string_view mountinfo, std::uint64_t mountId);

}  // namespace tolvane
