/*
 * Both tests stat the path first and return the errno of whichever call failed, so a missing path
 * gives ENOENT.
 */
#include "storage/path_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane {

int executableFileError(FileSystem& fs, const std::string& path) {
  struct stat status {};
  if (fs.fstatat(AT_FDCWD, path.c_str(), &status, 0) != 0) return errno;
  // X_OK on a directory asks for search permission, so access could return 0 here.
  if (S_ISDIR(status.st_mode)) return EISDIR;
  return fs.access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

int existingDirectoryError(FileSystem& fs, const std::string& path) {
  struct stat status {};
  if (fs.fstatat(AT_FDCWD, path.c_str(), &status, 0) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

}  // namespace tolvane
