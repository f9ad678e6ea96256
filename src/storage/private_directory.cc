#include "storage/private_directory.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "storage/paths.h"
#include "storage/trusted_path.h"

namespace tolvane {

namespace {

// O_NOFOLLOW: a symbolic link at the name is refused, not followed.
// O_DIRECTORY: anything but a directory is refused before it is opened.
constexpr int kOpenPrivate = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The checks on an open directory, then the mode through the handle. A
// sticky directory is shared by design; making it 0700 would lock everyone
// else out, so it is refused and left as it is.
Status makePrivate(FileSystem& fs, int handle, PathRole role, const std::string& path) {
  struct stat status {};
  if (fs.fstat(handle, &status) != 0) return Failure::unsafe(Reason::cannotExamine, role, path, errno);
  if (!S_ISDIR(status.st_mode)) return Failure::unsafe(Reason::notADirectory, role, path);
  // The real user ID: a set-user-ID start must not make someone else's
  // directory look like ours.
  if (status.st_uid != fs.getuid()) return Failure::unsafe(Reason::ownedByAnotherUser, role, path);
  if ((status.st_mode & S_ISVTX) != 0) return Failure::unsafe(Reason::shared, role, path);
  if ((status.st_mode & 07777) != kPrivateDirectoryMode && fs.fchmod(handle, kPrivateDirectoryMode) != 0) {
    return Failure::unsafe(Reason::cannotChangeMode, role, path, errno);
  }
  if (fs.clearExtendedAcl(handle) != 0) return Failure::unsafe(Reason::cannotChangeMode, role, path, errno);
  return Status::success();
}

// One plain component: nothing that could name the parent, the root or a
// path below.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

Result<PrivateDirectory> ensurePrivateSubdirectory(FileSystem& fs, const HeldDirectory& parent, std::string_view name,
                                                   PathRole role) {
  const std::string entry(name);
  std::string path = joinPath(parent.path(), entry);
  if (!isPlainName(entry)) return Failure::unsafe(Reason::notADirectory, role, path);
  int fd = fs.openat(parent.handle(), entry.c_str(), kOpenPrivate, 0);
  if (fd < 0 && errno == ENOENT) {
    // Create only in what is yours: a directory of another user (root's
    // run in a user's tree) is left exactly as it was.
    if (!parent.ownedByUser()) return Failure::unsafe(Reason::notOursToCreateIn, role, path);
    // Exactly 0700 (the seam's mkdirat is not subject to the umask); one
    // made meanwhile by a concurrent run counts as made and is checked.
    if (fs.mkdirat(parent.handle(), entry.c_str(), kPrivateDirectoryMode) != 0 && errno != EEXIST) {
      return Failure::system(errno).because(Reason::cannotCreate).about(role, std::move(path));
    }
    fd = fs.openat(parent.handle(), entry.c_str(), kOpenPrivate, 0);
  }
  if (fd < 0) {
    const int error = errno;
    if (error != ENOTDIR && error != ELOOP) return Failure::unsafe(Reason::cannotOpen, role, std::move(path), error);
    // Only to say which of the two it is: nothing more is done with it.
    struct stat status {};
    const bool link =
        fs.fstatat(parent.handle(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
    return Failure::unsafe(link ? Reason::isASymbolicLink : Reason::notADirectory, role, std::move(path));
  }
  Descriptor handle(fs, fd);
  if (Status made = makePrivate(fs, fd, role, path); !made.ok()) return made.failure();
  return PrivateDirectory(std::move(handle), std::move(path), role);
}

Result<PrivateDirectory> ensurePrivateDirectory(FileSystem& fs, const std::string& path, PathRole role) {
  const std::string normal = standardisePath(path);
  const std::string name = std::filesystem::path(normal).filename().string();
  if (name.empty()) return Failure::unsafe(Reason::isTheRoot, role, normal);
  Result<HeldDirectory> parent = openTrustedDirectory(fs, parentDirectory(normal));
  if (!parent.ok()) return parent.failure();
  return ensurePrivateSubdirectory(fs, parent.value(), name, role);
}

Status recheckPrivateDirectory(FileSystem& fs, const PrivateDirectory& directory) {
  return makePrivate(fs, directory.handle(), directory.role(), directory.path());
}

}  // namespace tolvane
