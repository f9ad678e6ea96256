#include "storage/private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "storage/directory_entry.h"
#include "storage/mount_trust.h"
#include "storage/paths.h"
#include "storage/trust.h"
#include "storage/trusted_path.h"

namespace tolvane {

namespace {

// One plain component: nothing that could name the parent, the root or a
// path below.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The mode through the handle, then any extended ACL away.
Status makePrivate(FileSystem& fs, int handle, const struct stat& status, PathRole role, const std::string& path) {
  if ((status.st_mode & 07777) != kPrivateDirectoryMode && fs.fchmod(handle, kPrivateDirectoryMode) != 0) {
    return Failure::at(Reason::cannotChangeMode, role, path, errno);
  }
  if (fs.clearExtendedAcl(handle) != 0) return Failure::at(Reason::cannotChangeMode, role, path, errno);
  return Status::success();
}

// A needed directory as the checks found it: held (for search only), or
// missing.
struct Inspected {
  std::string name;
  PathRole role;
  std::string path;
  Descriptor handle;
  struct stat status {};
  MountPlace place;
};

Failure refusal(const DirectoryEntry& entry, PathRole role, const std::string& path) {
  switch (entry.kind) {
    case DirectoryEntry::Kind::symbolicLink:
      return Failure::at(Reason::isASymbolicLink, role, path);
    case DirectoryEntry::Kind::other:
      return Failure::at(Reason::notADirectory, role, path);
    case DirectoryEntry::Kind::directory:
    case DirectoryEntry::Kind::missing:
    case DirectoryEntry::Kind::failed:
      break;
  }
  return Failure::at(Reason::cannotOpen, role, path, entry.error);
}

// An open of `name` in `parent` that the system refused: whose directory
// keeps the user out, the parent or `name` itself. Looked at only to
// explain the refusal, which stands whatever is found.
Failure accessRefused(FileSystem& fs, const HeldDirectory& parent, const std::string& name, PathRole role,
                      const std::string& path) {
  const uid_t uid = fs.getuid();
  struct stat status {};
  if (fs.fstat(parent.handle(), &status) == 0) {
    const bool own = status.st_uid == uid;
    if ((status.st_mode & (own ? S_IXUSR : S_IXOTH)) == 0) {
      // The run may have to make `path` there: the user's fix says so.
      return Failure::at(own ? Reason::ownNotSearchable : Reason::notSearchable, PathRole::ancestor, parent.path())
          .withOwner(status.st_uid)
          .withFileMode(status.st_mode)
          .withRelated({path});
    }
  }
  if (fs.fstatat(parent.handle(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_uid != uid) {
    return Failure::at(Reason::notYours, role, path).withOwner(status.st_uid);
  }
  return Failure::at(Reason::cannotOpen, role, path, EACCES);
}

// A needed directory missing in a directory that is not the user's, with
// that directory's owner and mode: who may make it there.
Failure missingInAnothersDirectory(FileSystem& fs, const HeldDirectory* parent, PathRole role,
                                   const std::string& path) {
  Failure failure = Failure::at(Reason::notOursToCreateIn, role, path);
  struct stat status {};
  if (parent != nullptr && fs.fstat(parent->handle(), &status) == 0) {
    return std::move(failure).withOwner(status.st_uid).withFileMode(status.st_mode);
  }
  return failure;
}

// `handle`, the directory `inspected` names, held by holdDirectoryFlags():
// examined, its mount before anything else, and held to the rule for the
// directories a run works in.
Status examineWorkDirectory(FileSystem& fs, const HeldDirectory& parent, int handle, Inspected& inspected) {
  if (Status examined = examineHeldDirectory(fs, handle, &parent.place(), fs.getuid(), inspected.role, inspected.path,
                                             inspected.place, inspected.status);
      !examined.ok()) {
    return examined;
  }
  return trustWorkDirectory(fs, handle, inspected.status, inspected.role, inspected.path);
}

// Opens `name` in the parent (if there is one yet) for search only and
// checks it, changing nothing. `parentIsOurs`: a missing one may be made
// there.
Result<Inspected> inspect(FileSystem& fs, const HeldDirectory* parent, bool parentIsOurs, std::string_view name,
                          PathRole role, std::string path) {
  Inspected inspected{std::string(name), role, std::move(path), Descriptor(fs, -1), {}, {}};
  if (!isPlainName(inspected.name)) return Failure::at(Reason::notAPlainName, role, inspected.path);
  if (parent != nullptr) {
    DirectoryEntry entry = openDirectoryEntry(fs, parent->handle(), inspected.name.c_str(), holdDirectoryFlags());
    if (entry.kind == DirectoryEntry::Kind::directory) {
      if (Status found = examineWorkDirectory(fs, *parent, entry.handle.fd(), inspected); !found.ok()) {
        return found.failure();
      }
      inspected.handle = std::move(entry.handle);
      return inspected;
    }
    if (entry.kind == DirectoryEntry::Kind::failed && entry.error == EACCES) {
      return accessRefused(fs, *parent, inspected.name, role, inspected.path);
    }
    if (entry.kind != DirectoryEntry::Kind::missing) return refusal(entry, role, inspected.path);
  }
  // Create only in what is yours: a directory of another user (root's run
  // in a user's tree) is left exactly as it was.
  if (!parentIsOurs) return missingInAnothersDirectory(fs, parent, role, inspected.path);
  return inspected;
}

// Each directory a run works in is one of its own: one reached under two
// names (a bind mount of the events directory over the state directory)
// would put the state and lock files among the records. Those that exist
// are compared by device and inode; a missing one is made new.
Status distinctDirectories(const std::vector<Inspected>& inspected) {
  for (std::size_t at = 0; at < inspected.size(); ++at) {
    const Inspected& one = inspected[at];
    if (one.handle.fd() < 0) continue;
    for (std::size_t before = 0; before < at; ++before) {
      const Inspected& other = inspected[before];
      if (other.handle.fd() >= 0 && other.status.st_dev == one.status.st_dev &&
          other.status.st_ino == one.status.st_ino) {
        return Failure::at(Reason::sameDirectoryAs, one.role, one.path).withRelated({other.path});
      }
    }
  }
  return Status::success();
}

// Makes an inspected directory private, creating it first if it was
// missing, and opens it for reading (fchmod, flock and the ACL calls need
// that) only once it passed every check.
Result<PrivateDirectory> commit(FileSystem& fs, const HeldDirectory& parent, Inspected inspected) {
  if (inspected.handle.fd() < 0) {
    bool made = false;
    DirectoryEntry entry = makeDirectoryEntry(fs, parent.handle(), inspected.name.c_str(), holdDirectoryFlags(),
                                              kPrivateDirectoryMode, made);
    if (!made) return creationRefused(fs, parent.handle(), inspected.role, inspected.path, entry.error);
    if (entry.kind != DirectoryEntry::Kind::directory) return refusal(entry, inspected.role, inspected.path);
    // Made meanwhile by someone else, perhaps, with their mount on it:
    // checked like any other.
    if (Status found = examineWorkDirectory(fs, parent, entry.handle.fd(), inspected); !found.ok()) {
      return found.failure();
    }
    inspected.handle = std::move(entry.handle);
  }
  DirectoryEntry readable = openForReading(fs, std::move(inspected.handle));
  if (readable.kind != DirectoryEntry::Kind::directory) {
    return Failure::at(Reason::cannotOpen, inspected.role, inspected.path, readable.error);
  }
  if (Status made = makePrivate(fs, readable.handle.fd(), inspected.status, inspected.role, inspected.path);
      !made.ok()) {
    return made.failure();
  }
  return PrivateDirectory(std::move(readable.handle), std::move(inspected.path), inspected.role, inspected.place);
}

}  // namespace

Result<std::vector<PrivateDirectory>> openPrivateDirectories(FileSystem& fs, const std::string& basePath,
                                                             std::span<const NeededDirectory> needed) {
  Result<TrustedWalk> walked = walkTrustedPath(fs, basePath);
  if (!walked.ok()) return walked.failure();
  TrustedWalk& walk = walked.value();
  // A base that is still missing will be made by this run, in the user's
  // own directory (the walk saw to that), and so will all it holds.
  const HeldDirectory* base = walk.exists() ? &walk.deepest() : nullptr;
  const bool baseIsOurs = base == nullptr || base->ownedByUser();
  std::vector<Inspected> inspected;
  inspected.reserve(needed.size());
  // Every needed directory missing where the user must make it, named in
  // one refusal, so that one command makes them all.
  std::optional<Failure> missing;
  std::vector<std::string> missingBeside;
  for (const NeededDirectory& directory : needed) {
    if (directory.onlyNamed) continue;
    Result<Inspected> one =
        inspect(fs, base, baseIsOurs, directory.name, directory.role, joinPath(basePath, directory.name));
    if (!one.ok() && one.failure().reason() == Reason::notOursToCreateIn) {
      if (missing) {
        missingBeside.push_back(one.failure().path());
      } else {
        missing = one.failure();
      }
      continue;
    }
    if (!one.ok()) return one.failure();
    inspected.push_back(std::move(one).value());
  }
  if (missing) {
    // Looked up by name only to be named in the refusal: nothing is done
    // with what is found.
    struct stat status {};
    for (const NeededDirectory& directory : needed) {
      if (directory.onlyNamed && base != nullptr && isPlainName(directory.name) &&
          fs.fstatat(base->handle(), std::string(directory.name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == ENOENT) {
        missingBeside.push_back(joinPath(basePath, directory.name));
      }
    }
    return Failure(*missing).withRelated(std::move(missingBeside));
  }
  if (Status distinct = distinctDirectories(inspected); !distinct.ok()) return distinct.failure();

  // Every check has passed: from here on, things are made and changed.
  Result<HeldDirectory> completed = std::move(walk).complete(fs);
  if (!completed.ok()) return completed.failure();
  std::vector<PrivateDirectory> directories;
  directories.reserve(inspected.size());
  // inspected holds one entry for each needed directory but those only named.
  std::size_t next = 0;
  for (const NeededDirectory& directory : needed) {
    if (directory.onlyNamed) continue;
    Inspected& one = inspected[next++];
    if (directory.onlyChecked) continue;
    Result<PrivateDirectory> made = commit(fs, completed.value(), std::move(one));
    if (!made.ok()) return made.failure();
    directories.push_back(std::move(made).value());
  }
  return directories;
}

Result<std::vector<PrivateDirectory>> openRunDirectories(FileSystem& fs, const EventsLocation& location,
                                                         EventsDirectoryUse use,
                                                         std::span<const NeededDirectory> beside) {
  std::vector<NeededDirectory> needed;
  needed.reserve(beside.size() + 1);
  const bool onlyChecked = use == EventsDirectoryUse::onlyChecks;
  needed.push_back({location.name, PathRole::eventsDirectory, onlyChecked});
  needed.insert(needed.end(), beside.begin(), beside.end());
  Result<std::vector<PrivateDirectory>> opened = openPrivateDirectories(fs, location.base, needed);
  if (!opened.ok()) return Failure(opened.failure()).from(location.source);
  return opened;
}

Result<PrivateDirectory> ensurePrivateSubdirectory(FileSystem& fs, const HeldDirectory& parent, std::string_view name,
                                                   PathRole role) {
  Result<Inspected> inspected = inspect(fs, &parent, parent.ownedByUser(), name, role, joinPath(parent.path(), name));
  if (!inspected.ok()) return inspected.failure();
  return commit(fs, parent, std::move(inspected).value());
}

Status recheckPrivateDirectory(FileSystem& fs, const PrivateDirectory& directory) {
  struct stat status {};
  if (fs.fstat(directory.handle(), &status) != 0) {
    return Failure::at(Reason::cannotExamine, directory.role(), directory.path(), errno);
  }
  if (!S_ISDIR(status.st_mode)) return Failure::at(Reason::notADirectory, directory.role(), directory.path());
  if (Status held = trustHeldDirectory(fs, status, directory.role(), directory.path()); !held.ok()) return held;
  return makePrivate(fs, directory.handle(), status, directory.role(), directory.path());
}

}  // namespace tolvane
