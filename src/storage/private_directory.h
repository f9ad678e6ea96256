// Private directories, held by an open handle. Everything the program
// writes lives in one: a real directory (not a symbolic link), owned by the
// real user ID, with mode 0700, reached from a held directory that nobody
// else can redirect (storage/trusted_path.h). The checks are made on the
// open handle and every later creation, rename and removal inside the
// directory is made relative to that handle.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/vocabulary.h"
#include "storage/file_system.h"
#include "storage/held_directory.h"

namespace tolvane {

// A held directory that was made private: the only kind files are written in.
class PrivateDirectory : public HeldDirectory {
 public:
  PrivateDirectory(Descriptor handle, std::string path, PathRole role)
      : HeldDirectory(std::move(handle), std::move(path), /*ownedByUser=*/true), role_(role) {}

  // What it is to the run, for a failure's explanation.
  PathRole role() const { return role_; }

 private:
  PathRole role_;
};

// The entry `name` (one plain component) directly inside `parent`, made
// private: opened without following a link, it must be a directory owned
// by the real user and not sticky; its mode is then set to 0700 through
// the handle. A missing one is created with exactly 0700 whatever the
// umask, but only when `parent` is the user's own (an existing one made
// meanwhile counts as made). `role` names it in a failure's explanation.
// Fails with unsafePath, or with the system error of a failed creation.
Result<PrivateDirectory> ensurePrivateSubdirectory(FileSystem& fs, const HeldDirectory& parent, std::string_view name,
                                                   PathRole role = PathRole::privateDirectory);

// The directory at the absolute `path`: its parent is opened by the
// trusted walk (openTrustedDirectory, which creates what is missing on the
// way), then the last component is made private as above. "/" itself is
// refused. Fails as those two do.
Result<PrivateDirectory> ensurePrivateDirectory(FileSystem& fs, const std::string& path,
                                                PathRole role = PathRole::privateDirectory);

// Checks the held directory again before a write into it: still a
// directory of the real user, mode 0700 (restored through the handle when
// something changed it). unsafePath otherwise.
Status recheckPrivateDirectory(FileSystem& fs, const PrivateDirectory& directory);

}  // namespace tolvane
