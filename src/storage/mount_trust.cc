#include "storage/mount_trust.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>

#if defined(__APPLE__)
#include <sys/mount.h>
#else
#include <sys/sysmacros.h>

#include "storage/bounded_read.h"
#endif

#include "storage/owners.h"

namespace tolvane {

namespace {

// The next field of `text` up to `separator` (all of it when there is
// none); `text` keeps what follows. An empty field stays a field.
std::string_view take(std::string_view& text, char separator) {
  const std::size_t end = text.find(separator);
  const std::string_view field = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return field;
}

template <typename Number>
std::optional<Number> decimal(std::string_view text) {
  Number value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// `type` is `name` or `name.subtype`.
bool isOfType(std::string_view type, std::string_view name) {
  return type == name || (type.starts_with(name) && type.size() > name.size() && type[name.size()] == '.');
}

bool isFuse(std::string_view type) { return isOfType(type, "fuse") || isOfType(type, "fuseblk"); }

// One line of mountinfo, cut into the fields the mount check reads.
struct MountLine {
  std::string_view id;
  std::string_view device;  // major:minor
  bool complete = false;    // every field up to the super options is there
  std::string_view type;
  std::string_view superOptions;
};

MountLine readMountLine(std::string_view line) {
  constexpr int kFixedFields = 6;  // ID, parent ID, major:minor, root, mount point, options
  std::string_view rest = line;
  MountLine mount;
  mount.id = take(rest, ' ');
  take(rest, ' ');
  mount.device = take(rest, ' ');
  for (int field = 3; field < kFixedFields; ++field) {
    if (rest.empty()) return mount;
    take(rest, ' ');
  }
  // Optional fields ("shared:5", "master:1") up to the lone "-".
  bool separated = false;
  while (!rest.empty() && !separated) separated = take(rest, ' ') == "-";
  if (!separated) return mount;
  mount.type = take(rest, ' ');
  take(rest, ' ');  // the source, which the mounter chose
  mount.superOptions = take(rest, ' ');
  mount.complete = true;
  return mount;
}

// The uid in the one user_id= of a FUSE mount's super options.
std::optional<uid_t> namedUser(std::string_view options) {
  std::optional<uid_t> named;
  int names = 0;
  while (!options.empty()) {
    const std::string_view option = take(options, ',');
    constexpr std::string_view kKey = "user_id=";
    if (option.starts_with(kKey)) {
      named = decimal<uid_t>(option.substr(kKey.size()));
      ++names;
    }
  }
  if (names != 1) return std::nullopt;
  return named;
}

// Who mounted the file system of a line: the named user of a FUSE mount;
// root for every other type (virtiofs among them), which only root mounts
// where the user's processes see it.
std::optional<uid_t> lineMounter(const MountLine& mount) {
  if (!mount.complete) return std::nullopt;
  if (isFuse(mount.type)) return namedUser(mount.superOptions);
  return 0;
}

Status mountedBy(uid_t mounter, uid_t uid, PathRole role, const std::string& path) {
  if (isRootOrUser(mounter, uid)) return Status::success();
  return Failure::at(Reason::mountedByAnotherUser, role, path).withMounter(mounter);
}

}  // namespace

std::optional<uid_t> mounterOfDevice(std::string_view mountinfo, unsigned major, unsigned minor) {
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  std::optional<uid_t> found;
  while (!mountinfo.empty()) {
    const MountLine mount = readMountLine(take(mountinfo, '\n'));
    if (mount.device != device) continue;
    const std::optional<uid_t> mounter = lineMounter(mount);
    // Bind mounts of one file system share its mounter; lines that differ
    // are not to be believed.
    if (!mounter || (found && *found != *mounter)) return std::nullopt;
    found = mounter;
  }
  return found;
}

std::optional<uid_t> mounterOfMount(std::string_view mountinfo, std::uint64_t mountId) {
  const std::string id = std::to_string(mountId);
  std::optional<uid_t> found;
  int lines = 0;
  while (!mountinfo.empty()) {
    const MountLine mount = readMountLine(take(mountinfo, '\n'));
    if (mount.id != id) continue;
    ++lines;
    found = lineMounter(mount);
  }
  // The kernel writes each mount once: a second line is not its.
  if (lines != 1) return std::nullopt;
  return found;
}

Status judgeMountReport(uid_t mounter, std::uint64_t flags, uid_t uid, PathRole role, const std::string& path) {
  if ((flags & kIgnoresOwnershipFlag) != 0) return Failure::at(Reason::ignoresOwnership, role, path);
  return mountedBy(mounter, uid, role, path);
}

#if defined(__APPLE__)

static_assert(MNT_IGNORE_OWNERSHIP == kIgnoresOwnershipFlag, "the flag as <sys/mount.h> defines it");

Status examineHeldDirectory(FileSystem& fs, int fd, const MountPlace* parent, uid_t uid, PathRole role,
                            const std::string& path, MountPlace& place, struct stat& status) {
  // No call here tells the mount without the file system: fstat first
  // (XNU's fstat asks the vnode's file system for its attributes, as
  // vn_stat in bsd/vfs/vfs_vnops.c does through vnode_getattr).
  if (fs.fstat(fd, &status) != 0) return Failure::at(Reason::cannotExamine, role, path, errno);
  place = {status.st_dev, std::nullopt};
  if (parent == nullptr || !onAnotherMount(place, *parent)) return Status::success();
  return checkMountedByRootOrUser(fs, fd, place, uid, role, path);
}

// fstatfs in XNU (bsd/vfs/vfs_syscalls.c) refreshes the mount's figures
// from its file system (vfs_update_vfsstat, then the file system's
// vfs_getattr) before it copies them, f_owner and f_flags among them,
// which the kernel keeps itself.
Status checkMountedByRootOrUser(FileSystem& fs, int fd, const MountPlace& /*place*/, uid_t uid, PathRole role,
                                const std::string& path) {
  struct statfs status {};
  if (fs.fstatfs(fd, &status) != 0) return Failure::at(Reason::cannotExamine, role, path, errno);
  return judgeMountReport(status.f_owner, status.f_flags, uid, role, path);
}

#else

namespace {

// A line of mountinfo is about 100 to 200 bytes: a few hundred mounts fit
// one piece; a host with tens of thousands still fits the limit.
constexpr std::size_t kMountinfoPiece = std::size_t{64} * 1024;
constexpr std::size_t kMountinfoLimit = std::size_t{16} * 1024 * 1024;

// The whole of /proc/self/mountinfo into `text`; 0, or the errno.
int readMountinfo(FileSystem& fs, std::string& text) {
  // The process's own mount table: /proc/self is the kernel's link to it.
  const int fd = fs.openat(AT_FDCWD, "/proc/self/mountinfo", O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  const Descriptor held(fs, fd);
  text.assign(kMountinfoPiece, '\0');
  std::size_t used = 0;
  while (true) {
    const ssize_t got = readUpTo(fs, fd, text.data(), used, text.size(), kMountinfoPiece);
    if (got < 0) return errno;
    used = static_cast<std::size_t>(got);
    if (used < text.size()) break;  // the end came first
    if (text.size() >= kMountinfoLimit) return EFBIG;
    text.resize(text.size() * 2);
  }
  text.resize(used);
  return 0;
}

}  // namespace

Status examineHeldDirectory(FileSystem& fs, int fd, const MountPlace* parent, uid_t uid, PathRole role,
                            const std::string& path, MountPlace& place, struct stat& status) {
  struct statx located {};
  // AT_STATX_DONT_SYNC: a FUSE or network file system answers from what
  // the kernel holds, never asking its daemon or server; the device and
  // the mount ID are the kernel's own, and come whatever the mask asks
  // (vfs_statx in fs/stat.c sets STATX_MNT_ID itself). The mask asks for
  // nothing: a FUSE mount that lets only its mounter in (no allow_other)
  // answers that one request, with the device, where it refuses any other
  // with EACCES (fuse_getattr), so its mounter can be named too.
  constexpr unsigned int kNothing = 0;
  if (fs.statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, kNothing, &located) == 0) {
    place.device = makedev(located.stx_dev_major, located.stx_dev_minor);
    place.mountId.reset();
    if ((located.stx_mask & STATX_MNT_ID) != 0) place.mountId = located.stx_mnt_id;
    if (parent != nullptr && onAnotherMount(place, *parent)) {
      if (Status trusted = checkMountedByRootOrUser(fs, fd, place, uid, role, path); !trusted.ok()) return trusted;
    }
    if (fs.fstat(fd, &status) != 0) return Failure::at(Reason::cannotExamine, role, path, errno);
    return Status::success();
  }
  if (errno != ENOSYS) return Failure::at(Reason::cannotExamine, role, path, errno);
  // No statx: the place from the fstat, which a stalled daemon holds.
  if (fs.fstat(fd, &status) != 0) return Failure::at(Reason::cannotExamine, role, path, errno);
  place = {status.st_dev, std::nullopt};
  if (parent == nullptr || !onAnotherMount(place, *parent)) return Status::success();
  return checkMountedByRootOrUser(fs, fd, place, uid, role, path);
}

Status checkMountedByRootOrUser(FileSystem& fs, int /*fd*/, const MountPlace& place, uid_t uid, PathRole role,
                                const std::string& path) {
  std::string mountinfo;
  if (const int error = readMountinfo(fs, mountinfo); error != 0) {
    return Failure::at(Reason::cannotExamine, role, path, error);
  }
  const std::optional<uid_t> mounter = place.mountId
                                           ? mounterOfMount(mountinfo, *place.mountId)
                                           : mounterOfDevice(mountinfo, major(place.device), minor(place.device));
  if (!mounter) return Failure::at(Reason::mountNotListed, role, path);
  return mountedBy(*mounter, uid, role, path);
}

#endif

}  // namespace tolvane
