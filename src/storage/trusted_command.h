// The program a command written for later will run, trusted as far as its
// path: nobody but root and the user can change what the path leads to.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/result.h"
#include "storage/file_system.h"

namespace tolvane {

// The status, taken from an open handle, of the program that the absolute
// `path` leads to. The directory that holds the path's last component is
// walked as walkTrustedPath walks (storage/trusted_path.h) and must exist;
// the entry is looked at in the directory held, not followed: a symbolic
// link there is followed only when root or the user owns it, its target
// taken against the link's directory (an absolute one from "/") and
// walked the same way, at most kMaxSymbolicLinks in all; a last component
// of "." or ".." or a path that ends in "/" names no program
// (notARegularFile). The file reached is held to trustProgramFile
// (storage/trust.h). The path is never resolved for the caller: the
// command keeps naming the path as given, links included. Fails with the
// reason and the path where it stopped. Nothing is created or changed.
Result<struct stat> walkTrustedCommand(FileSystem& fs, const std::string& path);

}  // namespace tolvane
