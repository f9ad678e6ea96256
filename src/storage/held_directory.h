// A directory held by an open handle: everything done in it afterwards is
// done relative to the handle, so renaming or replacing its path cannot
// redirect any of it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "storage/file_system.h"
#include "storage/mount_trust.h"

namespace tolvane {

class HeldDirectory {
 public:
  HeldDirectory(Descriptor handle, std::string path, bool ownedByUser, MountPlace place)
      : handle_(std::move(handle)), path_(std::move(path)), ownedByUser_(ownedByUser), place_(place) {}

  // The open directory; valid for as long as this object lives.
  int handle() const { return handle_.fd(); }
  // The path it was reached by: for messages to other programs (the
  // launcher, the printed path), never to reach the directory again.
  const std::string& path() const { return path_; }
  // Owned by the real user, who alone may create in it (root's runs never
  // create inside another user's tree).
  bool ownedByUser() const { return ownedByUser_; }
  // Where it lies (its device and mount): an entry on another mount is
  // that mount's root, which is trusted only as far as its mounter.
  const MountPlace& place() const { return place_; }

 private:
  Descriptor handle_;
  std::string path_;
  bool ownedByUser_;
  MountPlace place_;
};

}  // namespace tolvane
