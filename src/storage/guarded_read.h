// Reading back a small file of the program's own, trusting it only when it
// is safe to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "storage/file_system.h"
#include "storage/private_directory.h"

namespace tolvane {

// The whole content of `name` in the directory when it is a private file
// of the real user's (storage/trust.h: a regular file, not a symbolic link,
// with one name and no bit for group or others), at most `limit` bytes long
// and readable; absent otherwise, whatever the cause. Never fails, changes
// nothing.
std::optional<std::string> readGuardedFile(FileSystem& fs, const PrivateDirectory& directory, std::string_view name,
                                           std::size_t limit);

}  // namespace tolvane
