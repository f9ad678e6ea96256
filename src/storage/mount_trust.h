// Whether the owners a file system reports can be believed. Whoever mounted
// a file system answers for it: a FUSE daemon reports any owner and mode it
// likes, so a directory "owned by the user, mode 0700" on a file system that
// another user mounted is that user's. Such a file system is trusted only
// when root or the real user mounted it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/file_system.h"

namespace tolvane {

// `fd` is a directory held by the trusted walk whose device (`device`, its
// st_dev) differs from that of the directory the walk took it from: the
// root of another mount. Succeeds when the file system it lies on was
// mounted by root or by the real user `uid`:
//   - macOS: one fstatfs, and its f_owner, the user the kernel recorded as
//     the mounter (FUSE or any other file system a user may mount);
//   - Linux: one fstatfs. Every file system but FUSE needs root to be
//     mounted where the user's processes see it (a user namespace's own
//     mounts stay in mount namespaces of its own, which propagate nothing
//     back), so any other f_type is root's. FUSE's f_type is FUSE_SUPER_MAGIC (0x65735546), shared by
//     fuse, fuseblk and virtiofs mounts and set by the kernel, not by the
//     daemon. Only then /proc/self/mountinfo is read (through `fs`): the
//     lines of the device's major:minor name the mounter in their super
//     options' user_id (fuse, fuseblk); virtiofs, which only root can
//     mount, is root's.
// fstatfs works on an O_PATH descriptor since Linux 3.12 (open(2)), so the
// walk may hold its components that way; on macOS on any descriptor.
// Fails about `path` in `role`: mountedByAnotherUser when
// someone else mounted it; cannotExamine with the errno of fstatfs or of
// opening or reading mountinfo, or with ENODATA when mountinfo has no line
// for the device or none that names a mounter (a mount detached meanwhile,
// say). Nothing is changed either way.
Status checkMountedByRootOrUser(FileSystem& fs, int fd, dev_t device, uid_t uid, PathRole role,
                                const std::string& path);

// The rule for every directory a run holds, below the directory it was
// opened from: nothing to check on that one's device (`parentDevice`); on
// another device, checkMountedByRootOrUser. Costs no call unless the
// devices differ.
inline Status checkMountBelow(FileSystem& fs, int fd, dev_t device, dev_t parentDevice, uid_t uid, PathRole role,
                              const std::string& path) {
  if (device == parentDevice) return Status::success();
  return checkMountedByRootOrUser(fs, fd, device, uid, role, path);
}

// The mounter of the FUSE file system of device `major`:`minor` by the text
// of /proc/self/mountinfo (proc(5)): per line the mount ID, the parent's,
// major:minor, the root, the mount point, the mount options, optional
// fields up to a lone "-", the type, the source and the super options;
// fields are separated by single spaces, which a path or source holds only
// escaped (\040). The uid in user_id= of the type fuse or fuseblk (either
// with a subtype, "fuse.sshfs"), 0 for virtiofs; nullopt when no line has
// that device, a line that has it is malformed or of another type or names
// no user_id or more than one, or its lines (bind mounts) disagree. Pure;
// compiled on every system, used on Linux.
std::optional<uid_t> fuseMounter(std::string_view mountinfo, unsigned major, unsigned minor);

}  // namespace tolvane
