// Where the program's files live, and the one operation that makes a
// directory private or refuses it.
#pragma once

#include <optional>
#include <string>

#include "records/failure.h"
#include "records/text.h"
#include "storage/file_system.h"

namespace tolvane {

inline constexpr const char* kEventDirectoryVariable = "TOLVANE_EVENT_DIR";
inline constexpr const char* kDefaultEventsSubpath = "Library/Application Support/Tolvane/events";

// The current user's home directory: HOME from the snapshot when it is an
// absolute path, otherwise the user database entry of the real user ID.
std::optional<std::string> homeDirectory(const EnvironmentSnapshot& environment);

using HomeLookup = std::optional<std::string> (*)(const EnvironmentSnapshot& environment);

// The events directory: TOLVANE_EVENT_DIR standardised when it is set (it
// must begin with "/" and hold no NUL, else unsafePath), or the default under
// the home directory, which `home` is asked for only then. Creates and
// checks nothing.
Result<std::string> eventsDirectory(const EnvironmentSnapshot& environment, HomeLookup home = homeDirectory);

// After success the directory exists, is a real directory (not a symbolic
// link), is owned by the real user ID and has mode 0700 exactly. Missing
// directories, parents included, are created with 0700 whatever the umask.
// Fails with unsafePath, or with the system error of a failed creation.
// Directories created before a failure stay.
Status ensurePrivateDirectory(FileSystem& fs, const std::string& path);

}  // namespace tolvane
