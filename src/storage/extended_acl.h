// Access granted beside the mode. On macOS an extended ACL is not governed by
// the mode bits: a directory of mode 0700 can still be readable by others
// through one, inherited from its parent when it was created, say.
#pragma once

namespace tolvane {

// Removes every entry of the extended ACL of the open file or directory, if
// it has any. 0, or -1 with errno set. Linux: nothing to do, since the mode
// already masks every POSIX ACL entry, and always 0.
int clearExtendedAcl(int fd);

}  // namespace tolvane
