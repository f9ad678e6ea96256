#include "storage/events_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "storage/paths.h"

namespace tolvane {

namespace {

// Large enough for any user database entry seen in practice.
constexpr std::size_t kPasswdBufferSize = 16384;

}  // namespace

std::optional<std::string> homeDirectory(const EnvironmentSnapshot& environment) {
  auto home = lookupEnvironment(environment, "HOME");
  if (home && !home->empty() && home->front() == '/') return home;
  std::vector<char> buffer(kPasswdBufferSize);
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

}  // namespace tolvane
