#include "storage/directory_entry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace tolvane {

namespace {

constexpr int kHoldForReading = O_RDONLY | O_DIRECTORY;
#if defined(O_PATH)
constexpr int kHoldForSearch = O_PATH | O_DIRECTORY;
#elif defined(O_SEARCH)
constexpr int kHoldForSearch = O_SEARCH;
#elif defined(__APPLE__)
// The headers of an SDK older than macOS 13's lack the flag: O_EXEC as
// bsd/sys/fcntl.h defines it (xnu-8792 on), with O_DIRECTORY.
constexpr int kHoldForSearch = 0x40000000 | O_DIRECTORY;
#else
constexpr int kHoldForSearch = kHoldForReading;
#endif
static_assert((kHoldForSearch & O_DIRECTORY) == O_DIRECTORY && (kHoldForReading & O_DIRECTORY) == O_DIRECTORY,
              "a held directory is opened as nothing but a directory");

}  // namespace

// Not inlined: the one place that asks which macOS runs and chooses the
// hold by the answer (the cross build's disassembly check finds it so).
[[gnu::noinline]] int holdDirectoryFlags() {
#if defined(__APPLE__)
  if (__builtin_available(macOS 13.0, *)) return kHoldForSearch;
  return kHoldForReading;
#else
  return kHoldForSearch;
#endif
}

bool heldDirectoryIsReadable() { return holdDirectoryFlags() == kHoldForReading; }

DirectoryEntry openDirectoryEntry(FileSystem& fs, int parent, const char* name, int flags) {
  const int fd = fs.openat(parent, name, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd >= 0) return {DirectoryEntry::Kind::directory, Descriptor(fs, fd)};
  // Kept because the fstatat below may overwrite errno, while a link or other entry is reported
  // with the open's error.
  const int error = errno;
  if (error == ENOENT) return {DirectoryEntry::Kind::missing, Descriptor(fs, -1), error};
  // O_NOFOLLOW|O_DIRECTORY on a link fails with ENOTDIR (Linux) or ELOOP.
  if (error != ENOTDIR && error != ELOOP) return {DirectoryEntry::Kind::failed, Descriptor(fs, -1), error};
  struct stat status {};
  if (fs.fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return {DirectoryEntry::Kind::failed, Descriptor(fs, -1), errno};
  }
  return {S_ISLNK(status.st_mode) ? DirectoryEntry::Kind::symbolicLink : DirectoryEntry::Kind::other,
          Descriptor(fs, -1), error};
}

DirectoryEntry makeDirectoryEntry(FileSystem& fs, int parent, const char* name, int flags, mode_t mode, bool& made) {
  // EEXIST comes back for an entry of any type, so `made` can be true for a link or a plain file;
  // the open below tells them apart.
  made = fs.mkdirat(parent, name, mode) == 0 || errno == EEXIST;
  if (!made) return {DirectoryEntry::Kind::failed, Descriptor(fs, -1), errno};
  return openDirectoryEntry(fs, parent, name, flags);
}

DirectoryEntry openForReading(FileSystem& fs, Descriptor held) {
  if (heldDirectoryIsReadable()) return {DirectoryEntry::Kind::directory, std::move(held)};
  const int fd = fs.openat(held.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return {DirectoryEntry::Kind::failed, Descriptor(fs, -1), errno};
  return {DirectoryEntry::Kind::directory, Descriptor(fs, fd)};
}

}  // namespace tolvane
