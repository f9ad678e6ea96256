// The two tests the prepare command makes on paths it is given: whether the
// current user may execute a file, and whether a directory exists. Both
// follow symbolic links, as starting a program or changing into a
// directory does.
#pragma once

#include <string>

#include "storage/file_system.h"

namespace tolvane {

// 0 when the real user may execute the file (access(X_OK)) and it is not a
// directory, which access alone would let through although no directory
// can be started as a program; otherwise the reason as an errno (EISDIR
// for a directory).
int executableFileError(FileSystem& fs, const std::string& path);

// 0 when the path leads to a directory (a symbolic link to one counts);
// otherwise the reason as an errno (ENOTDIR for anything else).
int existingDirectoryError(FileSystem& fs, const std::string& path);

}  // namespace tolvane
