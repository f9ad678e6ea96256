#include "storage/temporary_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/fixed_seams.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using testing::TempDir;

PrivateDirectory privateDirectory(FileSystem& fs, const std::string& path) {
  Result<PrivateDirectory> made = ensurePrivateDirectory(fs, path);
  if (!made.ok()) throw std::runtime_error(describeFailure(made.failure()));
  return std::move(made).value();
}

TEST(TemporaryFile, RemovedUnlessRenamed) {
  TempDir dir;
  PosixFileSystem fs;
  testing::CountingRandomSource random;
  PrivateDirectory directory = privateDirectory(fs, dir / "d");
  std::string name;
  {
    Result<TemporaryFile> file = TemporaryFile::create(fs, random, directory, 0600);
    ASSERT_TRUE(file.ok());
    name = file.value().name();
    EXPECT_TRUE(name.starts_with(".") && name.ends_with(".tmp")) << name;
    EXPECT_TRUE(testing::exists(dir / ("d/" + name)));
  }
  EXPECT_EQ(testing::listTree(dir / "d"), std::vector<std::string>{}) << "an abandoned file is removed";
  {
    Result<TemporaryFile> file = TemporaryFile::create(fs, random, directory, 0600);
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(::write(file.value().fd(), "x", 1), 1);
    ASSERT_TRUE(file.value().renameOver("kept.json").ok());
  }
  EXPECT_EQ(testing::listTree(dir / "d"), std::vector<std::string>{"kept.json"});
  EXPECT_EQ(testing::readFile(dir / "d/kept.json"), "x");
}

struct Ending {
  bool signalled = false;
  int signal = 0;
  int status = -1;
};

// Starts a fresh process whose write into `directoryPath` is stuck (with
// SIGHUP ignored from the start when `hangUpIgnored`, as under nohup),
// sends `signal` once its temporary file exists, then SIGKILL if it is
// still there after `patience` (a signal that did not end it).
Ending signalDuringWrite(const std::string& directoryPath, int signal, bool hangUpIgnored,
                         std::chrono::milliseconds patience) {
  int output[2];
  if (::pipe(output) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], 1);
    ::close(output[0]);
    ::close(output[1]);
    for (const int caught : {SIGTERM, SIGINT, SIGHUP}) ::signal(caught, SIG_DFL);
    if (hangUpIgnored) ::signal(SIGHUP, SIG_IGN);
    ::execl(TOLVANE_STUCK_WRITE_BINARY, TOLVANE_STUCK_WRITE_BINARY, directoryPath.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(output[1]);
  char byte = 0;
  const bool started = ::read(output[0], &byte, 1) == 1;
  ::close(output[0]);
  if (started) ::kill(child, signal);
  Ending ending;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ending.signalled = WIFSIGNALED(status);
  ending.signal = ending.signalled ? WTERMSIG(status) : 0;
  ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ending;
}

TEST(TemporaryFile, ASignalDuringTheWriteRemovesItAndStillEndsTheProcess) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir dir;
    // Ample time: a loaded machine must not make the test's SIGKILL come first.
    const Ending ending =
        signalDuringWrite(dir / "events", signal, /*hangUpIgnored=*/false, std::chrono::milliseconds(20000));
    EXPECT_TRUE(ending.signalled) << strsignal(signal) << ", exit status " << ending.status;
    EXPECT_EQ(ending.signal, signal) << strsignal(signal);
    EXPECT_EQ(testing::listTree(dir / "events"), std::vector<std::string>{}) << strsignal(signal);
  }
}

TEST(TemporaryFile, AnIgnoredHangUpStaysIgnored) {
  TempDir dir;
  const Ending ending =
      signalDuringWrite(dir / "events", SIGHUP, /*hangUpIgnored=*/true, std::chrono::milliseconds(500));
  // Still running when the test gave up on it: SIGKILL, which nothing can
  // catch, and which leaves the temporary file as documented.
  EXPECT_TRUE(ending.signalled);
  EXPECT_EQ(ending.signal, SIGKILL);
  const std::vector<std::string> left = testing::listTree(dir / "events");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".") && left[0].ends_with(".tmp")) << left[0];
}

}  // namespace
}  // namespace tolvane
