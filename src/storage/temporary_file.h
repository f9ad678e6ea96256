// The hidden temporary file that every write goes through, with an owner:
// it is removed on every way out but its rename, and a signal that ends the
// process while it exists leaves it only in the cases named at the end.
//
// Two things keep a signal from leaving one:
// - HeldSignals, around writes that belong together (a hook run's state
//   and event): while it lives, every signal the process can block waits,
//   so the writes finish; the signal then ends the process as it asked.
// - Otherwise a signal handler, set once per process at the first file
//   made while no HeldSignals lives, removes the files of the moment and
//   ends the process by the signal that came first, so that its exit
//   status names it. It catches SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM,
//   SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF and SIGXCPU, on Linux also SIGIO,
//   SIGPWR, SIGSTKFLT and the real-time signals (SIGRTMIN to SIGRTMAX);
//   and SIGABRT, SIGSYS and, on Linux, SIGSEGV, SIGBUS, SIGILL, SIGFPE and
//   SIGTRAP, which remove the file only when another process sent them
//   (kill, sigqueue): raised by a fault or by the process itself (abort)
//   they are a crash, after which nothing may touch the disk. A signal
//   ignored from the start (as under nohup) stays ignored. Only the
//   process that created the file removes it: a forked child that a
//   signal ends leaves its parent's file alone.
//
// What still leaves one: SIGKILL; a crash; on Linux signals 32 and 33,
// which the C library keeps for itself (no program can block or catch
// them through it); on macOS SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and
// SIGEMT, the signals a fault becomes there, of which the kernel does not
// tell a sent one from a fault (temporary_file.cc says how), and which are
// therefore neither caught nor held there (a fault whose signal is blocked
// would run its instruction again and again). Readers skip hidden names.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "records/random_source.h"
#include "storage/file_system.h"
#include "storage/private_directory.h"

namespace tolvane {

// How many temporary files may exist at once in a process: a hook run
// writes its state and its event before it renames either. The signal
// handler has one slot for each; creating one more while they all exist
// ends the program (std::abort), in every build.
inline constexpr int kTemporaryFilesAtOnce = 2;

class TemporaryFile {
 public:
  // Creates ".<UUID>.tmp" in the directory for writing, exclusively,
  // without following a link and closed on exec, with `mode` (the umask
  // applies). At most kTemporaryFilesAtOnce exist at a time. The directory
  // must outlive the file.
  // cannotCreate when it cannot be created; nothing is left then.
  static Result<TemporaryFile> create(FileSystem& fs, RandomSource& random, const PrivateDirectory& directory,
                                      mode_t mode);

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  // Closes the descriptor and, unless the file was renamed, removes it.
  ~TemporaryFile();

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // The failure of a step on this file that failed with `error`, for the
  // explanation.
  Failure failed(Reason why, int error) const;

  // Renames the file over `destination` in the same directory; from then
  // on it is the destination, and nothing removes it. The descriptor stays
  // open until the owner goes. On failure the file is still owned and goes
  // with its owner; a directory at `destination` is named as what stands in
  // the way (directoryInTheWay, in the role of the directory's file: state
  // file, event record), not this file, any other failure as this file's
  // (cannotRename).
  Status renameOver(std::string_view destination);

 private:
  TemporaryFile(FileSystem& fs, const PrivateDirectory& directory, std::string name, int fd, int slot);

  FileSystem* fs_;
  const PrivateDirectory* directory_;  // outlives the file: its caller holds it
  std::string name_;
  int fd_;
  int slot_;  // the signal handler's record of the file
  bool owned_;
};

// While it lives, the signals that would end the process wait: every
// signal the process can block (all but SIGKILL and SIGSTOP; on Linux not
// 32 and 33 either, the C library's own; on macOS not the six that a fault
// raises, named above). When it goes, the mask is as it was, and a signal
// that came meanwhile then acts as it would have (the lowest-numbered
// first, when several came). For local writes of a few kilobytes that
// must land together or not at all: a write that never returns (a file
// system that does not answer) can then be ended only by SIGKILL. A
// HeldSignals inside another changes nothing. Every file created while it
// lives should be gone by its end; one that is not gets the handlers
// before the signals come.
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

 private:
  sigset_t saved_{};
  bool outermost_ = false;
};

}  // namespace tolvane
