// Where the program's files live: the events directory that the desktop
// application watches, and the base directory beside it that holds the
// state and launchers directories.
#pragma once

#include <optional>
#include <string>

#include "base/environment.h"
#include "base/result.h"
#include "base/vocabulary.h"
#include "storage/layout.h"

namespace tolvane {

// The current user's home directory: HOME from the snapshot, unchecked;
// absent when it is not set. Not the user database: a statically linked
// program would set up the C library's NSS modules at every run for it,
// for a case (no HOME) that the agents and the launchers never give.
std::optional<std::string> homeDirectory(const EnvironmentSnapshot& environment);

using HomeLookup = std::optional<std::string> (*)(const EnvironmentSnapshot& environment);

// The events directory, and which setting named it.
struct EventsLocation {
  std::string path;  // absolute and standardised
  LocationSource source;
};

// The events directory: TOLVANE_EVENT_DIR when it is set, otherwise the
// default under the home directory (which `home` is asked for only then),
// both standardised as text by the one rule of storage/paths.h, so that
// every run and every launcher names the same directory whichever it came
// from. Refused (unsafePath), creating and checking nothing on disk:
//   - the variable empty or relative, or HOME missing or relative;
//   - a process-relative path (/proc/..., /dev/fd/..., /dev/stdin ...),
//     which means another directory to every process that opens it;
//   - the root itself, or a directory named like one of the two the
//     program keeps beside it ("bridge-state", "launchers"), whose files
//     would then mix with the records;
//   - a result of the system's path limit or longer (kSystemPathLimit):
//     nothing could use it.
Result<EventsLocation> eventsDirectory(const EnvironmentSnapshot& environment, HomeLookup home = homeDirectory);

// The events directory's own name in the base directory.
std::string eventsDirectoryName(const std::string& eventsDirectory);

}  // namespace tolvane
