#include "storage/events_directory.h"

#include "storage/paths.h"

namespace tolvane {

std::optional<std::string> homeDirectory(const EnvironmentSnapshot& environment) {
  auto home = environment.lookup("HOME");
  if (home && !home->empty() && home->front() == '/') return home;
  return std::nullopt;
}

Result<std::string> eventsDirectory(const EnvironmentSnapshot& environment, HomeLookup home) {
  const auto override = environment.lookup(kEventDirectoryVariable);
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
