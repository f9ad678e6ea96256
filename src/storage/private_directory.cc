#include "storage/private_directory.h"

#include <fcntl.h>

#include <cerrno>

#include "storage/paths.h"

namespace tolvane {

namespace {

// O_NOFOLLOW: a symbolic link at the name is refused, not followed.
// O_DIRECTORY: anything but a directory is refused before it is opened.
constexpr int kOpenPrivate = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Parents that already exist are not examined: links among them are
// followed, as any path lookup would.
constexpr int kOpenParent = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

Failure unsafe() { return Failure::bridge(BridgeError::unsafePath); }

// The checks on an open directory, then the mode through the handle. A
// root directory or a sticky one is shared by design; making it 0700 would
// lock everyone else out, so it is refused and left as it is.
Status makePrivate(FileSystem& fs, int handle, bool mayBeRoot) {
  struct stat status {};
  if (fs.fstat(handle, &status) != 0 || !S_ISDIR(status.st_mode)) return unsafe();
  // The real user ID: a set-user-ID start must not make someone else's
  // directory look like ours.
  if (status.st_uid != fs.getuid()) return unsafe();
  if ((status.st_mode & S_ISVTX) != 0) return unsafe();
  if (mayBeRoot) {
    struct stat root {};
    if (fs.fstatat(AT_FDCWD, "/", &root, 0) != 0) return unsafe();
    if (root.st_dev == status.st_dev && root.st_ino == status.st_ino) return unsafe();
  }
  if ((status.st_mode & 07777) != kPrivateDirectoryMode && fs.fchmod(handle, kPrivateDirectoryMode) != 0) {
    return unsafe();
  }
  return Status::success();
}

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opened without following a link, a path whose last component is a name
// is an entry of its parent and never the root; only "/" itself, or a last
// component "." or "..", can reach it.
bool mayNameTheRoot(const std::string& path) {
  const std::string last = lastComponent(path);
  return last.empty() || last == "." || last == "..";
}

// mkdirat, with mode 0700 exactly (the seam's mkdirat is not subject to the
// umask). A directory that exists when we get to it (made by a concurrent
// run, say) counts as made and is not changed here. Returns 0 or the errno
// of the creation.
int makeDirectoryAt(FileSystem& fs, int parent, const char* name) {
  if (fs.mkdirat(parent, name, kPrivateDirectoryMode) == 0 || errno == EEXIST) return 0;
  return errno;
}

// The directory at `path`, opened as a parent, with every missing
// directory on the way created. Fails with the system error of the open or
// the creation that could not be made.
Result<Descriptor> openOrCreateParent(FileSystem& fs, const std::string& path) {
  const int fd = fs.openat(AT_FDCWD, path.c_str(), kOpenParent, 0);
  if (fd >= 0) return Descriptor(fs, fd);
  const int error = errno;
  const std::string parent = parentDirectory(path);
  if (error != ENOENT || parent == path) return Failure::system(error);
  Result<Descriptor> above = openOrCreateParent(fs, parent);
  if (!above.ok()) return above.failure();
  const std::string name = lastComponent(path);
  if (const int made = makeDirectoryAt(fs, above.value().fd(), name.c_str()); made != 0) {
    return Failure::system(made);
  }
  const int opened = fs.openat(above.value().fd(), name.c_str(), kOpenParent, 0);
  if (opened < 0) return Failure::system(errno);
  return Descriptor(fs, opened);
}

// Takes over a directory just opened with kOpenPrivate, by `path`, and
// makes it private.
Result<PrivateDirectory> holdPrivate(FileSystem& fs, int fd, std::string path, bool mayBeRoot) {
  Descriptor handle(fs, fd);
  if (Status made = makePrivate(fs, fd, mayBeRoot); !made.ok()) return made.failure();
  return PrivateDirectory(std::move(handle), std::move(path));
}

// Creates `name` in the open directory `parent` (an existing one counts as
// made), then opens it without following a link and makes it private.
Result<PrivateDirectory> createAndHold(FileSystem& fs, int parent, const std::string& name, std::string path) {
  if (const int made = makeDirectoryAt(fs, parent, name.c_str()); made != 0) return Failure::system(made);
  const int fd = fs.openat(parent, name.c_str(), kOpenPrivate, 0);
  if (fd < 0) return unsafe();
  return holdPrivate(fs, fd, std::move(path), mayNameTheRoot(name));
}

}  // namespace

Result<PrivateDirectory> ensurePrivateDirectory(FileSystem& fs, const std::string& path) {
  const int fd = fs.openat(AT_FDCWD, path.c_str(), kOpenPrivate, 0);
  if (fd >= 0) return holdPrivate(fs, fd, path, mayNameTheRoot(path));
  if (errno != ENOENT) return unsafe();
  const std::string parentPath = parentDirectory(path);
  if (parentPath == path) return unsafe();
  Result<Descriptor> parent = openOrCreateParent(fs, parentPath);
  if (!parent.ok()) return parent.failure();
  return createAndHold(fs, parent.value().fd(), lastComponent(path), path);
}

Result<PrivateDirectory> ensurePrivateSubdirectory(FileSystem& fs, const PrivateDirectory& parent,
                                                   std::string_view name) {
  const std::string entry(name);
  return createAndHold(fs, parent.handle(), entry, joinPath(parent.path(), entry));
}

Status recheckPrivateDirectory(FileSystem& fs, const PrivateDirectory& directory) {
  // Checked when it was opened; a held directory cannot become the root.
  return makePrivate(fs, directory.handle(), /*mayBeRoot=*/false);
}

}  // namespace tolvane
