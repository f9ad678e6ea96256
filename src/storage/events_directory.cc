#include "storage/events_directory.h"

#include "records/text.h"
#include "storage/paths.h"

namespace tolvane {

namespace {

// The checks a value of `variable` must pass before it names a directory.
Status usableDirectoryVariable(const char* variable, const std::string& value) {
  if (value.empty()) return Failure::variable(Reason::empty, variable);
  if (value.front() != '/') {
    return Failure::variable(Reason::notAbsolute, variable, value);
  }
  if (isProcessRelative(standardisePath(value))) {
    return Failure::variable(Reason::processRelative, variable, value);
  }
  return Status::success();
}

}  // namespace

Result<EventsLocation> eventsDirectory(const EnvironmentSnapshot& environment) {
  EventsLocation location{{}, LocationSource::eventDirectoryVariable};
  if (const std::optional<std::string> override = environment.lookup(kEventDirectoryVariable)) {
    if (Status usable = usableDirectoryVariable(kEventDirectoryVariable, *override); !usable.ok()) {
      return usable.failure();
    }
    location.path = standardisePath(*override);
  } else {
    // Without a home there is no default to fall back to; refusing is the
    // only answer that writes nothing in an unexpected place.
    const std::optional<std::string> directory = environment.lookup("HOME");
    if (!directory) return Failure::of(Reason::homeMissing);
    if (Status usable = usableDirectoryVariable("HOME", *directory); !usable.ok()) return usable.failure();
    location.path = standardisePath(joinPath(*directory, kDefaultEventsSubpath));
    location.source = LocationSource::home;
  }
  const auto refused = [&](Reason why, std::string path) {
    return Failure::at(why, PathRole::eventsDirectory, std::move(path)).from(location.source);
  };
  if (location.path == "/") return refused(Reason::isTheRoot, location.path);
  const std::string name = eventsDirectoryName(location.path);
  // In any letter case: on a Mac's disk "LAUNCHERS" is "launchers". The
  // two names are their own folded forms.
  if (const std::optional<std::string> folded = caseFoldedName(name);
      folded && (*folded == kStateDirectoryName || *folded == kLaunchersDirectoryName)) {
    return refused(Reason::lookAlikeName, location.path);
  }
  if (location.path.size() > kSystemPathLimit) return refused(Reason::tooLong, "").withLimit(kSystemPathLimit);
  return location;
}

std::string eventsDirectoryName(const std::string& eventsDirectory) {
  return std::string(lastComponent(eventsDirectory));
}

}  // namespace tolvane
