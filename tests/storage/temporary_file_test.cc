#include "storage/temporary_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "storage/atomic_write.h"
#include "support/faulty_file_system.h"
#include "support/fixed_seams.h"
#include "support/held_private_directory.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::TempDir;

// A held private directory "d" to create the files in.
class TemporaryFileInADirectory : public ::testing::Test {
 protected:
  TempDir dir;
  PosixFileSystem fs;
  test::CountingRandomSource random;
  PrivateDirectory directory = test::heldPrivateDirectory(dir / "d", fs);
};

TEST_F(TemporaryFileInADirectory, RemovedUnlessRenamed) {
  std::string name;
  {
    Result<TemporaryFile> file = TemporaryFile::create(fs, random, directory, 0600);
    ASSERT_TRUE(file.ok());
    name = file.value().name();
    EXPECT_TRUE(name.starts_with(".") && name.ends_with(".tmp")) << name;
    EXPECT_TRUE(test::exists(dir / ("d/" + name)));
    EXPECT_NE(::fcntl(file.value().fd(), F_GETFD) & FD_CLOEXEC, 0) << "a program the run starts inherits it";
  }
  EXPECT_EQ(test::listTree(dir / "d"), std::vector<std::string>{}) << "an abandoned file is removed";
  {
    Result<TemporaryFile> file = TemporaryFile::create(fs, random, directory, 0600);
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(::write(file.value().fd(), "x", 1), 1);
    ASSERT_TRUE(file.value().renameOver("kept.json").ok());
  }
  EXPECT_EQ(test::listTree(dir / "d"), std::vector<std::string>{"kept.json"});
  EXPECT_EQ(test::readFile(dir / "d/kept.json"), "x");
}

// Every signal that ends a process by default and must remove the file
// when another process sends it: on Linux the real-time signals and the
// faults' own too, which the kernel tells apart from a fault by the
// sender it names (on macOS it names none for a fault's signal, so those
// are not caught there).
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                              SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT, SIGSYS};
#ifdef __linux__
  signals.insert(signals.end(), {SIGIO, SIGPWR, SIGSTKFLT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP});
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
#endif
  return signals;
}
const std::vector<int> kEndingSignals = endingSignals();

struct Ending {
  bool signalled = false;
  int signal = 0;
  int status = -1;
};

// A fresh process whose write into its directory is stuck once the
// temporary file exists. Its signals start with their default action (and
// no core file), but for those in `ignored`, ignored from the start as
// under nohup, and those in `blocked`, blocked until unblock(). With
// `then` ("--trap", "--segv", "--abort") it fails by itself instead, once
// the file exists; with "--answer" it answers each answers() of the test.
class StuckWriter {
 public:
  explicit StuckWriter(const std::string& directoryPath, const std::vector<int>& ignored = {},
                       const std::vector<int>& blocked = {}, const char* then = nullptr) {
    int output[2];
    int input[2];
    if (::pipe(output) != 0 || ::pipe(input) != 0) throw std::runtime_error("pipe");
    if (!blocked.empty()) then = "--unblock-on-input";
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      for (const int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
      for (const int signal : kEndingSignals) (void)::signal(signal, SIG_DFL);
      for (const int signal : ignored) (void)::signal(signal, SIG_IGN);
      sigset_t mask;
      sigemptyset(&mask);
      for (const int signal : blocked) sigaddset(&mask, signal);
      ::sigprocmask(SIG_SETMASK, &mask, nullptr);
      const struct rlimit noCore {};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::setenv("ASAN_OPTIONS", test::kFaultSignalsLeftToTheProgram, 1);
      ::execl(TOLVANE_STUCK_WRITE_BINARY, TOLVANE_STUCK_WRITE_BINARY, directoryPath.c_str(), then, nullptr);
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    char byte = 0;
    started_ = ::read(output[0], &byte, 1) == 1;
    output_ = output[0];
  }
  StuckWriter(const StuckWriter&) = delete;
  StuckWriter& operator=(const StuckWriter&) = delete;
  ~StuckWriter() {
    ::close(input_);
    ::close(output_);
    if (!reaped_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status_, 0);
    }
  }

