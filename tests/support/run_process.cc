/*
 * Runs a command in a forked child with its three standard streams redirected, and collects its
 * output and exit status; the other functions prepare what it needs. The caller fills a setup, by
 * hand or through programRun, with a path from bridgeBinary or copyOfTheProgram and an environment
 * from baseEnvironment or bridgeEnvironment. The child applies the setup in a fixed order and then
 * executes the file, while the parent moves data through the pipes until both outputs close and
 * then reaps the child.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace tolvane::test {

namespace {

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Root's copy of the built program, made once, when the tests run as root
// and the build is another user's (a Mac's suite under sudo): run as root,
// prepare refuses an own path that another user's directories lead to.
// Below /tmp, root's on both systems, whatever TMPDIR says; removed when
// the test process that made it ends.
std::string rootsCopyOfTheProgram() {
  // The static's initializer runs once, even with several threads calling; if it throws, the next
  // call tries again.
  static const std::string copy = [] {
    std::string directory = "/tmp/tolvane-program-XXXXXX";
    if (::mkdtemp(directory.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(directory.c_str(), 0755);
    const std::string path = directory + "/tolvane-bridge";
    std::filesystem::copy_file(TOLVANE_BRIDGE_BINARY, path);
    ::chmod(path.c_str(), 0755);
    // A forked child inherits the exit handler, so the pid check keeps a child that calls exit()
    // from deleting the copy its parent still uses. Both values are static because a handler for
    // atexit can capture nothing.
    static const pid_t maker = ::getpid();
    static const std::string made = directory;
    std::atexit([] {
      if (::getpid() == maker) std::filesystem::remove_all(made);
    });
    // On a Mac /tmp is itself a link, so the path is resolved before anyone compares or runs it.
    return std::filesystem::canonical(path).string();
  }();
  return copy;
}

}  // namespace

ProcessResult runProcess(const ProcessSetup& setup) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");

  std::vector<std::string> envStrings;
  for (const auto& [name, value] : setup.environment) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken in a second loop, once envStrings has stopped growing: a reallocation would
  // move short strings and leave the pointers dangling.
  for (auto& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = setup.argv;
  std::vector<char*> argv;
  for (auto& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string executable = setup.executable.empty() ? setup.argv.at(0) : setup.executable;

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    // An input that is set but empty still gets the pipe, which the parent closes at once;
    // /dev/null is for no input at all.
    if (setup.input)
      dup2(inPipe[0], 0);
    else {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child must not keep inPipe[1], or it would hold its own standard input open and never
    // read end of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    for (int fd : setup.closeDescriptors) close(fd);
    // An ignored signal stays ignored across execve, and the parent ignores SIGPIPE from its first
    // run on.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    for (const auto& [resource, value] : setup.limits) {
      const rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) _exit(124);
    }
    if (setup.umask) ::umask(*setup.umask);
    if (!setup.workingDirectory.empty() && chdir(setup.workingDirectory.c_str()) != 0) _exit(126);
    // The group changes first, since after setuid the process may no longer have the right to
    // change it. The working directory was entered before this, with the caller's rights.
    if (setup.uid) {
      if (setgid(*setup.uid) != 0 || setuid(*setup.uid) != 0) _exit(125);
    }
    execve(executable.c_str(), argv.data(), envp.data());
    // Setup failures show up as plain exit statuses: 124 for a limit, 125 for the user or group,
    // 126 for the directory, 127 for execve. _exit skips the exit handlers and stdio buffers
    // copied from the test process.
    _exit(127);
  }
  close(inPipe[0]);
  // While the parent held a write end, its reads would never see end of file and the loop below
  // would not finish.
  close(outPipe[1]);
  close(errPipe[1]);

  // Feed standard input and drain both outputs together, so a child that
  // stops reading early (the payload limit) or writes a lot never deadlocks.
  const std::string input = setup.input.value_or("");
  std::size_t sent = 0;
  int inFd = inPipe[1];
  signal(SIGPIPE, SIG_IGN);
  // POLLOUT promises room for some bytes, not for the whole rest; a blocking write could stall
  // here while the child's outputs fill up.
  setNonBlocking(inFd);
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  ProcessResult result;
  int outFd = outPipe[0], errFd = errPipe[0];
  // The end is both outputs closing, not the child exiting, so a descendant that inherited one of
  // them keeps this waiting.
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      // A hangup or error also sets revents, without POLLIN; the read below then returns 0 or
      // fails, and the descriptor is closed.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        const ssize_t written = write(inFd, input.data() + sent, input.size() - sent);
        if (written > 0) sent += static_cast<std::size_t>(written);
        // With SIGPIPE ignored, a child that has closed its input gives EPIPE here: the rest
        // counts as sent and the pipe is closed. EAGAIN keeps the position for the next round.
        if (written < 0 && errno != EAGAIN) sent = input.size();
        if (sent >= input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3 and a death by SIGKILL (9) gives 137, the same value as a plain exit
  // with 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessSetup programRun(const std::string& program, const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment, const std::string& input) {
  ProcessSetup setup;
  setup.argv = {program};
  setup.argv.insert(setup.argv.end(), arguments.begin(), arguments.end());
  setup.environment = environment;
  // This sets the optional even for an empty string, so the program reads end of file from a pipe,
  // not from /dev/null.
  setup.input = input;
  setup.workingDirectory = "/";
  return setup;
}

std::string bridgeBinary() {
  struct stat status {};
  // A failed stat also returns the built path, so the missing file shows up where the path is
  // used.
  if (::geteuid() != 0 || ::stat(TOLVANE_BRIDGE_BINARY, &status) != 0 || status.st_uid == 0) {
    return TOLVANE_BRIDGE_BINARY;
  }
  return rootsCopyOfTheProgram();
}

std::string pythonExecutable() { return TOLVANE_PYTHON; }

std::string copyOfTheProgram(const std::string& directory) {
  const std::filesystem::path bin = std::filesystem::path(directory) / "bin";
  std::filesystem::create_directories(bin);
  ::chmod(bin.c_str(), 0755);
  const std::filesystem::path copy = bin / "tolvane-bridge";
  // Starting from bridgeBinary() means root copies its own copy when there is one; overwriting
  // lets a test call this twice for one directory.
  std::filesystem::copy_file(bridgeBinary(), copy, std::filesystem::copy_options::overwrite_existing);
  ::chmod(copy.c_str(), 0755);
  return copy.string();
}

std::map<std::string, std::string> baseEnvironment(const std::string& home) {
  // The tests' Python first: the stand-in agent is started through PATH.
  return {
      {"HOME", home}, {"PATH", std::string(TOLVANE_PYTHON_DIR) + ":/usr/local/bin:/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
}

std::map<std::string, std::string> bridgeEnvironment(const std::string& root) {
  auto environment = baseEnvironment(root + "/home");
  environment["TOLVANE_EVENT_DIR"] = root + "/base/events";
  return environment;
}

}  // namespace tolvane::test
