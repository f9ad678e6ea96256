#include "support/held_private_directory.h"

#include <stdexcept>

namespace tolvane::test {

FileSystem& processFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

PrivateDirectory heldPrivateDirectory(const std::string& path, FileSystem& fs) {
  Result<PrivateDirectory> directory = ensurePrivateDirectory(fs, path);
  if (!directory.ok()) throw std::runtime_error("cannot hold " + path + ": " + describeFailure(directory.failure()));
  return std::move(directory).value();
}

}  // namespace tolvane::test
