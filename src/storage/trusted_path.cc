#include "storage/trusted_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "base/vocabulary.h"
#include "storage/directory_entry.h"
#include "storage/paths.h"
#include "storage/trust.h"

namespace tolvane {

namespace {

// A directory of the walk, examined on its handle (its mount first) and
// held to the rule for directories on the way (storage/trust.h); `parent`
// is the place of the directory it was taken from (none for "/", which is
// taken as the process's root is).
Status examine(FileSystem& fs, int fd, const MountPlace* parent, const std::string& path, MountPlace& place,
               struct stat& status) {
  if (Status examined = examineHeldDirectory(fs, fd, parent, fs.getuid(), PathRole::ancestor, path, place, status);
      !examined.ok()) {
    return examined;
  }
  if (!S_ISDIR(status.st_mode)) return Failure::at(Reason::notADirectory, PathRole::ancestor, path);
  return trustWalkedDirectory(fs, fd, status, path);
}

// What an entry that could not be held as a directory of the walk was.
Failure notHeld(const DirectoryEntry& entry, const std::string& path) {
  if (entry.kind == DirectoryEntry::Kind::other) return Failure::at(Reason::notADirectory, PathRole::ancestor, path);
  return Failure::at(Reason::cannotOpen, PathRole::ancestor, path, entry.error);
}

}  // namespace

Failure creationRefused(FileSystem& fs, int parent, PathRole role, const std::string& path, int error) {
  // Refused by the user's own directory for want of the owner's write (or
  // search) bit: the user can give it that bit.
  struct stat status {};
  if (error == EACCES && fs.fstat(parent, &status) == 0 && status.st_uid == fs.getuid() &&
      (status.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
    return Failure::at(Reason::parentNotWritable, role, path).withFileMode(status.st_mode);
  }
  return Failure::at(Reason::cannotCreate, role, path, error);
}

namespace {

// The directories a walk holds, from "/" down to the one it stands in, each
// examined and trusted on its handle when it was taken: the one the next
// component is looked up in, and those a ".." goes back to.
class HeldChain {
 public:
  HeldChain(FileSystem& fs, uid_t uid) : fs_(fs), uid_(uid) {}

  // "/" alone: the start, and where an absolute link's target starts again.
  Status holdRoot() {
    chain_.clear();
    walked_ = "/";
    const int fd = fs_.openat(AT_FDCWD, "/", holdDirectoryFlags() | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return Failure::at(Reason::cannotOpen, PathRole::ancestor, "/", errno);
    return hold(Descriptor(fs_, fd), "/");
  }

  // Takes over `opened`, the directory `path` inside the innermost, once it
  // passed the checks.
  Status hold(Descriptor opened, const std::string& path) {
    struct stat status {};
    MountPlace place;
    const MountPlace* parent = chain_.empty() ? nullptr : &chain_.back().place;
    if (Status trusted = examine(fs_, opened.fd(), parent, path, place, status); !trusted.ok()) return trusted;
    chain_.push_back({place, status.st_ino, status.st_uid, status.st_mode, walked_.size()});
    current_ = std::move(opened);
    walked_ = path;
    return Status::success();
  }

  // The ".." step: back to the directory the innermost was taken from,
  // opened as ".." of the innermost's handle.
  Status stepUp() {
    if (chain_.size() == 1) return Status::success();  // ".." of "/" is "/"
    const Step& parent = chain_[chain_.size() - 2];
    const std::string parentPath = walked_.substr(0, std::max<std::size_t>(chain_.back().walkedLength, 1));
    DirectoryEntry entry = openDirectoryEntry(fs_, current_.fd(), "..", holdDirectoryFlags());
    if (entry.kind != DirectoryEntry::Kind::directory) {
      return Failure::at(Reason::cannotOpen, PathRole::ancestor, parentPath, entry.error);
    }
    // Examined as on the way down, its mount first, against the parent it
    // must be (a mount now over it would be another's root).
    struct stat status {};
    MountPlace place;
    if (Status examined = examineHeldDirectory(fs_, entry.handle.fd(), &parent.place, uid_, PathRole::ancestor,
                                               parentPath, place, status);
        !examined.ok()) {
      return examined;
    }
    // Checked when the walk went through it; it must still be that one.
    if (onAnotherMount(place, parent.place) || status.st_dev != parent.place.device || status.st_ino != parent.inode) {
      return Failure::at(Reason::walkedParentChanged, PathRole::ancestor, parentPath);
    }
    chain_.pop_back();
    current_ = std::move(entry.handle);
    walked_ = parentPath;
    return Status::success();
  }

  // The innermost directory: its handle, its path, its owner and mode.
  int fd() const { return current_.fd(); }
  const std::string& path() const { return walked_; }
  uid_t owner() const { return chain_.back().owner; }
  mode_t mode() const { return chain_.back().mode; }

  // Whether the innermost's mode lets the user search it, as far as the
  // mode can tell without the user's groups: as its owner, or as anyone
  // else.
  bool searchable() const {
    if (uid_ == 0) return true;
    return (mode() & (owner() == uid_ ? S_IXUSR : S_IXOTH)) != 0;
  }

  HeldDirectory release(std::string path) && {
    const bool ours = owner() == uid_;
    return {std::move(current_), std::move(path), ours, chain_.back().place};
  }

 private:
  struct Step {
    MountPlace place;
    ino_t inode;
    uid_t owner;
    mode_t mode;
    std::size_t walkedLength;  // of walked_ before this step
  };

  FileSystem& fs_;
  uid_t uid_;
  Descriptor current_{fs_, -1};
  std::vector<Step> chain_;
  std::string walked_;
};

// The walk of one path: its components taken one at a time into the held
// chain, a link's target taken in front of what is left of the path.
class Walk {
 public:
  Walk(FileSystem& fs, uid_t uid) : fs_(fs), uid_(uid), held_(fs, uid) {}

  // Walks `path` as far as it exists; `missing` receives what does not.
  Status run(const std::string& path, std::vector<std::string>& missing) {
    if (Status started = held_.holdRoot(); !started.ok()) return started;
    pending_ = path;
    at_ = 0;
    for (std::string_view name = nextComponent(); !name.empty(); name = nextComponent()) {
      if (name == ".") continue;
      // Copied: following a link rewrites the text the view is taken from.
      const std::string entry(name);
      if (entry == "..") {
        if (Status up = held_.stepUp(); !up.ok()) return up;
        continue;
      }
      bool exists = true;
      if (Status entered = enter(entry, exists); !entered.ok()) return entered;
      if (!exists) return collectMissing(entry, missing);
    }
    return Status::success();
  }

  HeldDirectory release(std::string path) { return std::move(held_).release(std::move(path)); }
  const std::string& walked() const { return held_.path(); }

 private:
  std::string_view nextComponent() { return tolvane::nextComponent(pending_, at_); }

  Status enter(const std::string& name, bool& exists) {
    const std::string path = joinPath(held_.path(), name);
    DirectoryEntry entry = openDirectoryEntry(fs_, held_.fd(), name.c_str(), holdDirectoryFlags());
    switch (entry.kind) {
      case DirectoryEntry::Kind::missing:
        exists = false;
        return Status::success();
      case DirectoryEntry::Kind::symbolicLink:
        return follow(name, path);
      case DirectoryEntry::Kind::directory:
        return held_.hold(std::move(entry.handle), path);
      case DirectoryEntry::Kind::other:
      case DirectoryEntry::Kind::failed:
        break;
    }
    // Refused by the directory it was looked up in, which the user may not
    // search: that one is at fault, not the entry.
    if (entry.kind == DirectoryEntry::Kind::failed && entry.error == EACCES && !held_.searchable()) {
      // The user's own is the user's to open; another's only its owner's.
      const bool own = held_.owner() == uid_;
      return Failure::at(own ? Reason::ownNotSearchable : Reason::notSearchable, PathRole::ancestor, held_.path())
          .withOwner(held_.owner())
          .withFileMode(held_.mode());
    }
    return notHeld(entry, path);
  }

  // The link `name` in the innermost directory, followed only when root or
  // the user owns it, at most kMaxSymbolicLinks in the whole walk.
  Status follow(const std::string& name, const std::string& path) {
    struct stat status {};
    if (fs_.fstatat(held_.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return Failure::at(Reason::cannotExamine, PathRole::symbolicLink, path, errno);
    }
    if (!S_ISLNK(status.st_mode)) return Failure::at(Reason::notADirectory, PathRole::ancestor, path);
    if (Status trusted = trustLink(fs_, status, path); !trusted.ok()) return trusted;
    if (++links_ > kMaxSymbolicLinks) {
      return Failure::at(Reason::tooManyLinks, PathRole::symbolicLink, path).withLimit(kMaxSymbolicLinks);
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = fs_.readlinkat(held_.fd(), name.c_str(), target.data(), target.size());
    if (length < 0) return Failure::at(Reason::cannotRead, PathRole::symbolicLink, path, errno);
    if (length == 0 || static_cast<std::size_t>(length) >= target.size()) {
      return Failure::at(length == 0 ? Reason::emptyLinkTarget : Reason::linkTargetTooLong, PathRole::symbolicLink,
                         path);
    }
    target.resize(static_cast<std::size_t>(length));
    // The target's components come before what was left of the path.
    pending_ = target.append("/").append(std::string_view(pending_).substr(at_));
    at_ = 0;
    if (pending_.front() == '/') return held_.holdRoot();
    return Status::success();
  }

  // `first` is missing: so is everything after it, which is taken as it is
  // written (no link can lie inside a directory that does not exist).
  Status collectMissing(const std::string& first, std::vector<std::string>& missing) {
    const std::string path = joinPath(held_.path(), first);
    if (held_.owner() != uid_) {
      // Who may make it there instead: the user in a shared directory,
      // else only its owner (said by the explanation).
      return Failure::at(Reason::notOursToCreateIn, PathRole::ancestor, path)
          .withOwner(held_.owner())
          .withFileMode(held_.mode());
    }
    missing.push_back(first);
    for (std::string_view name = nextComponent(); !name.empty(); name = nextComponent()) {
      if (name == ".") continue;
      if (name == "..") return Failure::at(Reason::climbsOutOfMissing, PathRole::ancestor, path);
      missing.emplace_back(name);
    }
    return Status::success();
  }

  FileSystem& fs_;
  uid_t uid_;
  HeldChain held_;
  std::string pending_;  // the path still to walk, from at_ on
  std::size_t at_ = 0;
  int links_ = 0;
};

}  // namespace

Result<TrustedWalk> walkTrustedPath(FileSystem& fs, const std::string& path) {
  const uid_t uid = fs.getuid();
  // A set-user-ID start would create and change things as one user on the
  // word of another.
  if (fs.geteuid() != uid) return Failure::of(Reason::effectiveUserDiffers);
  Walk walk(fs, uid);
  std::vector<std::string> missing;
  if (Status walked = walk.run(path, missing); !walked.ok()) return walked.failure();
  const std::string deepest = missing.empty() ? path : walk.walked();
  return TrustedWalk(walk.release(deepest), std::move(missing), path);
}

Result<HeldDirectory> TrustedWalk::complete(FileSystem& fs) && {
  if (missing_.empty()) return std::move(deepest_);
  const uid_t uid = fs.getuid();
  Descriptor current(fs, -1);
  int parent = deepest_.handle();
  std::string walked = deepest_.path();
  uid_t owner = uid;
  MountPlace place = deepest_.place();
  for (const std::string& name : missing_) {
    const std::string path = joinPath(walked, name);
    bool made = false;
    DirectoryEntry entry =
        makeDirectoryEntry(fs, parent, name.c_str(), holdDirectoryFlags(), kPrivateDirectoryMode, made);
    if (!made) return creationRefused(fs, parent, PathRole::ancestor, path, entry.error);
    if (entry.kind != DirectoryEntry::Kind::directory) return notHeld(entry, path);
    // Checked as every directory of the walk is: the one made here could
    // have been made by someone else first, and a file system of theirs
    // mounted on it.
    struct stat status {};
    const MountPlace parentPlace = place;
    if (Status trusted = examine(fs, entry.handle.fd(), &parentPlace, path, place, status); !trusted.ok()) {
      return trusted.failure();
    }
    current = std::move(entry.handle);
    parent = current.fd();
    walked = path;
    owner = status.st_uid;
  }
  return HeldDirectory(std::move(current), path_, owner == uid, place);
}

}  // namespace tolvane
