#include "storage/held_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tolvane {

namespace {

// The signals that end a process by default, that a program may catch
// and that come from outside it: each removes the file of the moment,
// whoever sent it. SIGPIPE and SIGXFSZ are ignored from the start
// (cli/main.cc); SIGKILL and SIGSTOP cannot be caught. On Linux the
// real-time signals the C library leaves to programs come with these
// (SIGRTMIN to SIGRTMAX, known only at run time).
constexpr int kSentSignals[] = {
    SIGHUP, SIGINT, SIGQUIT,   SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef __linux__
    SIGIO,  SIGPWR, SIGSTKFLT,
#endif
};

// The signals that a failing process raises in itself (a fault, abort())
// and that another process may send as well: caught to tell the two
// apart by what the kernel says of the sender. On macOS the signals a
// fault becomes (kMachExceptionSignals) are not caught at all, as XNU's
// sendsig (bsd/dev/arm/unix_signal.c, bsd/dev/i386/unix_signal.c) cannot
// tell them apart: it fills SIGILL, SIGFPE, SIGBUS and SIGSEGV, and on
// x86_64 SIGTRAP, with a fault's code and no sender whoever sent them;
// SIGEMT, and SIGTRAP on arm64, it fills as it fills a sent signal, with
// the sender the process last recorded (a fault records none), so a fault
// could pass for one sent.
constexpr int kFaultSignals[] = {
    SIGABRT, SIGSYS,
#ifdef __linux__
    SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP,
#endif
};

#ifdef __APPLE__
// What a Mach exception of the hardware becomes (ux_exception in
// bsd/uxkern/ux_exception.c: a bad access, a bad or emulated instruction,
// arithmetic, a breakpoint): blocked, the faulting instruction would
// run again and again instead of ending the process, so HeldSignals
// leaves them alone. (Linux delivers a fault whatever the mask.)
constexpr int kMachExceptionSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGEMT};
#endif

template <typename Visit>
void forEachCaughtSignal(Visit visit) {
  for (const int signal : kSentSignals) visit(signal);
  for (const int signal : kFaultSignals) visit(signal);
#ifdef __linux__
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) visit(signal);
#endif
}

// What the signal handler needs to remove a file of the moment: plain
// data, written before `armed` is set. Resetting `armed` leaves the rest
// as it was; the handler reads none of it then. One slot per file that may
// exist at once.
struct PendingRemoval {
  volatile sig_atomic_t armed = 0;
  pid_t owner = 0;  // the process that armed the file; a forked child is not it
  int directory = -1;
  char name[kSignalRemovalNameLimit + 1] = {};
};
PendingRemoval pending[kSignalRemovalSlots];

bool anyArmed() {
  for (const PendingRemoval& slot : pending) {
    if (slot.armed != 0) return true;
  }
  return false;
}

// Whether a HeldSignals lives, and whether the handlers are set. Read and
// written outside the handler only.
bool signalsHeld = false;
bool signalsCaught = false;

bool isFaultSignal(int signal) {
  for (const int fault : kFaultSignals) {
    if (fault == signal) return true;
  }
  return false;
}

// Whether another process sent the signal, as the kernel tells it.
bool sentByAnotherProcess(const siginfo_t* info) {
#ifdef __linux__
  // The kernel's own codes (a fault's, SI_KERNEL) are positive; kill,
  // sigqueue and tgkill give SI_USER, SI_QUEUE and SI_TKILL, 0 or less,
  // with the sender's pid (0 for one outside this pid namespace). Only
  // this process itself raises with its own pid (abort(), raise()).
  return info->si_code <= 0 && info->si_pid != ::getpid();
#else
  // XNU's kill leaves si_code 0 and names the sender; what the kernel
  // raises for a bad system call or an abort names the process itself or
  // no one.
  return info->si_code == 0 && info->si_pid > 0 && info->si_pid != ::getpid();
#endif
}

// Only async-signal-safe calls. On entry SA_RESETHAND has restored the
// default action (for SIGILL and SIGTRAP too on Linux, the only system
// where they are caught), and the mask blocks this signal and every other
// one caught here. This one is then unblocked and raised again: it ends
// the process inside raise() while the others are still blocked, so a
// second signal that arrives meanwhile cannot end it first, and the exit
// status names the signal that came first. A fault's signal removes
// nothing: the process is broken, and its data may be too.
void removeAndRaise(int signal, siginfo_t* info, void* /*context*/) {
  // Nothing can be done about a failure here: the process ends either way.
  if (!isFaultSignal(signal) || sentByAnotherProcess(info)) {
    for (const PendingRemoval& slot : pending) {
      if (slot.armed != 0 && slot.owner == ::getpid()) (void)::unlinkat(slot.directory, slot.name, 0);
    }
  }
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signal);
  (void)::sigprocmask(SIG_UNBLOCK, &self, nullptr);
  (void)::raise(signal);
}

// Once per process, for each signal that is not ignored: a run started
// with SIGHUP ignored (nohup) must stay that way. One call per signal sets
// the handler and returns the action it had; one that was ignored gets it
// back at once. Every one of them is blocked meanwhile, and giving back
// SIG_IGN discards one that came in between, so an ignored signal is
// never caught, not even for a moment.
void catchSignalsOnce() {
  if (signalsCaught) return;
  signalsCaught = true;
  struct sigaction action {};
  action.sa_sigaction = removeAndRaise;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  forEachCaughtSignal([&](int signal) { sigaddset(&action.sa_mask, signal); });
  sigset_t saved;
  (void)::sigprocmask(SIG_BLOCK, &action.sa_mask, &saved);
  forEachCaughtSignal([&](int signal) {
    struct sigaction old {};
    if (::sigaction(signal, &action, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN) {
      (void)::sigaction(signal, &old, nullptr);
    }
  });
  (void)::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

int armRemovalOnSignal(int directory, std::string_view name) {
  // While the signals are held, none that a handler catches can come
  // before the file is gone: the hold needs no handler.
  if (!signalsHeld) catchSignalsOnce();
  // A name the slot cannot keep whole would be a file the handler misses.
  if (name.size() > kSignalRemovalNameLimit) std::abort();
  int free = 0;
  while (free < kSignalRemovalSlots && pending[free].armed != 0) ++free;
  // Every slot taken: one more file would be left to any signal. The
  // program never has more at once, so this is a programming error; it
  // ends the program in every build, the tests' release builds included,
  // rather than pass unseen.
  if (free == kSignalRemovalSlots) std::abort();
  PendingRemoval& slot = pending[free];
  slot.owner = ::getpid();
  slot.directory = directory;
  std::memcpy(slot.name, name.data(), name.size());
  slot.name[name.size()] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.armed = 1;
  return free;
}

void disarmRemovalOnSignal(int slot) {
  pending[slot].armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

HeldSignals::HeldSignals() {
  if (signalsHeld) return;
  sigset_t all;
  sigfillset(&all);
#ifdef __APPLE__
  for (const int signal : kMachExceptionSignals) sigdelset(&all, signal);
#endif
  (void)::sigprocmask(SIG_BLOCK, &all, &saved_);
  signalsHeld = true;
  outermost_ = true;
}

HeldSignals::~HeldSignals() {
  if (!outermost_) return;
  signalsHeld = false;
  if (anyArmed()) catchSignalsOnce();
  (void)::sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace tolvane
