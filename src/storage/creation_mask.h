// The file-creation mask a run writes under. Records, JSON documents and
// the launcher are created with their kind's mode and the mask applied,
// and keep that mode, so a mask can leave one useless to its own owner.
// (Directories, and the lock file when a run creates it, get their modes
// exactly, whatever the mask: storage/private_directory.h,
// storage/session_lock.h.)
#pragma once

#include <sys/stat.h>

#include "base/result.h"
#include "storage/file_system.h"

namespace tolvane {

// The owner's bits each kind of file needs to be of use: a record or a
// JSON document must stay readable, the launcher readable and runnable.
inline constexpr mode_t kReadableByOwner = S_IRUSR;
inline constexpr mode_t kRunnableByOwner = S_IRUSR | S_IXUSR;

// Fails with maskTooStrict, naming the mask, when the process's mask would
// take any of the owner's bits in `needed` from the files it creates; a
// mask that takes others (the owner's write bit, say: files of mode 0400)
// is the user's choice. Changes nothing.
Status checkCreationMask(FileSystem& fs, mode_t needed);

}  // namespace tolvane
