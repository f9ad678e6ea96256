// Access granted beside the mode. On macOS an extended ACL is not governed by
// the mode bits: a directory of mode 0700 can still be readable by others
// through one, inherited from its parent when it was created, say, and a
// directory of mode 0755 writable by them. On Linux the mode is enough: a
// POSIX ACL's mask is the mode's group bits, and no named entry grants
// more than the mask, so a mode without group write lets no entry write.
#pragma once

#include <sys/types.h>

namespace tolvane {

// Removes every entry of the extended ACL of the open file or directory, if
// it has any. 0, or -1 with errno set. Linux: nothing to do, and always 0.
int clearExtendedAcl(int fd);

// 1 when an allow entry of the open directory's extended ACL lets anyone
// but root and `user` (another user, a group, everyone) add entries,
// remove them or change who may: add_file, add_subdirectory,
// delete_child, writesecurity or chown; 0 when none does; -1 with errno
// set when the ACL cannot be read. Linux: always 0.
int aclGrantsWriteToOthers(int fd, uid_t user);

}  // namespace tolvane
