/*
 * Fills a caller's buffer by repeated reads, since one read may return less than asked.
 */
#include "storage/bounded_read.h"

#include <algorithm>
#include <cerrno>

namespace tolvane {

[[gnu::hot]] ssize_t readUpTo(FileSystem& fs, int fd, char* buffer, std::size_t used, std::size_t size,
                              std::size_t piece) {
  while (used < size) {
    // With used 8, size 10 and piece 4, this asks for 2 bytes.
    const ssize_t got = fs.read(fd, buffer + used, std::min(piece, size - used));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(used);
}

}  // namespace tolvane
