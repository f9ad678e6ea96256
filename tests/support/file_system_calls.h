// Every method of FileSystem (storage/file_system.h), each once, for the
// doubles that forward or fail them: X(Type, name, parameters, arguments)
// per method, the parameters as declared and the arguments that pass them
// on. A method the interface gains and these lists lack leaves the doubles
// abstract, so their build fails until it is added here.
#pragma once

#include "storage/file_system.h"

// The calls that reach the system, in the order of FaultyFileSystem::Call.
// The mask query is among them: a fault there stands for a mask the run
// refuses.
#define TOLVANE_FILE_SYSTEM_CALLS(X)                                                                                   \
  X(int, openat, (int directory, const char* path, int flags, mode_t mode), (directory, path, flags, mode))            \
  X(ssize_t, read, (int fd, void* buffer, std::size_t size), (fd, buffer, size))                                       \
  X(ssize_t, write, (int fd, const void* buffer, std::size_t size), (fd, buffer, size))                                \
  X(int, flushBeforeRename, (int fd), (fd))                                                                            \
  X(int, renameat, (int fromDirectory, const char* from, int toDirectory, const char* to),                             \
    (fromDirectory, from, toDirectory, to))                                                                            \
  X(int, close, (int fd), (fd))                                                                                        \
  X(int, unlinkat, (int directory, const char* name, int flags), (directory, name, flags))                             \
  X(int, fstatat, (int directory, const char* path, struct stat* status, int flags), (directory, path, status, flags)) \
  X(int, fstat, (int fd, struct stat* status), (fd, status))                                                           \
  X(int, fstatfs, (int fd, struct statfs* status), (fd, status))                                                       \
  X(int, statx, (int directory, const char* path, int flags, unsigned int mask, struct statx* status),                 \
    (directory, path, flags, mask, status))                                                                            \
  X(ssize_t, readlinkat, (int directory, const char* name, char* buffer, std::size_t size),                            \
    (directory, name, buffer, size))                                                                                   \
  X(int, mkdirat, (int directory, const char* name, mode_t mode), (directory, name, mode))                             \
  X(int, fchmod, (int fd, mode_t mode), (fd, mode))                                                                    \
  X(int, clearExtendedAcl, (int fd), (fd))                                                                             \
  X(int, aclGrantsWriteToOthers, (int fd, uid_t user), (fd, user))                                                     \
  X(int, flock, (int fd, int operation), (fd, operation))                                                              \
  X(int, access, (const char* path, int mode), (path, mode))                                                           \
  X(mode_t, fileCreationMask, (), ())

// The process's user IDs, which no double fails.
#define TOLVANE_FILE_SYSTEM_USER_IDS(X) \
  X(uid_t, getuid, (), ())              \
  X(uid_t, geteuid, (), ())
