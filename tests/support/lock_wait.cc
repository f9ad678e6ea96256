/*
 * Lets a test watch a process block on an flock, and supplies a process of another user to hold
 * one. The watching side polls /proc/locks for the waiter's process ID and the file's device and
 * inode. The holding side forks a child and steers it over two pipes, one to report the lock and
 * one to end it.
 */
#include "support/lock_wait.h"

#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>  // major, minor (macOS has them in <sys/types.h>)
#endif
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/privileges.h"
#include "support/spawn.h"

namespace tolvane::test {
namespace {

// A line of /proc/locks for a waiter reads
//   "3: -> FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
// the device's major and minor in hex, then the inode.
bool listedAsWaiting(pid_t pid, const std::string& fileId) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, access, holder, file;
    // A holder's line has no arrow, so its fields shift by one: "3: FLOCK ADVISORY WRITE" puts
    // "FLOCK" in arrow, and the line is passed over.
    fields >> number >> arrow >> kind >> advisory >> access >> holder >> file;
    if (arrow == "->" && kind == "FLOCK" && holder == std::to_string(pid) && file == fileId) return true;
  }
  return false;
}

// True when the child has ended; it is left to be reaped (WNOWAIT).
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 while the child still runs, leaving si_pid zero, so the ID
  // must be compared too.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

bool canSeeLockWaits() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

::testing::AssertionResult waitsForLockOf(pid_t pid, const std::string& path, std::chrono::milliseconds limit) {
  if (!canSeeLockWaits()) return ::testing::AssertionFailure() << "this system shows no process's lock waits";
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
  }
  char fileId[64];
  // Major 8, minor 1 and inode 5678 give "08:01:5678", the text compared with the list.
  std::snprintf(fileId, sizeof fileId, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!listedAsWaiting(pid, fileId)) {
    if (hasEnded(pid)) {
      return ::testing::AssertionFailure() << "process " << pid << " ended without waiting for the lock of " << path;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "process " << pid << " did not wait for the lock of " << path << " within " << limit.count() << " ms";
    }
    // Polling the kernel's own list: each look is the sign itself, and
    // the pause only spares the processor between looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::testing::AssertionSuccess();
}

LockHeldByOtherUser::LockHeldByOtherUser(int (*plant)(const void* arguments), const void* arguments) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  child_ = ::fork();
  // Each side drops the ends it does not use. A copy of release[1] kept in the child would stop
  // its read from ever seeing end of file.
  if (child_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The group goes first, because after setuid the process may no longer change it.
    if (setgid(otherGroup()) != 0 || setuid(otherUser()) != 0) _exit(1);
    const int fd = plant(arguments);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(2);
    (void)!::write(ready[1], "x", 1);
    char byte = 0;
    (void)!::read(release[0], &byte, 1);  // until release()
    _exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  ready_ = ready[0];
  release_ = release[1];
  char byte = 0;
  // One byte means locked; a child that exits earlier closes the pipe, and read returns 0.
  holding_ = child_ > 0 && ::read(ready_, &byte, 1) == 1;
}

// Closing the pipe must precede the wait, since the child's read ends on that end of file.
// Resetting the fields makes a second call, such as the destructor's, return -1 without waiting.
int LockHeldByOtherUser::release() {
  if (release_ >= 0) ::close(release_);
  release_ = -1;
  if (ready_ >= 0) ::close(ready_);
  ready_ = -1;
  const int status = child_ > 0 ? waitFor(child_) : -1;
  child_ = -1;
  return status;
}

LockHeldByOtherUser::~LockHeldByOtherUser() { (void)release(); }

}  // namespace tolvane::test
