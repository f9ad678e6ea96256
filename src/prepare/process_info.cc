#include "prepare/process_info.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "storage/paths.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace tolvane {

std::optional<std::string> SystemProcessInfo::currentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
  return std::string(buffer.data());
}

// The path of the running executable. Linux's /proc/self/exe gives it
// absolute and resolved. macOS gives the path as launched, which is made
// absolute (and normalised as text by the caller), never resolved: started
// by bare name, that is the link a package manager put on PATH, which
// stays when an upgrade removes the version the link pointed at.
std::optional<std::string> SystemProcessInfo::runningExecutable() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> launched(size + 1);
  if (_NSGetExecutablePath(launched.data(), &size) != 0) return std::nullopt;
  // Made absolute only: the caller normalises it with argument zero.
  std::string path(launched.data());
  if (path.empty()) return std::nullopt;
  if (path.front() == '/') return path;
  const std::optional<std::string> directory = currentDirectory();
  if (!directory) return std::nullopt;
  return joinPath(*directory, path);
#else
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
#endif
}

// The executable the kernel started. Linux: /proc/self/exe, opened with
// O_PATH, is the running executable's own file whatever has become of its
// name since (renamed, removed, replaced). macOS has no such handle: the
// path the program was started by (_NSGetExecutablePath, which argument
// zero does not change) is opened and examined; it names another file only
// if someone changed that path since the start.
Result<FileIdentity> SystemProcessInfo::runningExecutableIdentity() {
#if defined(__APPLE__)
  const std::optional<std::string> launched = runningExecutable();
  if (!launched) return Failure::at(Reason::runningProgramUnknown, PathRole::runningProgram, "");
  const std::string& path = *launched;
  // A fifo put in its place must not hold the run.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#else
  const std::string path = "/proc/self/exe";
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
#endif
  if (fd < 0) return Failure::at(Reason::cannotOpen, PathRole::runningProgram, path, errno);
  struct stat status {};
  const int examined = ::fstat(fd, &status);
  const int error = errno;
  ::close(fd);
  if (examined != 0) return Failure::at(Reason::cannotExamine, PathRole::runningProgram, path, error);
  return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace tolvane
