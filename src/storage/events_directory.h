// Where the program's files live: the events directory that the desktop
// application watches, and the base directory beside it that holds the
// state and launchers directories.
#pragma once

#include <optional>
#include <string>

#include "base/environment.h"
#include "base/failure.h"
#include "base/vocabulary.h"
#include "storage/file_system.h"
#include "storage/held_directory.h"
#include "storage/layout.h"

namespace tolvane {

// The current user's home directory: HOME from the snapshot when it is an
// absolute path, otherwise absent. Not the user database: a statically
// linked program would set up the C library's NSS modules at every run for
// it, for a case (no HOME) that the agents and the launchers never give.
std::optional<std::string> homeDirectory(const EnvironmentSnapshot& environment);

using HomeLookup = std::optional<std::string> (*)(const EnvironmentSnapshot& environment);

// The events directory: TOLVANE_EVENT_DIR standardised when it is set (it
// must begin with "/" and hold no NUL, else unsafePath), or the default under
// the home directory, which `home` is asked for only then. A result of the
// system's path limit (PATH_MAX, with its NUL) or longer is unsafePath:
// nothing could use it. Creates and checks nothing.
Result<std::string> eventsDirectory(const EnvironmentSnapshot& environment, HomeLookup home = homeDirectory);

// The base directory: the parent of the events directory (a standardised
// path, as eventsDirectory gives), opened by the trusted walk
// (storage/trusted_path.h) and held for the whole run, so that the events,
// state and launchers directories are all reached from this one handle
// and can never be exchanged for one another or for anything else. The
// root as the events directory is refused (unsafePath).
Result<HeldDirectory> openBaseDirectory(FileSystem& fs, const std::string& eventsDirectory);

// The events directory's own name in the base directory.
std::string eventsDirectoryName(const std::string& eventsDirectory);

}  // namespace tolvane
