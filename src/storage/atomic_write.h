// Writing a file so that a reader sees either the old file or the complete
// new one, and reading the session state file back only when it is safe.
#pragma once

#include <string>
#include <string_view>

#include "records/failure.h"
#include "records/records.h"
#include "records/uuid_text.h"
#include "storage/file_system.h"

namespace tolvane {

inline constexpr std::size_t kSessionStateLimit = 4096;

// Writes every byte of `bytes` to `fd`, continuing short writes and
// repeating writes interrupted by a signal. No call for an empty buffer.
// A write of 0 bytes or any other error fails with writeFailed.
Status writeAll(FileSystem& fs, int fd, std::string_view bytes);

// Makes the destination's directory private (ensurePrivateDirectory), writes
// the bytes to a hidden ".<UUID>.tmp" beside the destination, flushes it and
// renames it over the destination. `mode` is handed to the create call, so
// the umask applies. On failure after the temporary file exists, it is
// removed and the destination is untouched; only a process that dies
// between create and rename leaves a temporary file behind.
Status writeAtomically(FileSystem& fs, RandomSource& random, std::string_view bytes, const std::string& destination,
                       mode_t mode);

// The decoded record when the file is a regular file of the real user, at
// most 4096 bytes, readable and a valid record; the empty pointer otherwise.
// Never fails.
SessionPointer readSessionPointer(FileSystem& fs, const std::string& path);

}  // namespace tolvane
