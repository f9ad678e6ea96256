// Runs the built program (or any command) as a child process, the way an
// agent's hook system does: arguments, environment, standard input, umask,
// working directory and, optionally, another user ID.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct ProcessSetup {
  std::vector<std::string> argv;  // argv[0] is the program run, exactly as given
  std::string executable;         // the file to execute; argv[0] when empty
  std::map<std::string, std::string> environment;
  std::optional<std::string> input;  // nullopt: standard input is /dev/null
  std::string workingDirectory;      // empty: unchanged
  std::optional<mode_t> umask;
  std::optional<uid_t> uid;           // drop to this user (and its group) before exec
  std::vector<int> closeDescriptors;  // closed in the child before exec
  // Resource limits set in the child (RLIMIT_FSIZE, RLIMIT_AS, ...), soft
  // and hard alike.
  std::vector<std::pair<int, rlim_t>> limits;
};

// ASAN_OPTIONS for a sanitized program that a test sends a fault's signal
// (SIGSEGV, SIGBUS, ...) from outside or starts with one ignored: its
// runtime then leaves those signals to the program, as every other build
// has them. Otherwise it catches them from its start, before the program
// sets its own handlers, reports a sent one as a fault, with locks that the
// interrupted code may hold (it waited forever for one, now and then), and
// leaves none ignored. Other builds never read it.
inline constexpr const char* kFaultSignalsLeftToTheProgram =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";

// Signals start with their default action, as a fresh agent's hook run
// would: nothing the test process ignores is handed on.
ProcessResult runProcess(const ProcessSetup& setup);

// `program` with `arguments`, the environment and standard input, from "/"
// as the working directory; the rest of the setup is the caller's to add.
ProcessSetup programRun(const std::string& program, const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment, const std::string& input);

// The path of the built tolvane-bridge executable; run as root with a
// build of another user's, the path of root's copy of it.
std::string bridgeBinary();

// The Python the build found (at least 3.11, with jsonschema), by its path:
// the python3 first on PATH may be older (a Mac's own is often 3.9).
std::string pythonExecutable();

// A copy of it in `directory`/bin (mode 0755), for runs as another user,
// who may not be able to reach the build tree.
std::string copyOfTheProgram(const std::string& directory);

// A minimal environment for the program under test.
std::map<std::string, std::string> baseEnvironment(const std::string& home);

// baseEnvironment with HOME at root/home and TOLVANE_EVENT_DIR at
// root/base/events, the layout the process tests use.
std::map<std::string, std::string> bridgeEnvironment(const std::string& root);

}  // namespace tolvane::test
