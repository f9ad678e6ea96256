#include "storage/guarded_read.h"

#include <fcntl.h>

#include <cerrno>

#include "storage/bounded_read.h"
#include "storage/trust.h"

namespace tolvane {

std::optional<std::string> readGuardedFile(FileSystem& fs, const PrivateDirectory& directory, std::string_view name,
                                           std::size_t limit) {
  const std::string entry(name);
  const auto trusted = [&](const struct stat& status) {
    return !privateFileProblem(fs, status) && static_cast<std::size_t>(status.st_size) <= limit;
  };
  // Examined before it is opened: nothing that is not a small regular file
  // of ours is even opened (a device could act on an open). O_NOFOLLOW and
  // the fstat of the open file: what is read is a file that passed the
  // checks, even if the name was swapped in between. O_NONBLOCK keeps a
  // FIFO swapped in from blocking the open.
  struct stat status {};
  if (fs.fstatat(directory.handle(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !trusted(status)) {
    return std::nullopt;
  }
  const int fd = fs.openat(directory.handle(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  Descriptor descriptor(fs, fd);
  if (fs.fstat(fd, &status) != 0 || !trusted(status)) return std::nullopt;

  // Room for what the fstat saw and one byte more: a file that grew since
  // then fills it, and gets room up to one byte over the limit, so that it
  // is seen to be too large. Room for the whole limit at once would zero a
  // page for a file of a few hundred bytes.
  std::string content(static_cast<std::size_t>(status.st_size) + 1, '\0');
  ssize_t used = readUpTo(fs, fd, content.data(), 0, content.size(), content.size());
  if (used >= 0 && static_cast<std::size_t>(used) == content.size() && content.size() <= limit) {
    content.resize(limit + 1);
    used = readUpTo(fs, fd, content.data(), static_cast<std::size_t>(used), content.size(), content.size());
  }
  if (used < 0 || static_cast<std::size_t>(used) > limit) return std::nullopt;
  content.resize(static_cast<std::size_t>(used));
  return content;
}

}  // namespace tolvane
