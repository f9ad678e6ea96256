#include "storage/events_directory.h"

#include "records/text.h"
#include "storage/paths.h"

namespace tolvane {

namespace {

// A value of `variable` standardised, once it passed the checks it must
// pass before it names a directory.
Result<std::string> standardisedDirectory(const char* variable, const std::string& value) {
  if (value.empty()) return Failure::variable(Reason::empty, variable);
  if (value.front() != '/') {
    return Failure::variable(Reason::notAbsolute, variable, value);
  }
  std::string standardised = standardisePath(value);
  if (isProcessRelative(standardised)) {
    return Failure::variable(Reason::processRelative, variable, value);
  }
  return standardised;
}

}  // namespace

Result<EventsLocation> eventsDirectory(const EnvironmentSnapshot& environment) {
  EventsLocation location{{}, {}, {}, LocationSource::eventDirectoryVariable};
  if (const std::optional<std::string> override = environment.lookup(kEventDirectoryVariable)) {
    Result<std::string> directory = standardisedDirectory(kEventDirectoryVariable, *override);
    if (!directory.ok()) return directory.failure();
    location.path = std::move(directory).value();
  } else {
    // Without a home there is no default to fall back to; refusing is the
    // only answer that writes nothing in an unexpected place.
    const std::optional<std::string> home = environment.lookup("HOME");
    if (!home) return Failure::of(Reason::homeMissing);
    Result<std::string> directory = standardisedDirectory("HOME", *home);
    if (!directory.ok()) return directory.failure();
    // Plain components joined to a standardised path: the path stays one.
    location.path = joinPath(directory.value(), kDefaultEventsSubpath);
    location.source = LocationSource::home;
  }
  const auto refused = [&](Reason why, std::string path) {
    return Failure::at(why, PathRole::eventsDirectory, std::move(path)).from(location.source);
  };
  if (location.path == "/") return refused(Reason::isTheRoot, location.path);
  std::string name(lastComponent(location.path));
  // In any letter case: on a Mac's disk "LAUNCHERS" is "launchers". The
  // two names are their own folded forms.
  if (const std::optional<std::string> folded = caseFoldedName(name);
      folded && (*folded == kStateDirectoryName || *folded == kLaunchersDirectoryName)) {
    return refused(Reason::lookAlikeName, location.path);
  }
  if (location.path.size() > kSystemPathLimit) return refused(Reason::tooLong, "").withLimit(kSystemPathLimit);
  location.base = parentDirectory(location.path);
  location.name = std::move(name);
  return location;
}

}  // namespace tolvane