  // Whether its temporary file exists: no signal is sent before.
  bool started() const { return started_; }
  void send(int signal) const {
    if (started_) ::kill(child_, signal);
  }
  // Lets the signals it has blocked arrive, all at once.
  void unblock() const { (void)::write(input_, "u", 1); }
  // Whether it answers ("--answer"): it then ran on after every signal
  // sent before, which would have ended it had it been caught.
  bool answers() const {
    // A writer that died would end the test by SIGPIPE instead of failing it.
    (void)::signal(SIGPIPE, SIG_IGN);
    char byte = 0;
    return ::write(input_, "?", 1) == 1 && ::read(output_, &byte, 1) == 1;
  }
  bool running() {
    if (!reaped_) reaped_ = ::waitpid(child_, &status_, WNOHANG) == child_;
    return !reaped_;
  }
  // Waits for its end; after `patience` (a signal that did not end it),
  // ends it with SIGKILL.
  Ending end(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, &status_, 0);
        reaped_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Ending ending;
    ending.signalled = WIFSIGNALED(status_);
    ending.signal = ending.signalled ? WTERMSIG(status_) : 0;
    ending.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    return ending;
  }

 private:
  pid_t child_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool started_ = false;
  bool reaped_ = false;
  int status_ = 0;
};

// Ample time: a loaded machine must not make the test's SIGKILL come first
// where the signal must end the process.
constexpr std::chrono::milliseconds kPatience(20000);

// Sent by the test: another process.
TEST(TemporaryFile, ASignalDuringTheWriteRemovesItAndStillEndsTheProcess) {
  for (const int signal : kEndingSignals) {
    TempDir dir;
    StuckWriter writer(dir / "events");
    ASSERT_TRUE(writer.started()) << strsignal(signal);
    writer.send(signal);
    const Ending ending = writer.end(kPatience);
    EXPECT_TRUE(ending.signalled) << strsignal(signal) << ", exit status " << ending.status;
    EXPECT_EQ(ending.signal, signal) << strsignal(signal);
    EXPECT_EQ(test::listTree(dir / "events"), std::vector<std::string>{}) << strsignal(signal);
  }
}

// A process that fails by itself is broken: its handler must not touch the
// disk, so the file stays (as after a crash), and the process still ends
// by its fault's signal. A trap instruction is SIGILL on x86-64 and
// SIGTRAP on arm64.
TEST(TemporaryFile, AFaultOfTheProcessItselfRemovesNothing) {
  struct Row {
    const char* fault;
    std::vector<int> endings;
  };
  const Row rows[] = {{"--trap", {SIGILL, SIGTRAP}}, {"--segv", {SIGSEGV, SIGBUS}}, {"--abort", {SIGABRT}}};
  for (const Row& row : rows) {
    TempDir dir;
    StuckWriter writer(dir / "events", {}, {}, row.fault);
    ASSERT_TRUE(writer.started()) << row.fault;
    const Ending ending = writer.end(kPatience);
    EXPECT_TRUE(ending.signalled &&
                std::find(row.endings.begin(), row.endings.end(), ending.signal) != row.endings.end())
        << row.fault << ": " << (ending.signalled ? strsignal(ending.signal) : "no signal");
    const std::vector<std::string> left = test::listTree(dir / "events");
    ASSERT_EQ(left.size(), 1U) << row.fault;
    EXPECT_TRUE(left[0].starts_with(".") && left[0].ends_with(".tmp")) << row.fault << ": " << left[0];
  }
}

// Each signal ignored from the start (as under nohup) is sent first and must
// leave the process running; the next signal of the list must then still
// remove the file and end the process.
TEST(TemporaryFile, AnIgnoredSignalStaysIgnoredAndTheOthersStillRemoveIt) {
  struct Row {
    int ignored;
    int then;
    TempDir dir;
    std::unique_ptr<StuckWriter> writer;
  };
  std::vector<std::unique_ptr<Row>> rows;
  const std::size_t count = std::size(kEndingSignals);
  for (std::size_t i = 0; i < count; ++i) {
    auto row = std::make_unique<Row>();
    row->ignored = kEndingSignals[i];
    row->then = kEndingSignals[(i + 1) % count];
    row->writer = std::make_unique<StuckWriter>(row->dir / "events", std::vector<int>{row->ignored}, std::vector<int>{},
                                                "--answer");
    ASSERT_TRUE(row->writer->started()) << strsignal(row->ignored);
    row->writer->send(row->ignored);
    rows.push_back(std::move(row));
  }
  for (const auto& row : rows) {
    EXPECT_TRUE(row->writer->answers()) << strsignal(row->ignored) << " was caught though ignored from the start";
    row->writer->send(row->then);
  }
  for (const auto& row : rows) {
    const Ending ending = row->writer->end(kPatience);
    EXPECT_EQ(ending.signal, row->then) << strsignal(row->ignored) << " ignored, then " << strsignal(row->then);
    EXPECT_EQ(test::listTree(row->dir / "events"), std::vector<std::string>{})
        << strsignal(row->ignored) << " ignored, then " << strsignal(row->then);
  }
}

