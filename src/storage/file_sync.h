// Flushing a file before it is renamed into place, by what each system
// needs for the promise that a crash leaves the old or the complete new file.
#pragma once

namespace tolvane {

// How a flush is asked for: the ordering barrier, where the system has one
// (absent on Linux), and fsync. Tests hand in their own.
struct FlushCalls {
  int (*barrier)(int fd);
  int (*fsync)(int fd);
};

// The system's: on macOS fcntl(F_BARRIERFSYNC) and fsync, elsewhere fsync.
const FlushCalls& systemFlushCalls();

// 0, or -1 with errno set. Linux: fsync, which also flushes the drive's
// write cache. macOS: fsync there does not reach the drive, and the drive
// may write the rename before the data; F_BARRIERFSYNC makes it write the
// data first, which is all the promise needs (F_FULLFSYNC would also make
// the new file survive a power loss, at milliseconds per run). Where the
// barrier is refused as unsupported (ENOTSUP, EOPNOTSUPP, EINVAL, ENOTTY:
// file systems without it), fsync; any other failure of it is the flush's.
int flushBeforeRename(int fd, const FlushCalls& calls = systemFlushCalls());

}  // namespace tolvane
