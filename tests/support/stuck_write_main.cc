// A fresh process whose atomic write never finishes: it makes the private
// directory given as its first argument, starts writing "event.json" there,
// writes one byte to standard output once the temporary file exists, and
// then waits for a signal. With a second argument "--unblock-on-input" it
// first reads one byte from standard input and then unblocks every signal:
// the signals sent while it was started with them blocked then arrive at
// once. For the tests of what a signal leaves behind.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "storage/atomic_write.h"
#include "support/held_private_directory.h"
#include "support/fixed_seams.h"
#include "support/forwarding_file_system.h"

namespace {

struct StuckWrite final : tolvane::test::ForwardingFileSystem {
  bool unblockOnInput = false;

  ssize_t write(int, const void*, std::size_t) override {
    const char byte = 'w';
    (void)::write(1, &byte, 1);
    if (unblockOnInput) {
      char input = 0;
      (void)::read(0, &input, 1);
      sigset_t none;
      sigemptyset(&none);
      (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    for (;;) ::pause();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 64;
  StuckWrite fs;
  fs.unblockOnInput = argc == 3 && std::strcmp(argv[2], "--unblock-on-input") == 0;
  tolvane::test::CountingRandomSource random;
  tolvane::Result<tolvane::PrivateDirectory> directory = tolvane::test::ensurePrivateDirectory(fs, argv[1]);
  if (!directory.ok()) return 2;
  (void)tolvane::writeAtomically(fs, random, "record", directory.value(), "event.json", 0600);
  return 3;
}