// Two signals pending at once: both systems deliver the lower-numbered
// first, and the other one arrives while its handler runs. The first must
// still be the one that ends the process.
TEST(TemporaryFile, ASecondSignalDuringTheRemovalDoesNotChangeWhichEndsTheProcess) {
  const std::pair<int, int> pairs[] = {
      {SIGHUP, SIGTERM}, {SIGINT, SIGTERM}, {SIGALRM, SIGPROF}, {SIGUSR1, SIGUSR2}, {SIGQUIT, SIGXCPU}};
  for (const auto& [first, second] : pairs) {
    ASSERT_LT(first, second) << "the lower-numbered one arrives first";
    TempDir dir;
    StuckWriter writer(dir / "events", {}, {first, second});
    ASSERT_TRUE(writer.started()) << strsignal(first);
    writer.send(first);
    writer.send(second);
    writer.unblock();
    const Ending ending = writer.end(kPatience);
    EXPECT_EQ(ending.signal, first) << strsignal(first) << ", then " << strsignal(second);
    EXPECT_EQ(test::listTree(dir / "events"), std::vector<std::string>{}) << strsignal(first);
  }
}

// The file is its creator's: a child forked while it exists, ended by a
// signal, must leave it to the parent.
TEST_F(TemporaryFileInADirectory, AForkedChildLeavesItsParentsFile) {
  {
    Result<TemporaryFile> file = TemporaryFile::create(fs, random, directory, 0600);
    ASSERT_TRUE(file.ok());
    const pid_t child = ::fork();
    if (child == 0) {
      (void)::raise(SIGTERM);
      ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the child still ends by its signal";
    EXPECT_EQ(test::listTree(dir / "d"), std::vector<std::string>{file.value().name()});
  }
  EXPECT_EQ(test::listTree(dir / "d"), std::vector<std::string>{}) << "the parent still removes it";
}

// Two files at once, as a hook run stages its state and its event: a
// signal removes both, whichever was made first, and one going frees its
// slot for the next. A third while two exist is a programming error that
// ends the program in every build.
TEST_F(TemporaryFileInADirectory, TwoAtOnceAreBothRemovedBySignalAndAThirdEndsTheProgram) {
  for (const bool firstGoesFirst : {true, false}) {
    EXPECT_EXIT(
        {
          auto first = std::make_unique<Result<TemporaryFile>>(TemporaryFile::create(fs, random, directory, 0600));
          auto second = std::make_unique<Result<TemporaryFile>>(TemporaryFile::create(fs, random, directory, 0600));
          // The slot of the one that goes is taken again.
          (firstGoesFirst ? first : second).reset();
          auto third = std::make_unique<Result<TemporaryFile>>(TemporaryFile::create(fs, random, directory, 0600));
          if (!(firstGoesFirst ? second : first)->ok() || !third->ok()) ::_exit(2);
          if (test::listTree(dir / "d").size() != 2) ::_exit(3);
          ::kill(::getpid(), SIGTERM);
          ::_exit(4);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(test::listTree(dir / "d"), std::vector<std::string>{}) << "both removed, " << firstGoesFirst;
  }
  EXPECT_EXIT(
      {
        Result<TemporaryFile> first = TemporaryFile::create(fs, random, directory, 0600);
        Result<TemporaryFile> second = TemporaryFile::create(fs, random, directory, 0600);
        Result<TemporaryFile> third = TemporaryFile::create(fs, random, directory, 0600);
        ::_exit(first.ok() && second.ok() && third.ok() ? 0 : 1);
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

// A forked child that holds the signals, tells the parent so, waits for
// its word (the signals are sent in between), writes "state.json" and
// "event.json" as a hook run does, both staged before either is renamed
// (the event's write failing with EIO when `failEvent`), and lets the
// signals go; returns its wait status.
int holdSendAndWrite(const std::string& directoryPath, const std::vector<int>& sent, bool failEvent = false) {
  int ready[2];
  int go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    for (const int signal : kEndingSignals) (void)::signal(signal, SIG_DFL);
    const struct rlimit noCore {};
    ::setrlimit(RLIMIT_CORE, &noCore);
    test::FaultyFileSystem fs;
    if (failEvent) fs.inject({test::FaultyFileSystem::Call::write, 2, EIO});
    test::CountingRandomSource random;
    PrivateDirectory directory = test::heldPrivateDirectory(directoryPath, fs);
    bool written = false;
    {
      const HeldSignals held;
      char byte = 'r';
      (void)::write(ready[1], &byte, 1);
      (void)::read(go[0], &byte, 1);
      Result<StagedFile> state = stageAtomically(fs, random, "state", directory, "state.json", 0600);
      Result<StagedFile> event = state.ok() ? stageAtomically(fs, random, "event", directory, "event.json", 0600)
                                            : Result<StagedFile>(state.failure());
      written = event.ok() && state.value().commit().ok() && event.value().commit().ok();
    }
    ::_exit(written ? 0 : 2);
  }
  char byte = 0;
  if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("the child did not start");
  for (const int signal : sent) ::kill(child, signal);
  (void)::write(go[1], "g", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  return status;
}

// While the signals are held, those another process sends wait: both
// writes land whole, no temporary file stays, and the signal then ends the
// process (the lowest-numbered first when several came, the standard ones
// before the real-time ones). No handler is needed for it: none may have
// been set, since no file existed outside the hold.
TEST(HeldSignals, TheWritesMadeMeanwhileLandAndTheSignalThenEndsTheProcess) {
  struct Row {
    std::vector<int> sent;
    int ending;
  };
  std::vector<Row> rows = {{{SIGTERM}, SIGTERM}, {{SIGTERM, SIGINT}, SIGINT}, {{SIGHUP}, SIGHUP}, {{SIGSYS}, SIGSYS}};
#ifdef __linux__
  // A fault's signal that another process sent waits as well: a real
  // fault comes whatever the mask.
  rows.push_back({{SIGSEGV}, SIGSEGV});
  rows.push_back({{SIGRTMIN + 3, SIGUSR1}, SIGUSR1});
  rows.push_back({{SIGIO}, SIGIO});
#endif
  for (const Row& row : rows) {
    TempDir dir;
    const int status = holdSendAndWrite(dir / "d", row.sent);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.ending)
        << strsignal(row.sent[0]) << ": " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exited");
    EXPECT_EQ(test::listTree(dir / "d"), (std::vector<std::string>{"event.json", "state.json"}))
        << strsignal(row.sent[0]);
    EXPECT_EQ(test::readFile(dir / "d/state.json"), "state") << strsignal(row.sent[0]);
    EXPECT_EQ(test::readFile(dir / "d/event.json"), "event") << strsignal(row.sent[0]);
  }
  // Nothing sent: the hold ends the writes as if it were not there.
  TempDir dir;
  EXPECT_EQ(holdSendAndWrite(dir / "d", {}), 0);
  EXPECT_EQ(test::listTree(dir / "d"), (std::vector<std::string>{"event.json", "state.json"}));
}

// A write that fails in the hold removes the temporary files before the
// signal that waited ends the process: what is left is what the failure
// leaves (here nothing: the event's write failed before the state was
// renamed).
TEST(HeldSignals, AFailedWriteIsCleanedUpBeforeTheSignalComes) {
  TempDir dir;
  const int status = holdSendAndWrite(dir / "d", {SIGTERM}, true);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(test::listTree(dir / "d"), std::vector<std::string>{});
  TempDir quiet;
  const int alone = holdSendAndWrite(quiet / "d", {}, true);
  EXPECT_TRUE(WIFEXITED(alone) && WEXITSTATUS(alone) == 2) << "without a signal the failure is the run's: " << alone;
}

// A file still there when the hold ends gets the handlers before the
// signal that waited comes: it removes the file and ends the process.
TEST_F(TemporaryFileInADirectory, AFileThatOutlivesTheHoldIsStillRemovedBySignal) {
  EXPECT_EXIT(
      {
        auto held = std::make_unique<HeldSignals>();
        Result<TemporaryFile> file = TemporaryFile::create(fs, random, directory, 0600);
        if (!file.ok()) ::_exit(2);
        ::kill(::getpid(), SIGTERM);
        held.reset();
        ::_exit(3);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(test::listTree(dir / "d"), std::vector<std::string>{});
}

}  // namespace
}  // namespace tolvane
