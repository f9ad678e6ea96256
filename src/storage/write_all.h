// Writing a whole buffer to a descriptor: the one write loop of the
// program, for files and for standard output and error alike.
#pragma once

#include <string_view>

#include "base/result.h"
#include "storage/file_system.h"

namespace tolvane {

// Writes every byte of `bytes` to `fd`, continuing short writes and
// repeating writes interrupted by a signal. No call for an empty buffer.
// A write of 0 bytes (which would loop forever) or any other error fails
// with cannotWrite, carrying the write's errno when it failed with one.
Status writeAll(FileSystem& fs, int fd, std::string_view bytes);

}  // namespace tolvane
