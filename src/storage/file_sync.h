// Flushing a file before it is renamed into place, by what each system
// needs for the promise that a crash leaves the old or the complete new file.
#pragma once

namespace tolvane {

// 0, or -1 with errno set. Linux: fsync, which also flushes the drive's
// write cache. macOS: fsync there does not reach the drive, and the drive
// may write the rename before the data; F_BARRIERFSYNC makes it write the
// data first, which is all the promise needs (F_FULLFSYNC would also make
// the new file survive a power loss, at milliseconds per run). Where the
// barrier is refused (file systems without it), fsync.
int flushBeforeRename(int fd);

}  // namespace tolvane
