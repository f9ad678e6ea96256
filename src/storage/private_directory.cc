#include "storage/private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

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

// `handle`, the directory `inspected` names, held by kHoldDirectory:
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
    DirectoryEntry entry = openDirectoryEntry(fs, parent->handle(), inspected.name.c_str(), kHoldDirectory);
    if (entry.kind == DirectoryEntry::Kind::directory) {
      if (Status found = examineWorkDirectory(fs, *parent, entry.handle.fd(), inspected); !found.ok()) {
        return found.failure();
      }
      inspected.handle = std::move(entry.handle);
      return inspected;
    }
    if (entry.kind != DirectoryEntry::Kind::missing) return refusal(entry, role, inspected.path);
  }
  // Create only in what is yours: a directory of another user (root's run
  // in a user's tree) is left exactly as it was.
  if (!parentIsOurs) return Failure::at(Reason::notOursToCreateIn, role, inspected.path);
  return inspected;
}

// Makes an inspected directory private, creating it first if it was
// missing, and opens it for reading (fchmod, flock and the ACL calls need
// that) only once it passed every check.
Result<PrivateDirectory> commit(FileSystem& fs, const HeldDirectory& parent, Inspected inspected) {
  if (inspected.handle.fd() < 0) {
    bool made = false;
    DirectoryEntry entry =
        makeDirectoryEntry(fs, parent.handle(), inspected.name.c_str(), kHoldDirectory, kPrivateDirectoryMode, made);
    if (!made) return Failure::at(Reason::cannotCreate, inspected.role, inspected.path, entry.error);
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
  for (const NeededDirectory& directory : needed) {
    Result<Inspected> one =
        inspect(fs, base, baseIsOurs, directory.name, directory.role, joinPath(basePath, directory.name));
    if (!one.ok()) return one.failure();
    inspected.push_back(std::move(one).value());
  }

  // Every check has passed: from here on, things are made and changed.
  Result<HeldDirectory> completed = std::move(walk).complete(fs);
  if (!completed.ok()) return completed.failure();
  std::vector<PrivateDirectory> directories;
  directories.reserve(inspected.size());
  for (std::size_t at = 0; at < inspected.size(); ++at) {
    if (needed[at].onlyChecked) continue;
    Result<PrivateDirectory> made = commit(fs, completed.value(), std::move(inspected[at]));
    if (!made.ok()) return made.failure();
    directories.push_back(std::move(made).value());
  }
  return directories;
}

Result<std::vector<PrivateDirectory>> openRunDirectories(FileSystem& fs, const EventsLocation& location,
                                                         EventsDirectoryUse use,
                                                         std::span<const NeededDirectory> beside) {
  const std::string eventsName = eventsDirectoryName(location.path);
  std::vector<NeededDirectory> needed;
  needed.reserve(beside.size() + 1);
  const bool onlyChecked = use == EventsDirectoryUse::onlyChecks;
  needed.push_back({eventsName, PathRole::eventsDirectory, onlyChecked});
  needed.insert(needed.end(), beside.begin(), beside.end());
  Result<std::vector<PrivateDirectory>> opened = openPrivateDirectories(fs, parentDirectory(location.path), needed);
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
