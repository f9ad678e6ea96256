// Writing a file so that a reader sees either the old file or the complete
// new one, and never a file in a directory that is not private.
#pragma once

#include <string_view>

#include "base/result.h"
#include "records/random_source.h"
#include "storage/file_system.h"
#include "storage/private_directory.h"

namespace tolvane {

// Checks the held directory again, writes the bytes to a hidden
// ".<UUID>.tmp" in it, flushes it and renames it over `name` in the same
// directory, all relative to the directory's handle. `mode` is handed to
// the create call, so the umask applies. Fails as recheckPrivateDirectory
// does when the directory is no longer private, otherwise with the step
// that failed (cannotCreate, cannotWrite, cannotFlush, cannotRename, or
// directoryInTheWay for a directory that stands at `name`); after a
// failure the temporary file is removed and `name` is untouched; so it is
// when a signal ends the process during the write, but for the few that
// storage/temporary_file.h names (SIGKILL, a crash, ...). Inside a
// HeldSignals the signals wait until the write is done.
Status writeAtomically(FileSystem& fs, RandomSource& random, std::string_view bytes, const PrivateDirectory& directory,
                       std::string_view name, mode_t mode);

}  // namespace tolvane
