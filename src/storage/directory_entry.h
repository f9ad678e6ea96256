// One directory entry inside a held directory, opened as a directory or
// made as one: the two steps that the walk and the private directories
// share.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include "storage/file_system.h"

namespace tolvane {

// How a directory is held before it is checked, by the walk and for the
// directories a run works in: for search only where the system can, so
// that a directory the user may search but not list (0711) walks as the
// kernel's own lookup walks it. Each way names O_DIRECTORY itself, so no
// open of a held directory can leave it out: XNU refuses a search-only open
// of a directory without it (EISDIR, vn_authorize_open_existing in
// bsd/vfs/vfs_subr.c).
//
// Linux: an O_PATH handle serves statx, fstat, fstatfs (since 3.12) and
// every *at call the walk makes. Held so, a mount's root is not asked
// anything: the lookup that crosses into it takes the mounted file
// system's root from the kernel's own records (traverse_mounts in
// fs/namei.c), an O_PATH open calls no open of the file system
// (do_o_path), and FUSE does not revalidate the root at the end of such a
// lookup (it has no d_weak_revalidate); the stalled-mount process test
// sees no call reach the daemon.
//
// macOS: O_SEARCH (O_EXEC|O_DIRECTORY) came with macOS 13 (xnu-8792), so it
// is chosen when the process runs: on macOS 13 and later, else the
// directory is opened for reading, and there a directory the user may
// search but not read refuses the walk (cannotOpen). A build that targets
// macOS 13 or later has the choice made by the compiler. The older kernel is
// not handed the flag to ignore: its open1() in bsd/vfs/vfs_syscalls.c
// (xnu-7195, xnu-8020) refuses only an access mode of 3 and turns the rest
// into the file flags (FFLAGS, bsd/sys/fcntl.h), which FMASK strips from
// the descriptor only after vn_open_auth() in bsd/vfs/vfs_vnops.c has passed
// them, unknown bit and all, to the file system's open (VNOP_OPEN) and to
// the security policies (mac_vnode_check_open), whose code is not published.
// The open asks for the search right alone (vn_authorize_open_existing);
// none of the calls the walk makes on the handle looks at how it was opened
// (xnu-8792 to xnu-11417):
//   - fstat: fstat() in bsd/kern/kern_descrip.c stats the descriptor's
//     vnode (fp_lookup, vn_stat_noauth);
//   - fstatfs: fstatfs() in bsd/vfs/vfs_syscalls.c reports the mount of
//     the descriptor's vnode (file_vnode);
//   - openat, mkdirat, fstatat, readlinkat: open1at() and nameiat() in
//     vfs_syscalls.c take the vnode (vnode_getfromfd), ask only that it is
//     a directory and look the name up with the caller's search right;
//   - the ACL read: Libc's acl_get_fd_np is fstatx_np, that is
//     fstat_extended, the same fstat() with a security buffer, which asks
//     READ_ATTRIBUTES|READ_SECURITY of the vnode, rights no mode bit
//     withholds (vnode_authorize_simple in vfs_subr.c);
//   - fchmod: never made on a held directory (the directories the run
//     changes are opened for reading once checked, openForReading);
//     fchmod1() in vfs_syscalls.c would take any descriptor's vnode
//     (file_vnode) all the same.
// On macOS the lookup asks the mounted file system for its root (VFS_ROOT)
// and the open is the file system's own (vn_open_auth calls VNOP_OPEN),
// which a macFUSE daemon answers.
int holdDirectoryFlags();

// Whether a held directory can also be read, fchmod'ed and locked as it
// is (macOS before 13), or must be opened for that once checked.
bool heldDirectoryIsReadable();

// What an open of `name` as a directory found.
struct DirectoryEntry {
  enum class Kind {
    directory,     // `handle` holds it
    missing,       // nothing has the name
    symbolicLink,  // a link, not followed
    other,         // something that is not a directory
    failed,        // the open failed otherwise; `error` says why
  };
  Kind kind;
  Descriptor handle;
  int error = 0;
};

// Opens `name` in `parent` with `flags` and O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC:
// nothing but a directory is opened (a device could act on an open), and a
// link at the name is reported, never followed. Telling a link from
// anything else that is not a directory takes one more lstat of the name,
// made only then.
DirectoryEntry openDirectoryEntry(FileSystem& fs, int parent, const char* name, int flags);

// Makes `name` in `parent` with exactly `mode` (whatever the umask), then
// opens it as openDirectoryEntry does. A directory that a concurrent run
// made meanwhile counts as made. `made` is false with errno set when the
// creation itself failed (nothing was opened then).
DirectoryEntry makeDirectoryEntry(FileSystem& fs, int parent, const char* name, int flags, mode_t mode, bool& made);

// The directory `held` holds (by holdDirectoryFlags, and checked), opened for
// reading, as fchmod, flock and the ACL calls need: "." relative to the
// handle, which names that directory itself (no mount is crossed at a last
// component "."), so nothing checked can be swapped in between; `held`
// itself where it already serves (heldDirectoryIsReadable). Opening a directory
// for reading is the first call that reaches its file system's open
// (FUSE's opendir): made only once the mount was checked.
DirectoryEntry openForReading(FileSystem& fs, Descriptor held);

}  // namespace tolvane
