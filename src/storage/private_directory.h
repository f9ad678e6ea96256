// Private directories, held by an open handle. Everything the program
// writes lives in one: a real directory (not a symbolic link), owned by the
// real user ID, with mode 0700. The checks are made on the open handle and
// every later creation, rename and removal inside the directory is made
// relative to that handle, so a process that renames or replaces the path
// afterwards cannot redirect any of it.
#pragma once

#include <string>
#include <string_view>

#include "records/failure.h"
#include "records/vocabulary.h"
#include "storage/file_system.h"

namespace tolvane {

class PrivateDirectory {
 public:
  PrivateDirectory(Descriptor handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}

  // The open directory; valid for as long as this object lives.
  int handle() const { return handle_.fd(); }
  // The path it was opened by: for messages to other programs (the
  // launcher, the printed path), never to reach the directory again.
  const std::string& path() const { return path_; }

 private:
  Descriptor handle_;
  std::string path_;
};

// Opens the directory at `path` without following a final symbolic link and
// makes it private: on the handle, it must be a directory owned by the real
// user ID, neither the file-system root nor a shared (sticky) directory; its
// mode is then set to 0700 through the handle. A missing directory is
// created first, with every missing parent, each new one 0700 whatever the
// umask; existing parents are neither examined nor changed.
// Fails with unsafePath, or with the system error of a failed creation.
// Directories created before a failure stay.
Result<PrivateDirectory> ensurePrivateDirectory(FileSystem& fs, const std::string& path);

// The same for the entry `name` directly inside `parent`, created with
// mkdirat when missing (an existing one counts as made).
Result<PrivateDirectory> ensurePrivateSubdirectory(FileSystem& fs, const PrivateDirectory& parent,
                                                   std::string_view name);

// Checks the held directory again before a write into it: still a
// directory of the real user, mode 0700 (restored through the handle when
// something changed it). unsafePath otherwise.
Status recheckPrivateDirectory(FileSystem& fs, const PrivateDirectory& directory);

}  // namespace tolvane
