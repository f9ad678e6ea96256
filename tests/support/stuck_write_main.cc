// A fresh process whose atomic write never finishes: it makes the private
// directory given as its first argument, starts writing "event.json" there,
// writes one byte to standard output once the temporary file exists, and
// then waits for a signal. A second argument changes what comes after the
// byte:
//   --unblock-on-input  reads one byte from standard input, then unblocks
//                       every signal: the signals sent while it was started
//                       with them blocked then arrive at once;
//   --trap              executes a trap instruction (SIGILL on x86-64,
//                       SIGTRAP on arm64): a fault of its own;
//   --segv              writes to a page it may only read: a fault of its
//                       own;
//   --abort             calls abort(), as a failing check does;
//   --answer            answers each byte read from standard input with one
//                       on standard output: a reply proves that it ran on
//                       after every signal sent before the byte.
// For the tests of what a signal leaves behind.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "storage/atomic_write.h"
#include "support/fixed_seams.h"
#include "support/forwarding_file_system.h"
#include "support/held_private_directory.h"

namespace {

struct StuckWrite final : tolvane::test::ForwardingFileSystem {
  std::string_view then;

  ssize_t write(int, const void*, std::size_t) override {
    const char byte = 'w';
    (void)::write(1, &byte, 1);
    if (then == "--unblock-on-input") {
      char input = 0;
      (void)::read(0, &input, 1);
      sigset_t none;
      sigemptyset(&none);
      (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    } else if (then == "--trap") {
      __builtin_trap();
    } else if (then == "--segv") {
      void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANON, -1, 0);
      if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
    } else if (then == "--abort") {
      std::abort();
    } else if (then == "--answer") {
      // A signal sent before the byte is handled, if it is caught, on the
      // way back from the read: before the answer.
      for (char input = 0; ::read(0, &input, 1) == 1;) (void)::write(1, &byte, 1);
    }
    for (;;) ::pause();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 64;
  StuckWrite fs;
  if (argc == 3) fs.then = argv[2];
  tolvane::test::CountingRandomSource random;
  tolvane::Result<tolvane::PrivateDirectory> directory = tolvane::test::ensurePrivateDirectory(fs, argv[1]);
  if (!directory.ok()) return 2;
  (void)tolvane::writeAtomically(fs, random, "record", directory.value(), "event.json", 0600);
  return 3;
}
