#include "storage/private_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "storage/paths.h"

namespace tolvane {

namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;

// One mkdir with the mode set afterwards, because mkdir's bits pass through
// the umask. The chmod's result is not checked: the final directory is made
// private again by the caller, and a parent left narrower only makes the
// next mkdir fail with its own error. Returns 0 or the errno.
int makeDirectory(FileSystem& fs, const std::string& path) {
  if (fs.mkdir(path.c_str(), kPrivateDirectoryMode) != 0) return errno;
  fs.chmod(path.c_str(), kPrivateDirectoryMode);
  return 0;
}

// mkdir -p. A directory that exists when we get to it (made by a concurrent
// run, say) counts as made.
Status createDirectories(FileSystem& fs, const std::string& path) {
  int error = makeDirectory(fs, path);
  if (error == ENOENT) {
    const std::string parent = parentDirectory(path);
    if (parent == path) return Failure::system(error);
    Status parentStatus = createDirectories(fs, parent);
    if (!parentStatus.ok()) return parentStatus;
    error = makeDirectory(fs, path);
  }
  if (error == 0 || error == EEXIST) return Status::success();
  return Failure::system(error);
}

}  // namespace

std::optional<std::string> homeDirectory(const EnvironmentSnapshot& environment) {
  auto home = lookupEnvironment(environment, "HOME");
  if (home && !home->empty() && home->front() == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

Result<std::string> eventsDirectory(const EnvironmentSnapshot& environment, HomeLookup home) {
  const auto override = lookupEnvironment(environment, kEventDirectoryVariable);
  if (override) {
    if (override->empty() || override->front() != '/' || override->find('\0') != std::string::npos) {
      return Failure::bridge(BridgeError::unsafePath);
    }
    return standardisePath(*override);
  }
  // Without a home there is no default to fall back to; refusing is the
  // only answer that writes nothing in an unexpected place.
  const std::optional<std::string> directory = home(environment);
  if (!directory) return Failure::bridge(BridgeError::unsafePath);
  return joinPath(*directory, kDefaultEventsSubpath);
}

Status ensurePrivateDirectory(FileSystem& fs, const std::string& path) {
  struct stat status {};
  // lstat: a symbolic link at the final component must be seen as a link.
  if (fs.lstat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return Failure::bridge(BridgeError::unsafePath);
    Status created = createDirectories(fs, path);
    if (!created.ok()) return created;
    if (fs.lstat(path.c_str(), &status) != 0) return Failure::bridge(BridgeError::unsafePath);
  }
  if (!S_ISDIR(status.st_mode)) return Failure::bridge(BridgeError::unsafePath);
  // The real user ID: a set-user-ID start must not make someone else's
  // directory look like ours.
  if (status.st_uid != fs.getuid()) return Failure::bridge(BridgeError::unsafePath);
  if (fs.chmod(path.c_str(), kPrivateDirectoryMode) != 0) return Failure::bridge(BridgeError::unsafePath);
  return Status::success();
}

}  // namespace tolvane
