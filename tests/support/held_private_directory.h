// A private directory made and held for a test.
#pragma once

#include <string>

#include "base/failure.h"
#include "base/result.h"
#include "storage/file_system.h"
#include "storage/private_directory.h"
#include "storage/trusted_path.h"

namespace tolvane::test {

// A plain file system that lives as long as the test process, for the
// directories a test holds apart from the file system it examines.
FileSystem& processFileSystem();

// The directory at the absolute `path` alone, made private as a run makes
// its directories (openPrivateDirectories with its parent as the base; "/"
// itself is refused as the root): the rules for one directory given by path.
Result<PrivateDirectory> ensurePrivateDirectory(FileSystem& fs, const std::string& path,
                                                PathRole role = PathRole::privateDirectory);

// The walk of `path`, then its completion: the trusted walk on its own.
Result<HeldDirectory> openTrustedDirectory(FileSystem& fs, const std::string& path);

// The directory at `path`, made private and held; throws with the reason
// when it cannot be. Its handle closes through `fs`, which must outlive it.
PrivateDirectory heldPrivateDirectory(const std::string& path, FileSystem& fs = processFileSystem());

}  // namespace tolvane::test
