#include "storage/mount_trust.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>

#if defined(__APPLE__)
#include <sys/mount.h>
#else
#include <linux/magic.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include "storage/bounded_read.h"
#endif

#include "storage/trust.h"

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

std::optional<uid_t> decimal(std::string_view text) {
  uid_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// `type` is `name` or `name.subtype`.
bool isOfType(std::string_view type, std::string_view name) {
  return type == name || (type.starts_with(name) && type.size() > name.size() && type[name.size()] == '.');
}

struct MountLine {
  bool ofDevice = false;
  std::optional<uid_t> mounter;  // when of the device: who mounted it, if the line says
};

MountLine readMountLine(std::string_view line, std::string_view device) {
  constexpr int kFixedFields = 6;  // ID, parent ID, major:minor, root, mount point, options
  std::string_view rest = line;
  take(rest, ' ');
  take(rest, ' ');
  if (take(rest, ' ') != device) return {};
  MountLine mount{true, std::nullopt};
  for (int field = 3; field < kFixedFields; ++field) {
    if (rest.empty()) return mount;
    take(rest, ' ');
  }
  // Optional fields ("shared:5", "master:1") up to the lone "-".
  while (!rest.empty() && take(rest, ' ') != "-") {
  }
  const std::string_view type = take(rest, ' ');
  take(rest, ' ');  // the source, which the mounter chose
  std::string_view options = take(rest, ' ');
  if (type == "virtiofs") {
    mount.mounter = 0;  // only root may mount it
    return mount;
  }
  if (!isOfType(type, "fuse") && !isOfType(type, "fuseblk")) return mount;
  std::optional<uid_t> named;
  int names = 0;
  while (!options.empty()) {
    const std::string_view option = take(options, ',');
    constexpr std::string_view kKey = "user_id=";
    if (option.starts_with(kKey)) {
      named = decimal(option.substr(kKey.size()));
      ++names;
    }
  }
  if (names == 1) mount.mounter = named;
  return mount;
}

Status mountedBy(uid_t mounter, uid_t uid, PathRole role, const std::string& path) {
  if (isRootOrUser(mounter, uid)) return Status::success();
  return Failure::at(Reason::mountedByAnotherUser, role, path).withMounter(mounter);
}

}  // namespace

std::optional<uid_t> fuseMounter(std::string_view mountinfo, unsigned major, unsigned minor) {
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  std::optional<uid_t> found;
  while (!mountinfo.empty()) {
    const MountLine mount = readMountLine(take(mountinfo, '\n'), device);
    if (!mount.ofDevice) continue;
    // Bind mounts of one file system share its mounter; lines that differ
    // are not to be believed.
    if (!mount.mounter || (found && *found != *mount.mounter)) return std::nullopt;
    found = mount.mounter;
  }
  return found;
}

#if defined(__APPLE__)

Status checkMountedByRootOrUser(FileSystem& fs, int fd, dev_t /*device*/, uid_t uid, PathRole role,
                                const std::string& path) {
  struct statfs status {};
  if (fs.fstatfs(fd, &status) != 0) return Failure::at(Reason::cannotExamine, role, path, errno);
  return mountedBy(status.f_owner, uid, role, path);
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

Status checkMountedByRootOrUser(FileSystem& fs, int fd, dev_t device, uid_t uid, PathRole role,
                                const std::string& path) {
  struct statfs status {};
  if (fs.fstatfs(fd, &status) != 0) return Failure::at(Reason::cannotExamine, role, path, errno);
  if (status.f_type != FUSE_SUPER_MAGIC) return Status::success();
  std::string mountinfo;
  if (const int error = readMountinfo(fs, mountinfo); error != 0) {
    return Failure::at(Reason::cannotExamine, role, path, error);
  }
  const std::optional<uid_t> mounter = fuseMounter(mountinfo, major(device), minor(device));
  if (!mounter) return Failure::at(Reason::cannotExamine, role, path, ENODATA);
  return mountedBy(*mounter, uid, role, path);
}

#endif

}  // namespace tolvane
