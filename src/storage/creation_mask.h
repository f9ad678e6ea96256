// The file-creation mask a run writes under. Every file is created with
// its kind's mode and the mask applied (the mode is never changed
// afterwards), so a mask can leave a file useless to its own owner.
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
