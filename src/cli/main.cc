// The thin executable: the real seams, then the dispatch.
#include <signal.h>
#include <unistd.h>

#include "cli/dispatch.h"
#include "storage/posix_file_system.h"

// POSIX leaves the declaration to the program; neither system's headers
// declare it in every mode.
extern char** environ;  // NOLINT(readability-redundant-declaration): glibc declares it, macOS does not

[[gnu::hot]] int main(int argc, char** argv) {
  tolvane::reopenClosedStandardDescriptors();
  // A reader that went away must not turn a notice into death by SIGPIPE,
  // nor a file-size limit a write into death by SIGXFSZ: the write then
  // fails (EPIPE, EFBIG) and the run ends as every failed run does.
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
  try {
    tolvane::PosixFileSystem fs;
    tolvane::SystemClock clock;
    tolvane::SystemRandomSource random;
    tolvane::SystemProcessInfo process;
    tolvane::ProcessContext context{
        argc > 0 && argv[0] != nullptr ? std::optional<std::string>(argv[0]) : std::nullopt,
        std::vector<std::string>(argc > 1 ? argv + 1 : argv, argv + (argc > 0 ? argc : 0)),
        tolvane::environmentSnapshot(environ),
        fs,
        clock,
        random,
        process,
    };
    return tolvane::dispatch(context);
  } catch (...) {
    return tolvane::failedStart(argc, argv, 2);
  }
}
