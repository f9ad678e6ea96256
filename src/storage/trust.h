// The trust rules, stated once: who may own what a run passes through or
// works in, and what a file system reports that can be believed. The walk
// of a path (storage/trusted_path.h) and the directories a run works in
// (storage/private_directory.h) apply them to what they opened; the
// platform's part of two of them is in storage/mount_trust.h (who mounted a
// file system) and storage/extended_acl.h (access beside the mode).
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

namespace tolvane {

// The owners the rules accept for what lies on the way: root, or the real
// user. The same two may have mounted a file system the run goes through,
// or be the subject of an ACL entry that lets someone write.
constexpr bool isRootOrUser(uid_t id, uid_t user) { return id == 0 || id == user; }

// The group whose members may act as root: macOS's admin (gid 80), whom
// Apple's sudoers lets run anything ("%admin ALL = (ALL) ALL", files/sudoers
// of Apple's sudo). Write access of that group is as much as root's: it is
// how Homebrew's installer leaves the directories of its prefix (chmod
// g+rwx, group admin), /opt/homebrew/bin and /usr/local/bin among them. No
// such group on Linux, whose groups sudo trusts are the administrator's
// choice.
#if defined(__APPLE__)
inline constexpr std::optional<gid_t> kRootsGroup = 80;
#else
inline constexpr std::optional<gid_t> kRootsGroup = std::nullopt;
#endif

// Whether anyone but root, the owner and `rootsGroup` may write through the
// mode bits: others' write bit, or the group's for any other group.
constexpr bool writableByOthers(mode_t mode, gid_t group, std::optional<gid_t> rootsGroup = kRootsGroup) {
  if ((mode & S_IWOTH) != 0) return true;
  return (mode & S_IWGRP) != 0 && !(rootsGroup && group == *rootsGroup);
}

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
