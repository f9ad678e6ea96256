// One directory entry inside a held directory, opened as a directory or
// made as one: the two steps that the walk and the private directories
// share.
#pragma once

#include <sys/types.h>

#include "storage/file_system.h"

namespace tolvane {

// What an open of `name` as a directory found.
struct DirectoryEntry {
  enum class Kind {
    directory,     // `handle` holds it
    missing,       // nothing has the name
    symbolicLink,  // a link, not followed
    other,         // something that is not a directory
    failed,        // the open failed otherwise; `error` says why
  };
  Kind kind;
  Descriptor handle;
  int error = 0;
};

// Opens `name` in `parent` with `flags` and O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC:
// nothing but a directory is opened (a device could act on an open), and a
// link at the name is reported, never followed. Telling a link from
// anything else that is not a directory takes one more lstat of the name,
// made only then.
DirectoryEntry openDirectoryEntry(FileSystem& fs, int parent, const char* name, int flags);

// Makes `name` in `parent` with exactly `mode` (whatever the umask), then
// opens it as openDirectoryEntry does. A directory that a concurrent run
// made meanwhile counts as made. `made` is false with errno set when the
// creation itself failed (nothing was opened then).
DirectoryEntry makeDirectoryEntry(FileSystem& fs, int parent, const char* name, int flags, mode_t mode, bool& made);

}  // namespace tolvane
