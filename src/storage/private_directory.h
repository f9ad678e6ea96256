// Private directories, held by an open handle. Everything the program
// writes lives in one: a real directory (not a symbolic link), owned by the
// real user ID, with mode 0700, reached from a held directory that nobody
// else can redirect (storage/trusted_path.h). The checks are made on the
// open handle and every later creation, rename and removal inside the
// directory is made relative to that handle.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/vocabulary.h"
#include "storage/events_directory.h"
#include "storage/file_system.h"
#include "storage/held_directory.h"

namespace tolvane {

// A held directory that was made private: the only kind files are written in.
class PrivateDirectory : public HeldDirectory {
 public:
  PrivateDirectory(Descriptor handle, std::string path, PathRole role, MountPlace place)
      : HeldDirectory(std::move(handle), std::move(path), /*ownedByUser=*/true, place), role_(role) {}

  // What it is to the run, for a failure's explanation.
  PathRole role() const { return role_; }

 private:
  PathRole role_;
};

// A directory a run works in, directly inside its base directory.
struct NeededDirectory {
  std::string_view name;  // one plain component
  PathRole role;          // names it in a failure's explanation
  // Checked as the others are, but neither made nor changed: a directory
  // that another command of the program will work in.
  bool onlyChecked = false;
  // Neither checked nor made: only named, when missing, beside the others
  // that the user must make (a directory another command will need there).
  bool onlyNamed = false;
};

// The directories a run works in, each inside the base directory at the
// absolute, standardised `basePath`, all made private, in the order given.
// Every check is made before anything is created or changed: the walk of the
// base's ancestry (storage/trusted_path.h); for each needed directory that
// exists, that it is a directory (not a link), owned by the real user and not
// sticky (a shared directory would lock everyone else out once made 0700, so it
// is refused and left as it is), writable by nobody else (who could have left
// anything in it) and, when it is the root of another mount, on a file system
// that root or the user mounted; for each that is missing, that the base is the
// user's own (root's runs never create inside another user's tree; one refusal
// then names every needed directory missing there, the onlyNamed ones included,
// so that the user can make them all at once); and that no two of those that
// exist are the same directory (device and inode) under two names
// (sameDirectoryAs). Only then are the missing directories made, each with
// exactly 0700 whatever the umask (one that a concurrent run made meanwhile
// counts as made, and is checked like any other), and each needed one made
// private: mode 0700 set through its handle where it differs, an extended ACL
// removed. Fails with the reason of a check, having created and changed
// nothing; or with why a creation failed: the system's error, or the owner's
// bit that the user's own directory lacks (what was made before it stays). The
// result holds the directories that are not onlyChecked.
Result<std::vector<PrivateDirectory>> openPrivateDirectories(FileSystem& fs, const std::string& basePath,
                                                             std::span<const NeededDirectory> needed);

// What a command does with the events directory.
enum class EventsDirectoryUse {
  worksIn,     // the hook: it writes records there
  onlyChecks,  // prepare: its hooks will, and would refuse it unseen
};

// The directories a command works in beside the events directory at
// `location`: the events directory itself (unless only checked), then
// those `beside` it, opened together by openPrivateDirectories in the
// location's base, in that order. A refusal says which setting named the
// place.
Result<std::vector<PrivateDirectory>> openRunDirectories(FileSystem& fs, const EventsLocation& location,
                                                         EventsDirectoryUse use,
                                                         std::span<const NeededDirectory> beside);

// The entry `name` (one plain component) directly inside `parent`, made
// private as above: for the directories a run makes inside its own
// private ones (a run directory, the plugin's). The same checks, then the
// same creation or change.
Result<PrivateDirectory> ensurePrivateSubdirectory(FileSystem& fs, const HeldDirectory& parent, std::string_view name,
                                                   PathRole role = PathRole::privateDirectory);

// Checks the held directory again before a write into it: still a
// directory of the real user, mode 0700 (restored through the handle when
// something changed it). Its reason otherwise.
Status recheckPrivateDirectory(FileSystem& fs, const PrivateDirectory& directory);

}  // namespace tolvane
