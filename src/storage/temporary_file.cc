#include "storage/temporary_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "storage/layout.h"
#include "storage/paths.h"

namespace tolvane {

namespace {

// What a signal handler needs to remove the file of the moment: plain
// data, written before `armed` is set and cleared after it is reset.
struct PendingRemoval {
  volatile sig_atomic_t armed = 0;
  int directory = -1;
  char name[64] = {};
};
PendingRemoval pending;

constexpr int kCaughtSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe calls. SA_RESETHAND has restored the default
// action on entry, and the signal is blocked while the handler runs: the
// raised one arrives when it returns and ends the process as it would have
// ended, so the exit status still names the signal.
void removeAndRaise(int signal) {
  // Nothing can be done about a failure here: the process ends either way.
  if (pending.armed != 0) (void)::unlinkat(pending.directory, pending.name, 0);
  (void)::raise(signal);
}

// Once per process, for each signal that is not ignored: a run started
// with SIGHUP ignored (nohup) must stay that way. Asked before it is
// changed, so that an ignored signal is never caught even for a moment.
void catchSignalsOnce() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction action {};
  action.sa_handler = removeAndRaise;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : kCaughtSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::sigaction(signal, &action, nullptr);
  }
}

void arm(int directory, const std::string& name) {
  pending.directory = directory;
  std::memcpy(pending.name, name.c_str(), std::min(name.size() + 1, sizeof pending.name - 1));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pending.armed = 1;
}

void disarm() {
  pending.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

Result<TemporaryFile> TemporaryFile::create(FileSystem& fs, RandomSource& random, const PrivateDirectory& directory,
                                            mode_t mode) {
  catchSignalsOnce();
  std::string name(kTemporaryPrefix);
  name.append(upperUuidText(random.randomUuid())).append(kTemporarySuffix);
  // Armed before the file exists: a signal right after the creation must
  // find it. Before it, the removal finds nothing (the name is new).
  arm(directory.handle(), name);
  // O_EXCL|O_NOFOLLOW: never write through a file or link someone planted
  // under our temporary name.
  const int fd = fs.openat(directory.handle(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd < 0) {
    const int error = errno;
    disarm();
    return Failure::writeFailed(Reason::cannotCreate, PathRole::temporaryFile, joinPath(directory.path(), name), error);
  }
  TemporaryFile file(fs, directory, std::move(name), fd);
  // An ACL inherited from the directory would grant what the mode does not.
  if (fs.clearExtendedAcl(fd) != 0) return file.failed(Reason::cannotChangeMode, errno);
  return file;
}

TemporaryFile::TemporaryFile(FileSystem& fs, const PrivateDirectory& directory, std::string name, int fd)
    : fs_(&fs), directory_(&directory), name_(std::move(name)), fd_(fd), owned_(true) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fs_(other.fs_),
      directory_(other.directory_),
      name_(std::move(other.name_)),
      fd_(other.fd_),
      owned_(other.owned_) {
  other.fd_ = -1;
  other.owned_ = false;
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) fs_->close(fd_);
  if (owned_) {
    fs_->unlinkat(directory_->handle(), name_.c_str(), 0);
    disarm();
  }
}

Failure TemporaryFile::failed(Reason why, int error) const {
  return Failure::writeFailed(why, PathRole::temporaryFile, joinPath(directory_->path(), name_), error);
}

Status TemporaryFile::renameOver(std::string_view destination) {
  const std::string target(destination);
  const int dir = directory_->handle();
  if (fs_->renameat(dir, name_.c_str(), dir, target.c_str()) != 0) return failed(Reason::cannotRename, errno);
  owned_ = false;
  disarm();
  return Status::success();
}

}  // namespace tolvane
