#include "storage/path_checks.h"

#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

bool isExecutableFile(FileSystem& fs, const std::string& path) {
  struct stat status {};
  if (fs.fstatat(AT_FDCWD, path.c_str(), &status, 0) != 0 || S_ISDIR(status.st_mode)) return false;
  return fs.access(path.c_str(), X_OK) == 0;
}

bool isExistingDirectory(FileSystem& fs, const std::string& path) {
  struct stat status {};
  return fs.fstatat(AT_FDCWD, path.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace tolvane
