#include "prepare/process_info.h"

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace tolvane {

std::optional<std::string> SystemProcessInfo::currentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
  return std::string(buffer.data());
}

// The path of the running executable, absolute and with every symbolic
// link and "." or ".." resolved, as Linux's /proc/self/exe gives it; macOS
// gives the path as launched, which realpath resolves the same way.
std::optional<std::string> SystemProcessInfo::runningExecutable() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> launched(size + 1);
  if (_NSGetExecutablePath(launched.data(), &size) != 0) return std::nullopt;
  char resolved[PATH_MAX];
  if (realpath(launched.data(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
#else
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
#endif
}

}  // namespace tolvane
