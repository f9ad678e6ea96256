// The two tests the prepare command makes on paths it is given: whether the
// current user may execute a file, and whether a directory exists. Both
// follow symbolic links, as starting a program or changing into a
// directory does.
#pragma once

#include <string>

#include "storage/file_system.h"

namespace tolvane {

// access(X_OK) for the real user, and not a directory, which access alone
// would let through although no directory can be started as a program.
bool isExecutableFile(FileSystem& fs, const std::string& path);

// The path leads to a directory (a symbolic link to one counts).
bool isExistingDirectory(FileSystem& fs, const std::string& path);

}  // namespace tolvane
