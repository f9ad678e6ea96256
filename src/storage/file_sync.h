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
// file system has no barrier, XNU from xnu-10002 (macOS 14) answers for
// it: fcntl (sys_fcntl_nocancel, bsd/kern/kern_descrip.c) takes its
// ENOTTY, ENOTSUP or EINVAL as the cue to run F_FULLFSYNC instead, marks
// the mount so that every later barrier there is a full flush, and
// returns what that returns. Earlier kernels return the refusal itself.
// A barrier refused as unsupported (ENOTSUP, EOPNOTSUPP, EINVAL, ENOTTY)
// gets fsync; any other failure of it is the flush's.
int flushBeforeRename(int fd, const FlushCalls& calls = systemFlushCalls());

}  // namespace tolvane
