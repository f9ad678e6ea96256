// Reading a descriptor into a buffer of fixed size: the one read loop of
// the program, for whatever it reads whole (standard input, the state file,
// the mount table).
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "storage/file_system.h"

namespace tolvane {

// Reads from `fd` into buffer[used, size) until the input ends or the buffer
// is full, at most `piece` bytes a call, repeating reads interrupted by a
// signal. Returns the count now in the buffer, or -1 with errno set by the
// read that failed. Nothing past `size` is read.
ssize_t readUpTo(FileSystem& fs, int fd, char* buffer, std::size_t used, std::size_t size, std::size_t piece);

}  // namespace tolvane
