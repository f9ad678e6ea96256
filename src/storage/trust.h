// The trust rules, stated once: who may own what a run passes through or
// works in, and what a file system reports that can be believed. The walk
// of a path (storage/trusted_path.h) and the directories a run works in
// (storage/private_directory.h) apply them to what they opened; the
// platform's part of two of them is in storage/mount_trust.h (who mounted a
// file system) and storage/extended_acl.h (access beside the mode); who
// counts as root or the user is storage/owners.h.
//
// Every check examines an open handle or the status taken from one, never a
// path again, and changes nothing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "base/result.h"
#include "storage/file_system.h"
#include "storage/owners.h"

namespace tolvane {

// A directory on the way, from "/" to the base, held by `fd` with the
// status `status` taken from it (the caller has made sure it is a
// directory): owned by root or the user; not writable by group or others
// unless sticky (whoever may write a directory may rename what it holds;
// the sticky bit keeps that to each entry's owner), write by kRootsGroup
// counting as root's, an extended ACL entry
// that lets others add or remove entries counting as such a write. That
// the root of another mount lies on a file system root or the user mounted
// is checked before, when it is examined (examineHeldDirectory,
// storage/mount_trust.h): before the first call that reaches it.
Status trustWalkedDirectory(FileSystem& fs, int fd, const struct stat& status, const std::string& path);

// A symbolic link on the way, by its status: followed only when root or
// the user owns it (it then lies in a directory already trusted).
Status trustLink(FileSystem& fs, const struct stat& status, const std::string& path);

// A program that a command written for later runs, held by `fd` with the
// status `status` taken from it: a regular file, owned by root or the
// user, that neither its group nor others may write (through the mode, or
// on macOS an extended ACL entry that lets them write its data), since
// whoever may write it decides what the command does.
Status trustProgramFile(FileSystem& fs, int fd, const struct stat& status, const std::string& path);

// A directory a run works in, found in the directory it was opened from,
// before it is first used or changed: the real user's (not root's: root's
// runs must not take another user's tree for theirs), not sticky (a shared
// directory would lock everyone else out once made 0700), writable by
// nobody else (who could have left anything in it, which mode 0700 would
// then keep). That the root of another mount lies on a file system root or
// the user mounted is checked before, when it is examined
// (examineHeldDirectory, storage/mount_trust.h).
Status trustWorkDirectory(FileSystem& fs, int fd, const struct stat& status, PathRole role, const std::string& path);

// A directory the run already holds, again before a write into it: still
// the real user's and not sticky.
Status trustHeldDirectory(FileSystem& fs, const struct stat& status, PathRole role, const std::string& path);

// What keeps a file the run reads or locks in one of its directories from
// being a private file of the real user's: not a regular file
// (notARegularFile), another user's (notYours), with a second name
// (hasAnotherName: a hard link made while someone else could write in the
// directory stays their way to the file, and no later chmod of the
// directory or the file takes it back), or with any permission bit for
// group or others (openToOthers: whoever may open it may hold its lock, or
// may have kept it open). Absent when nothing does.
std::optional<Reason> privateFileProblem(FileSystem& fs, const struct stat& status);

}  // namespace tolvane
