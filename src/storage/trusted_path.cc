#include "storage/trusted_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "base/vocabulary.h"
#include "storage/mount_trust.h"

namespace tolvane {

namespace {

// O_NOFOLLOW: a link on the way is examined before it is followed, never
// followed by the kernel. O_DIRECTORY: nothing else is opened (a device
// could act on an open).
constexpr int kOpenOnTheWay = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The path walked so far, with links replaced by what they led to: for
// messages only, never to reach anything.
std::string below(const std::string& walked, std::string_view name) {
  std::string path = walked;
  if (path.back() != '/') path += '/';
  return path.append(name);
}

class Walk {
 public:
  Walk(FileSystem& fs, uid_t uid) : fs_(fs), uid_(uid) {}

  Result<HeldDirectory> run(const std::string& path) {
    if (Status started = enterRoot(); !started.ok()) return started.failure();
    pending_ = path;
    at_ = 0;
    while (true) {
      const std::string_view name = nextComponent();
      if (name.empty() && at_ >= pending_.size()) break;
      if (name.empty() || name == ".") continue;
      // Copied: following a link rewrites the text the view is taken from.
      const std::string entry(name);
      const Status stepped = entry == ".." ? goUp() : enter(entry);
      if (!stepped.ok()) return stepped.failure();
    }
    return HeldDirectory(std::move(current_), path, chain_.back().owner == uid_);
  }

 private:
  struct Step {
    dev_t device;
    ino_t inode;
    uid_t owner;
    std::size_t walkedLength;  // of walked_ before this step
  };

  std::string_view nextComponent() {
    while (at_ < pending_.size() && pending_[at_] == '/') ++at_;
    const std::size_t end = std::min(pending_.find('/', at_), pending_.size());
    const std::string_view name = std::string_view(pending_).substr(at_, end - at_);
    at_ = end;
    return name;
  }

  // The checks on every directory of the walk, on its open handle.
  Status trust(int fd, const std::string& path, struct stat& status) {
    if (fs_.fstat(fd, &status) != 0) {
      return Failure::unsafe(Reason::cannotExamine, PathRole::ancestor, path, errno);
    }
    if (!S_ISDIR(status.st_mode)) return Failure::unsafe(Reason::notADirectory, PathRole::ancestor, path);
    if (status.st_uid != 0 && status.st_uid != uid_) {
      return Failure::unsafe(Reason::ownedByAnotherUser, PathRole::ancestor, path);
    }
    // Whoever may write a directory may rename its entries, unless the
    // sticky bit keeps that to each entry's owner.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
      return Failure::unsafe(Reason::writableByOthers, PathRole::ancestor, path);
    }
    return Status::success();
  }

  // Takes over `fd`, opened by `path`, once it passed the checks.
  Status hold(int fd, const std::string& path) {
    Descriptor opened(fs_, fd);
    struct stat status {};
    if (Status trusted = trust(fd, path, status); !trusted.ok()) return trusted;
    // Another mount: the owners it reports are only as true as its mounter.
    if (!chain_.empty() && status.st_dev != chain_.back().device) {
      if (Status mounted = checkMountedByRootOrUser(fs_, fd, status.st_dev, uid_, path); !mounted.ok()) return mounted;
    }
    chain_.push_back({status.st_dev, status.st_ino, status.st_uid, walked_.size()});
    current_ = std::move(opened);
    walked_ = path;
    return Status::success();
  }

  Status enterRoot() {
    chain_.clear();
    walked_ = "/";
    const int fd = fs_.openat(AT_FDCWD, "/", kOpenOnTheWay, 0);
    if (fd < 0) return Failure::unsafe(Reason::cannotOpen, PathRole::ancestor, "/", errno);
    return hold(fd, "/");
  }

