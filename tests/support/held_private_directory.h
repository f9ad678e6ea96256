// A private directory made and held for a test.
#pragma once

#include <string>

#include "storage/file_system.h"
#include "storage/private_directory.h"

namespace tolvane::test {

// A plain file system that lives as long as the test process, for the
// directories a test holds apart from the file system it examines.
FileSystem& processFileSystem();

// The directory at `path`, made private and held; throws with the reason
// when it cannot be. Its handle closes through `fs`, which must outlive it.
PrivateDirectory heldPrivateDirectory(const std::string& path, FileSystem& fs = processFileSystem());

}  // namespace tolvane::test
