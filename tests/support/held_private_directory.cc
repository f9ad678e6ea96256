/*
 * Each helper narrows the storage code to a single path: one asks the list-taking
 * openPrivateDirectories for one name, another runs both steps of the trusted walk. Failures
 * travel back as a Result, and only heldPrivateDirectory turns them into an exception.
 */
#include "support/held_private_directory.h"

#include <stdexcept>

#include "cli/explanation.h"
#include "storage/paths.h"
#include "storage/posix_file_system.h"

namespace tolvane::test {

Result<PrivateDirectory> ensurePrivateDirectory(FileSystem& fs, const std::string& path, PathRole role) {
  const std::string normal = standardisePath(path);
  // The root is refused before the split below, which needs a last component to look for inside a
  // parent.
  if (normal == "/") return Failure::at(Reason::isTheRoot, role, normal);
  const std::string name(lastComponent(normal));
  const NeededDirectory needed[] = {{name, role}};
  Result<std::vector<PrivateDirectory>> opened = openPrivateDirectories(fs, parentDirectory(normal), needed);
  if (!opened.ok()) return opened.failure();
  // One name was requested, so the front element is the whole answer.
  return std::move(opened.value().front());
}

Result<HeldDirectory> openTrustedDirectory(FileSystem& fs, const std::string& path) {
  Result<TrustedWalk> walked = walkTrustedPath(fs, path);
  if (!walked.ok()) return walked.failure();
  return std::move(walked).value().complete(fs);
}

FileSystem& processFileSystem() {
  // Built on first use and shared by all callers.
  static PosixFileSystem fs;
  return fs;
}

PrivateDirectory heldPrivateDirectory(const std::string& path, FileSystem& fs) {
  Result<PrivateDirectory> directory = ensurePrivateDirectory(fs, path);
  if (!directory.ok()) throw std::runtime_error("cannot hold " + path + ": " + describeFailure(directory.failure()));
  return std::move(directory).value();
}

}  // namespace tolvane::test