  Status goUp() {
    if (chain_.size() == 1) return Status::success();  // ".." of "/" is "/"
    const Step& parent = chain_[chain_.size() - 2];
    const std::string parentPath = walked_.substr(0, std::max<std::size_t>(chain_.back().walkedLength, 1));
    const int fd = fs_.openat(current_.fd(), "..", kOpenOnTheWay, 0);
    if (fd < 0) return Failure::unsafe(Reason::cannotOpen, PathRole::ancestor, parentPath, errno);
    Descriptor opened(fs_, fd);
    struct stat status {};
    if (fs_.fstat(fd, &status) != 0) {
      return Failure::unsafe(Reason::cannotExamine, PathRole::ancestor, parentPath, errno);
    }
    // Checked when the walk went through it; it must still be that one.
    if (status.st_dev != parent.device || status.st_ino != parent.inode) {
      return Failure::unsafe(Reason::walkedParentChanged, PathRole::ancestor, parentPath);
    }
    chain_.pop_back();
    current_ = std::move(opened);
    walked_ = parentPath;
    return Status::success();
  }

  Status enter(const std::string& name) {
    const std::string path = below(walked_, name);
    const int fd = fs_.openat(current_.fd(), name.c_str(), kOpenOnTheWay, 0);
    if (fd >= 0) return hold(fd, path);
    const int error = errno;
    // O_NOFOLLOW|O_DIRECTORY on a link fails with ENOTDIR (Linux) or ELOOP.
    if (error == ENOTDIR || error == ELOOP) return follow(name, path);
    if (error == ENOENT) return create(name, path);
    return Failure::unsafe(Reason::cannotOpen, PathRole::ancestor, path, error);
  }

  Status follow(const std::string& name, const std::string& path) {
    struct stat status {};
    if (fs_.fstatat(current_.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return Failure::unsafe(Reason::cannotExamine, PathRole::ancestor, path, errno);
    }
    if (!S_ISLNK(status.st_mode)) return Failure::unsafe(Reason::notADirectory, PathRole::ancestor, path);
    if (status.st_uid != 0 && status.st_uid != uid_) {
      return Failure::unsafe(Reason::ownedByAnotherUser, PathRole::symbolicLink, path);
    }
    if (++links_ > kMaxSymbolicLinks) return Failure::unsafe(Reason::tooManyLinks, PathRole::symbolicLink, path);
    std::string target(PATH_MAX, '\0');
    const ssize_t length = fs_.readlinkat(current_.fd(), name.c_str(), target.data(), target.size());
    if (length < 0) return Failure::unsafe(Reason::cannotReadLink, PathRole::symbolicLink, path, errno);
    if (length == 0 || static_cast<std::size_t>(length) >= target.size()) {
      return Failure::unsafe(Reason::cannotReadLink, PathRole::symbolicLink, path, length == 0 ? ENOENT : ENAMETOOLONG);
    }
    target.resize(static_cast<std::size_t>(length));
    // The target's components come before what was left of the path.
    pending_ = target.append("/").append(std::string_view(pending_).substr(at_));
    at_ = 0;
    if (pending_.front() == '/') return enterRoot();
    return Status::success();
  }

  Status create(const std::string& name, const std::string& path) {
    if (chain_.back().owner != uid_) return Failure::unsafe(Reason::notOursToCreateIn, PathRole::ancestor, path);
    // A directory made meanwhile by a concurrent run counts as made; it is
    // examined like any other below.
    if (fs_.mkdirat(current_.fd(), name.c_str(), kPrivateDirectoryMode) != 0 && errno != EEXIST) {
      return Failure::system(errno).because(Reason::cannotCreate).about(PathRole::ancestor, path);
    }
    const int fd = fs_.openat(current_.fd(), name.c_str(), kOpenOnTheWay, 0);
    if (fd < 0) return Failure::unsafe(Reason::cannotOpen, PathRole::ancestor, path, errno);
    return hold(fd, path);
  }

  FileSystem& fs_;
  uid_t uid_;
  Descriptor current_{fs_, -1};
  std::vector<Step> chain_;
  std::string walked_;
  std::string pending_;
  std::size_t at_ = 0;
  int links_ = 0;
};

}  // namespace

Result<HeldDirectory> openTrustedDirectory(FileSystem& fs, const std::string& path) {
  const uid_t uid = fs.getuid();
  // A set-user-ID start would create and change things as one user on the
  // word of another.
  if (fs.geteuid() != uid) return Failure::unsafe(Reason::effectiveUserDiffers, PathRole::none, "");
  return Walk(fs, uid).run(path);
}

}  // namespace tolvane
