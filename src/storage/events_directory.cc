#include "storage/events_directory.h"

#include <limits.h>

#include <filesystem>

#include "storage/paths.h"
#include "storage/trusted_path.h"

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
      return Failure::unsafe(Reason::notAbsolute, PathRole::eventDirectoryVariable, "");
    }
    std::string directory = standardisePath(*override);
    // No program could hand such a path to the system, the desktop
    // application included.
    if (directory.size() >= PATH_MAX) return Failure::unsafe(Reason::tooLong, PathRole::eventsDirectory, "");
    return directory;
  }
  // Without a home there is no default to fall back to; refusing is the
  // only answer that writes nothing in an unexpected place.
  const std::optional<std::string> directory = home(environment);
  if (!directory) return Failure::unsafe(Reason::noHome, PathRole::home, "");
  std::string events = joinPath(*directory, kDefaultEventsSubpath);
  if (events.size() >= PATH_MAX) return Failure::unsafe(Reason::tooLong, PathRole::eventsDirectory, "");
  return events;
}

Result<HeldDirectory> openBaseDirectory(FileSystem& fs, const std::string& eventsDirectory) {
  // Standardised, only "/" itself has no name of its own.
  if (eventsDirectory == "/") {
    return Failure::unsafe(Reason::isTheRoot, PathRole::eventsDirectory, eventsDirectory);
  }
  return openTrustedDirectory(fs, parentDirectory(eventsDirectory));
}

std::string eventsDirectoryName(const std::string& eventsDirectory) {
  return std::filesystem::path(eventsDirectory).filename().string();
}

}  // namespace tolvane
