// What keeps a signal that ends the process from leaving behind a file it
// was writing: the process-wide signal handler, its record of the files of
// the moment, and the hold around writes that belong together.
//
// - HeldSignals, around writes that belong together (a hook run's state
//   and event): while it lives, every signal the process can block waits,
//   so the writes finish; the signal then ends the process as it asked.
// - Otherwise a signal handler, set once per process at the first file
//   armed while no HeldSignals lives, removes the files of the moment and
//   ends the process by the signal that came first, so that its exit
//   status names it. It catches SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM,
//   SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF and SIGXCPU, on Linux also SIGIO,
//   SIGPWR, SIGSTKFLT and the real-time signals (SIGRTMIN to SIGRTMAX);
//   and SIGABRT, SIGSYS and, on Linux, SIGSEGV, SIGBUS, SIGILL, SIGFPE and
//   SIGTRAP, which remove the file only when another process sent them
//   (kill, sigqueue): raised by a fault or by the process itself (abort)
//   they are a crash, after which nothing may touch the disk. A signal
//   ignored from the start (as under nohup) stays ignored. Only the
//   process that armed a file removes it: a forked child that a signal
//   ends leaves its parent's file alone.
//
// What still leaves one: SIGKILL; a crash; on Linux signals 32 and 33,
// which the C library keeps for itself (no program can block or catch
// them through it); on macOS SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and
// SIGEMT, the signals a fault becomes there, of which the kernel does not
// tell a sent one from a fault (held_signals.cc says how), and which are
// therefore neither caught nor held there (a fault whose signal is blocked
// would run its instruction again and again).
#pragma once

#include <signal.h>

#include <cstddef>
#include <string_view>

namespace tolvane {

// How many files the handler can remove at once: a hook run writes its
// state and its event before it renames either. Arming one more while
// they all are armed ends the program (std::abort), in every build.
inline constexpr int kSignalRemovalSlots = 2;

// The longest name a slot keeps, its terminating NUL not counted; a longer
// one ends the program (std::abort), in every build.
inline constexpr std::size_t kSignalRemovalNameLimit = 63;

// Records the file `name` in the directory `directory` (a descriptor that
// stays open until the file is disarmed) as one for the handler to remove
// should a caught signal end this process, and returns its slot. Unless a
// HeldSignals lives, the handlers are set first. Arm before the file is
// created: a signal right after the creation must find it, and one before
// finds nothing under a new name.
int armRemovalOnSignal(int directory, std::string_view name);

// The file of `slot` is no longer the handler's (renamed, or removed); the
// slot is free again.
void disarmRemovalOnSignal(int slot);

// While it lives, the signals that would end the process wait: every
// signal the process can block (all but SIGKILL and SIGSTOP; on Linux not
// 32 and 33 either, the C library's own; on macOS not the six that a fault
// raises, named above). When it goes, the mask is as it was, and a signal
// that came meanwhile then acts as it would have (the lowest-numbered
// first, when several came). For local writes of a few kilobytes that
// must land together or not at all: a write that never returns (a file
// system that does not answer) can then be ended only by SIGKILL. A
// HeldSignals inside another changes nothing. Every file armed while it
// lives should be disarmed by its end; one that is not gets the handlers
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
