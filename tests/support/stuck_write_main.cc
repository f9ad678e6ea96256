// A fresh process whose atomic write never finishes: it makes the private
// directory given as its argument, starts writing "event.json" there,
// writes one byte to standard output once the temporary file exists, and
// then waits for a signal. For the tests of what a signal leaves behind.
#include <unistd.h>

#include "storage/atomic_write.h"
#include "support/fixed_seams.h"
#include "support/forwarding_file_system.h"

namespace {

struct StuckWrite final : tolvane::testing::ForwardingFileSystem {
  ssize_t write(int, const void*, std::size_t) override {
    const char byte = 'w';
    (void)::write(1, &byte, 1);
    for (;;) ::pause();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  StuckWrite fs;
  tolvane::testing::CountingRandomSource random;
  tolvane::Result<tolvane::PrivateDirectory> directory = tolvane::ensurePrivateDirectory(fs, argv[1]);
  if (!directory.ok()) return 2;
  (void)tolvane::writeAtomically(fs, random, "record", directory.value(), "event.json", 0600);
  return 3;
}
