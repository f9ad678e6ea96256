#include "storage/temporary_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "records/uuid_text.h"
#include "storage/layout.h"
#include "storage/paths.h"

namespace tolvane {

namespace {

// The signals that end a process by default and that a program can catch
// and someone may send: each removes the file of the moment. SIGPIPE and
// SIGXFSZ are ignored from the start (cli/main.cc); SIGKILL cannot be
// caught, and the synchronous faults (SIGSEGV, SIGBUS, SIGABRT, ...) are a
// crash, after which no handler should touch the disk.
constexpr int kCaughtSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

// Every temporary file's name: prefix, UUID text, suffix.
constexpr std::size_t kNameLength = kTemporaryPrefix.size() + kUuidTextLength + kTemporarySuffix.size();

// What the signal handler needs to remove the file of the moment: plain
// data, written before `armed` is set. Resetting `armed` leaves the rest
// as it was; the handler reads none of it then.
struct PendingRemoval {
  volatile sig_atomic_t armed = 0;
  pid_t owner = 0;  // the process that created the file; a forked child is not it
  int directory = -1;
  char name[64] = {};
};
PendingRemoval pending;
static_assert(kNameLength < sizeof pending.name, "a temporary file's name and its NUL fit the handler's copy");

// Only async-signal-safe calls. On entry SA_RESETHAND has restored the
// default action, and the mask blocks this signal and every other one
// caught here. This one is then unblocked and raised again: it ends the
// process inside raise() while the others are still blocked, so a second
// signal that arrives meanwhile cannot end it first, and the exit status
// names the signal that came first.
void removeAndRaise(int signal) {
  // Nothing can be done about a failure here: the process ends either way.
  if (pending.armed != 0 && pending.owner == ::getpid()) (void)::unlinkat(pending.directory, pending.name, 0);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signal);
  (void)::sigprocmask(SIG_UNBLOCK, &self, nullptr);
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
  for (const int signal : kCaughtSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kCaughtSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::sigaction(signal, &action, nullptr);
  }
}

void arm(int directory, const std::string& name) {
  // One slot: a second file armed while the first is would leave the first
  // to any signal. The program writes one file after another, so this is a
  // programming error; it ends the program in every build, the tests'
  // release builds included, rather than pass unseen.
  if (pending.armed != 0) std::abort();
  pending.owner = ::getpid();
  pending.directory = directory;
  std::memcpy(pending.name, name.c_str(), name.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pending.armed = 1;
}

void disarm() {
  pending.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The writeFailed of a step on the temporary file `name` in `directory`.
Failure writeFailed(const PrivateDirectory& directory, const std::string& name, Reason why, int error) {
  return Failure::at(why, PathRole::temporaryFile, joinPath(directory.path(), name), error);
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
  // under our temporary name. O_CLOEXEC: a program this process starts
  // must not inherit a descriptor of a file it may still write.
  const int fd =
      fs.openat(directory.handle(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    disarm();
    return writeFailed(directory, name, Reason::cannotCreate, error);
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

Failure TemporaryFile::failed(Reason why, int error) const { return writeFailed(*directory_, name_, why, error); }

Status TemporaryFile::renameOver(std::string_view destination) {
  const std::string target(destination);
  const int dir = directory_->handle();
  if (fs_->renameat(dir, name_.c_str(), dir, target.c_str()) != 0) return failed(Reason::cannotRename, errno);
  owned_ = false;
  disarm();
  return Status::success();
}

}  // namespace tolvane
