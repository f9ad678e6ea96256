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

// The events directory, and which setting named it: made once, by
// eventsDirectory, and handed to every later step that needs the place.
struct EventsLocation {
  std::string path;  // absolute and standardised, never "/"
  std::string base;  // its parent, where the directories beside it lie
  std::string name;  // its last component: its own name in the base
  LocationSource source;
};

// The events directory: TOLVANE_EVENT_DIR when it is set, otherwise the
// default under the home directory, HOME (not the user database: a
// statically linked program would set up the C library's NSS modules at
// every run for it, for a case, no HOME, that the agents and the launchers
// never give),
// each standardised once as text by the one rule of storage/paths.h, so
// that every run and every launcher names the same directory whichever it
// came from. Refused, creating and checking nothing on disk:
//   - the variable empty or relative, or HOME missing or relative;
//   - a process-relative path (/proc/..., /dev/fd/..., /dev/stdin ...),
//     which means another directory to every process that opens it;
//   - the root itself, or a directory named like one of the two the
//     program keeps beside it ("bridge-state", "launchers"), whose files
//     would then mix with the records;
//   - a result longer than kSystemPathLimit (the system's PATH_MAX less
//     its NUL): nothing could use it.
Result<EventsLocation> eventsDirectory(const EnvironmentSnapshot& environment);

}  // namespace tolvane
