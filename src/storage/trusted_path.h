// Opening a directory that nobody but root and the user can redirect: the
// whole path is walked from "/", one component at a time, and every
// directory and symbolic link on the way is checked on what was opened.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "storage/file_system.h"
#include "storage/held_directory.h"

namespace tolvane {

// The most symbolic links one walk follows, as Linux's own lookup allows.
inline constexpr int kMaxSymbolicLinks = 40;

// A walk of an absolute path from "/" that has checked everything on the
// way and created nothing: the deepest directory of the path that exists,
// held, and the components below it that are still missing.
//
// Every directory on the way, "/" included, is opened relative to the one
// above it without following a link, and held without needing read
// permission (the kernel's own lookup needs only search): O_PATH on Linux;
// on macOS O_SEARCH where the running macOS has it (13 and later), else
// O_RDONLY, so that a search-only directory on macOS 11 and 12 refuses the
// walk (cannotOpen). Each is examined on its handle:
//   - it is owned by root or by the real user;
//   - if group or others may write it, it is sticky, so that only the
//     owners of its entries can rename them (and the entry taken from it
//     is itself held to these rules). On macOS an extended ACL entry that
//     lets anyone but root or the user add or remove entries counts as
//     such a write. On Linux the mode is enough: a POSIX ACL's mask is its
//     group bits, and no named entry grants more than the mask;
//   - where its device differs from that of the directory above it (the
//     root of another mount), root or the real user mounted the file
//     system it lies on (checkMountedByRootOrUser), whose reports of
//     owners and modes are otherwise another user's word; "/" itself is
//     taken as the process's root is;
//   - a symbolic link met on the way is followed only when root or the
//     real user owns it (it then sits in a directory already trusted): an
//     absolute target is walked again from "/", a relative one from the
//     link's directory, at most kMaxSymbolicLinks in all.
// "" and "." components are skipped. ".." goes back to the directory the
// walk came from, which is opened as ".." of the held one and must be the
// same directory (device and inode), else the walk is refused; ".." of "/"
// is "/". A missing component ends the walk: what follows it must be
// missing too, and it may only be made later when the deepest directory is
// the real user's (root never creates inside another user's tree) and the
// rest of the path does not climb out of it again with ".." (a directory
// made only to be left would stay behind for nothing). A process whose
// effective user ID is not its real one is refused before anything is
// opened. Fails with its reason and the path where the walk
// stopped. Nothing is created or changed.
class TrustedWalk {
 public:
  const HeldDirectory& deepest() const { return deepest_; }
  bool exists() const { return missing_.empty(); }

  // The walked path's directory, held: the deepest one when it exists;
  // otherwise the missing directories are made first, each with mode 0700
  // exactly whatever the umask, and each checked on its handle as the walk
  // checks (one that a concurrent run made meanwhile counts as made). Fails
  // with why a creation failed (creationRefused), or as the walk does;
  // directories made before a failure stay.
  Result<HeldDirectory> complete(FileSystem& fs) &&;

 private:
  friend Result<TrustedWalk> walkTrustedPath(FileSystem& fs, const std::string& path);
  TrustedWalk(HeldDirectory deepest, std::vector<std::string> missing, std::string path)
      : deepest_(std::move(deepest)), missing_(std::move(missing)), path_(std::move(path)) {}

  HeldDirectory deepest_;
  std::vector<std::string> missing_;
  std::string path_;  // as given
};

Result<TrustedWalk> walkTrustedPath(FileSystem& fs, const std::string& path);

// The failure of making `path` in the directory held by `parent`, where
// the call failed with `error`: parentNotWritable (with the directory's
// mode) when the directory is the user's and lacks its owner's write or
// search bit, which the user can give it; cannotCreate otherwise.
Failure creationRefused(FileSystem& fs, int parent, PathRole role, const std::string& path, int error);

}  // namespace tolvane
