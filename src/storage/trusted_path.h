// Opening a directory that nobody but root and the user can redirect: the
// whole path is walked from "/", one component at a time, and every
// directory and symbolic link on the way is checked on what was opened.
#pragma once

#include <string>

#include "base/failure.h"
#include "storage/file_system.h"
#include "storage/held_directory.h"

namespace tolvane {

// The most symbolic links one walk follows, as Linux's own lookup allows.
inline constexpr int kMaxSymbolicLinks = 40;

// Walks the absolute `path` from "/" and returns its last directory, held.
// Every directory on the way, the last one and "/" included, is opened
// with O_NOFOLLOW relative to the one above it and examined on its handle:
//   - it is owned by root or by the real user;
//   - if group or others may write it, it is sticky, so that only the
//     owners of its entries can rename them (and the entry taken from it
//     is itself held to these rules);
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
// is "/". A missing directory is created with mode 0700 exactly, but only
// inside a directory owned by the real user; elsewhere the walk is refused
// and nothing is created. A process whose effective user ID is not its
// real one is refused before anything is opened.
// Fails with unsafePath, its reason and the path where the walk stopped,
// or with the system error of a creation that failed. Directories created
// before a failure stay.
Result<HeldDirectory> openTrustedDirectory(FileSystem& fs, const std::string& path);

}  // namespace tolvane
