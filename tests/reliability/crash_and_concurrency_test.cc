// Real hook processes killed part-way, and many started at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "hook/classification.h"
#include "hook/event_emission.h"
#include "hook/session_state.h"
#include "records/records.h"
#include "support/lock_wait.h"
#include "support/payloads.h"
#include "support/record_reader.h"
#include "support/run_process.h"
#include "support/session_files.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using nlohmann::json;

class HookProcesses : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::map<std::string, std::string> environment = test::bridgeEnvironment(dir.path());
  std::vector<std::string> command = {test::bridgeBinary(), "hook", "codex"};

  std::string payloadFile(const std::string& name, const json& payload) {
    std::string path = dir / name;
    test::writeFile(path, payload.dump());
    return path;
  }
  // Every non-hidden file decodes as its record; returns how many do not.
  int unreadableFiles() {
    int unreadable = 0;
    for (const std::string& name : test::listTree(dir / "base/events")) {
      if (name.front() == '.') continue;
      if (!test::readBridgeEvent(test::readFile(dir / ("base/events/" + name)))) ++unreadable;
    }
    for (const std::string& name : test::listTree(dir / "base/bridge-state")) {
      if (!name.ends_with(".json") || name.front() == '.') continue;
      if (!decodeSessionPointer(test::readFile(dir / ("base/bridge-state/" + name))).ok()) ++unreadable;
    }
    return unreadable;
  }
};

json payload(const char* hook, const std::string& useID) {
  json value = {{"session_id", "crash-session"},
                {"hook_event_name", hook},
                {"turn_id", "T"},
                {"tool_name", "A"},
                {"tool_use_id", useID}};
  return value;
}

constexpr int kTrials = 400;

// Kills one run of a session with `signal` after 0 to 3 ms, 400 times,
// while another run of it goes on; then checks what is left and that the
// next run works.
struct Killings {
  int trials = 0;
  int killedPartWay = 0;
  int unreadable = 0;
  int temporaryFiles = 0;  // in the events and state directories
};

class KilledHookProcesses : public HookProcesses {
 protected:
  Killings killRuns(int signal) {
    const char* hooks[] = {"UserPromptSubmit", "PermissionRequest", "PostToolUse", "Stop"};
    std::vector<std::string> inputs;
    inputs.reserve(8);
    for (int i = 0; i < 8; ++i)
      inputs.push_back(payloadFile("p" + std::to_string(i), payload(hooks[i % 4], "u" + std::to_string(i))));
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> delay(0, 3000);  // microseconds
    Killings figures;
    for (; figures.trials < kTrials; ++figures.trials) {
      const pid_t survivor = test::spawnWithInput(command, environment, inputs[figures.trials % inputs.size()]);
      const pid_t victim = test::spawnWithInput(command, environment, inputs[(figures.trials + 3) % inputs.size()]);
      // At a random moment of its first 3 ms, wherever a run then is on this
      // machine: how many are caught part-way depends on its speed, so the
      // figure is printed, never asserted. A signal at a known point of a
      // run (its temporary file in place, the lock awaited) is tested by
      // handshake in tests/storage/temporary_file_test.cc and below.
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      ::kill(victim, signal);
      if (test::waitFor(victim) == 128 + signal) ++figures.killedPartWay;
      EXPECT_EQ(test::waitFor(survivor), 0);
    }
    figures.unreadable = unreadableFiles();
    for (const char* directory : {"base/events", "base/bridge-state"}) {
      for (const std::string& name : test::listTree(dir / directory)) figures.temporaryFiles += name.ends_with(".tmp");
    }
    std::printf("crash test, %s: %d trials, %d runs killed part-way, %d unreadable files, %d temporary files left\n",
                strsignal(signal), figures.trials, figures.killedPartWay, figures.unreadable, figures.temporaryFiles);
    EXPECT_EQ(figures.unreadable, 0);

    // The next run of the session works: a killed lock holder holds nothing.
    test::ProcessSetup next;
    next.argv = command;
    next.environment = environment;
    next.input = payload("Stop", "after").dump();
    const test::ProcessResult result = runProcess(next);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(decodeSessionPointer(
                  test::readFile(dir / ("base/bridge-state/" + test::stateFileName("codex", "crash-session"))))
                  .value()
                  .lastEvent,
              "resultReady");
    return figures;
  }
};

// Nothing can catch SIGKILL: hidden temporary files may stay, which
// readers skip; every other file is whole.
TEST_F(KilledHookProcesses, SigkillLeavesOnlyWholeFiles) { killRuns(SIGKILL); }

// Every catchable signal that ends a run removes the temporary file of the
// moment, and the run still ends by it (killRuns counts those).
struct NamedSignal {
  int number;
  const char* name;
};
void PrintTo(const NamedSignal& signal, std::ostream* out) { *out << signal.name; }

class KilledByACatchableSignal : public KilledHookProcesses, public ::testing::WithParamInterface<NamedSignal> {};

TEST_P(KilledByACatchableSignal, LeavesNoTemporaryFile) {
  // SIGQUIT and SIGXCPU end a process with a core file by default: none
  // of the killed runs may write one into the test's directory.
  const struct rlimit noCore {};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  environment["ASAN_OPTIONS"] = test::kFaultSignalsLeftToTheProgram;
  EXPECT_EQ(killRuns(GetParam().number).temporaryFiles, 0);
}

// The ten every system catches, then some of those caught since: a fault's
// own signal sent with kill, and on Linux a real-time one and two more.
std::vector<NamedSignal> catchableSignals() {
  std::vector<NamedSignal> signals = {
      {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
      {SIGALRM, "SIGALRM"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGVTALRM, "SIGVTALRM"},
      {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGSYS, "SIGSYS"},   {SIGABRT, "SIGABRT"},
  };
#ifdef __linux__
  signals.insert(signals.end(), {{SIGIO, "SIGIO"}, {SIGPWR, "SIGPWR"}, {SIGSEGV, "SIGSEGV"}, {SIGRTMIN, "SIGRTMIN"}});
#endif
  return signals;
}

INSTANTIATE_TEST_SUITE_P(Killed, KilledByACatchableSignal, ::testing::ValuesIn(catchableSignals()),
                         [](const ::testing::TestParamInfo<NamedSignal>& info) {
                           return std::string(info.param.name);
                         });

// An agent that ends its hook's process group with SIGTERM moments after
// starting it, as Claude Code 2.1.260 does to its StopFailure hook. Each
// trial is a session of its own: its prompt, recorded whole, then its
// failure, started as the agent starts a hook command (through /bin/sh -c,
// in a process group of its own) and ended at a random moment of its run.
// The state may tell only of an event whose record exists: a run cut short
// records its event with its state, or changes nothing. No temporary file
// may stay. The moments spread over a whole run: up to 1.5 times the
// median of uncut runs of the same two hooks, measured first.
class CutShortHookRuns : public HookProcesses {
 protected:
  std::string hookCommand() const {
    return "'" + test::bridgeBinary() + "' hook claude-code";  // as the session plugin spells it (no quote inside)
  }
  std::map<std::string, std::string> environmentOf(int trial) {
    std::map<std::string, std::string> env = environment;
    env["TOLVANE_EVENT_DIR"] = dir / ("t" + std::to_string(trial) + "/events");
    return env;
  }
  // Runs the prompt, then starts the failure in a group of its own, its
  // standard error a pipe whose other end `ended` reads.
  pid_t startTrial(int trial, const std::string& prompt, const std::string& failure) {
    const std::map<std::string, std::string> env = environmentOf(trial);
    EXPECT_EQ(test::waitFor(test::spawnWithInput({"/bin/sh", "-c", hookCommand()}, env, prompt)), 0);
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    for (const int fd : ends) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const pid_t leader = test::spawnWithInput({"/bin/sh", "-c", hookCommand()}, env, failure, ends[1], true);
    ::close(ends[1]);
    errors_ = ends[0];
    return leader;
  }
  // Waits for the whole run: the shell, and the program it started, which
  // may go on after the shell has ended (dash does not exec the command).
  // Every process of the group has ended when the pipe they all hold
  // reaches its end. Returns the shell's status and what was written to
  // standard error.
  std::pair<int, std::string> ended(pid_t leader) {
    const int status = test::waitFor(leader);
    std::string written;
    char buffer[512];
    for (ssize_t got; (got = ::read(errors_, buffer, sizeof buffer)) != 0;) {
      if (got > 0) written.append(buffer, static_cast<std::size_t>(got));
      if (got < 0 && errno != EINTR) break;
    }
    ::close(errors_);
    return {status, written};
  }

 private:
  int errors_ = -1;
};

TEST_F(CutShortHookRuns, AStateNeverTellsOfARecordThatIsMissing) {
  const json prompt = {{"session_id", "cut"}, {"hook_event_name", "UserPromptSubmit"}, {"prompt_id", "P"}};
  const json failure = {
      {"session_id", "cut"}, {"hook_event_name", "StopFailure"}, {"prompt_id", "P"}, {"error", "server_error"}};
  const std::string promptFile = payloadFile("prompt", prompt);
  const std::string failureFile = payloadFile("failure", failure);

  constexpr int kUncut = 9;
  std::vector<double> spans;
  for (int trial = 0; trial < kUncut; ++trial) {
    const pid_t run = startTrial(-1 - trial, promptFile, failureFile);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ended(run), std::make_pair(0, std::string()));
    spans.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
  }
  std::sort(spans.begin(), spans.end());
  const int longest = static_cast<int>(spans[kUncut / 2] * 1.5);

  constexpr int kTrials = 300;
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> delay(0, longest);  // microseconds
  int cut = 0, stateAhead = 0, landed = 0, temporaryFiles = 0, unreadable = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const pid_t run = startTrial(trial, promptFile, failureFile);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::killpg(run, SIGTERM);
    const auto [status, notice] = ended(run);
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << "status " << status;
    EXPECT_EQ(notice, "") << "trial " << trial;
    cut += status == 128 + SIGTERM;

    const std::string base = dir / ("t" + std::to_string(trial));
    bool failedRecorded = false;
    for (const std::string& name : test::listTree(base + "/events")) {
      temporaryFiles += name.ends_with(".tmp");
      if (name.front() == '.') continue;
      const std::optional<BridgeEvent> record = test::readBridgeEvent(test::readFile(base + "/events/" + name));
      if (!record) {
        ++unreadable;
        continue;
      }
      failedRecorded = failedRecorded || record->event == "failed";
    }
    for (const std::string& name : test::listTree(base + "/bridge-state")) temporaryFiles += name.ends_with(".tmp");
    Result<SessionPointer> state =
        decodeSessionPointer(test::readFile(base + "/bridge-state/" + test::stateFileName("claude-code", "cut")));
    if (!state.ok()) {
      ++unreadable;
      continue;
    }
    const bool stateSaysFailed = state.value().lastEvent == "failed";
    stateAhead += stateSaysFailed && !failedRecorded;
    landed += failedRecorded;
    EXPECT_EQ(failedRecorded, stateSaysFailed) << "trial " << trial << ": the state and the records disagree";
  }
  // How many runs the moments cut short depends on the machine's speed:
  // printed, never asserted. A signal at a known point of a run is tested
  // by handshake (below, and HeldSignals in tests/storage).
  std::printf(
      "cut short: %d trials, moments 0 to %d us, %d runs ended by SIGTERM, %d failures recorded, %d states without "
      "their record, %d temporary files, %d unreadable files\n",
      kTrials, longest, cut, landed, stateAhead, temporaryFiles, unreadable);
  EXPECT_EQ(stateAhead, 0);
  EXPECT_EQ(temporaryFiles, 0);
  EXPECT_EQ(unreadable, 0);
}

#ifdef __linux__
// A run that waits for the session lock has changed nothing yet, so a
// signal ends it there at once and the session stays as it was. The test
// holds the lock, and knows the run waits for it once /proc/locks lists
// the run as blocked.
TEST_F(CutShortHookRuns, ARunWaitingForTheLockEndsAtOnceAndChangesNothing) {
  const std::string promptFile =
      payloadFile("prompt", {{"session_id", "cut"}, {"hook_event_name", "UserPromptSubmit"}, {"prompt_id", "P"}});
  const std::string failureFile =
      payloadFile("failure", {{"session_id", "cut"}, {"hook_event_name", "StopFailure"}, {"prompt_id", "P"}});
  const std::map<std::string, std::string> env = environmentOf(0);
  ASSERT_EQ(test::waitFor(test::spawnWithInput({test::bridgeBinary(), "hook", "claude-code"}, env, promptFile)), 0);
  const std::string base = dir / "t0";
  const std::string stateName = test::stateFileName("claude-code", "cut");
  const std::string lockName = test::lockFileName("claude-code", "cut");
  const std::string state = test::readFile(base + "/bridge-state/" + stateName);
  const std::vector<std::string> events = test::listTree(base + "/events");

  const int lock = ::open((base + "/bridge-state/" + lockName).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const pid_t run = test::spawnWithInput({test::bridgeBinary(), "hook", "claude-code"}, env, failureFile);
  EXPECT_TRUE(test::waitsForLockOf(run, base + "/bridge-state/" + lockName));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ::kill(run, SIGTERM);
  // Ended while the test still holds the lock: without it. One that waits
  // on is let go after a while (it then takes the lock), and fails.
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(run, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(lock);
  if (reaped == 0) {
    ADD_FAILURE() << "SIGTERM did not end the run while it waited for the lock";
    ::waitpid(run, &status, 0);
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(test::readFile(base + "/bridge-state/" + stateName), state);
  EXPECT_EQ(test::listTree(base + "/events"), events);
  EXPECT_EQ(test::listTree(base + "/bridge-state"), (std::vector<std::string>{stateName, lockName}));
}
#endif

// What one run does to the state, by the same pure rules the program uses:
// the event ID it writes and the state it leaves.
std::pair<std::string, SessionPointer> simulate(const SessionPointer& stored, const HookInput& input) {
  const EventWord word = *classification(input);
  const RoundDecision round = decideRound(input, word, stored, turnID(input));
  const WaitDecision wait = decideWait(round, stored, toolName(input));
  const EmissionInput emission{input.tool,     input.sessionID, input.hookEventName, input.hookEvent,
                               &input.payload, round.event,     round.recordRound,   wait.waitSequence};
  return {assembleEventRecord(emission, {}, "T").eventID,
          nextSessionPointer(round, wait, stored, input.hookEvent, "T")};
}

// The records in lock order: grouped by timestamp (taken under the lock),
// since runs within one millisecond may have held it in either order.
using Groups = std::vector<std::vector<std::string>>;

struct Replay {
  const Groups& groups;
  const SessionPointer& stored;  // the state file the runs left
  std::size_t matched = 0;       // the most records any order explained

  // Whether some order of the pending runs that fits the timestamps gives
  // exactly the records from here on and leaves the stored state. Every
  // fitting order of a group is tried: two orders can give the same event
  // IDs and different states, which only a later record tells apart.
  bool from(std::size_t group, std::vector<std::string> tied, const SessionPointer& state,
            const std::map<std::string, HookInput>& pending, std::size_t done) {
    matched = std::max(matched, done);
    if (tied.empty()) {
      if (group == groups.size()) {
        SessionPointer expected = state;
        expected.lastTimestamp = stored.lastTimestamp;
        return pending.empty() && expected == stored;
      }
      return from(group + 1, groups[group], state, pending, done);
    }
    for (const auto& [useID, input] : pending) {
      auto [eventID, after] = simulate(state, input);
      const auto found = std::find(tied.begin(), tied.end(), eventID);
      if (found == tied.end()) continue;
      std::vector<std::string> rest = tied;
      rest.erase(rest.begin() + (found - tied.begin()));
      std::map<std::string, HookInput> left = pending;
      left.erase(useID);
      if (from(group, rest, after, left, done + 1)) return true;
    }
    return false;
  }
};

TEST_F(HookProcesses, ManyRunsOfOneSessionAtOnceLoseNothing) {
  constexpr int kProcesses = 32, kRunsEach = 5;
  const char* hooks[] = {"UserPromptSubmit", "PermissionRequest", "PermissionRequest", "Stop"};
  std::map<std::string, json> bodies;  // by tool_use_id
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    std::string script = "set -e\n";
    for (int r = 0; r < kRunsEach; ++r) {
      const std::string id = "u-" + std::to_string(p) + "-" + std::to_string(r);
      json body = payload(hooks[(p + r) % 4], id);
      body["session_id"] = "busy";
      bodies[id] = body;
      script += "\"$1\" hook codex < '" + payloadFile(id, body) + "'\n";
    }
    test::writeFile(dir / ("runner" + std::to_string(p)), script);
    children.push_back(test::spawnWithInput({"/bin/sh", dir / ("runner" + std::to_string(p)), test::bridgeBinary()},
                                            environment, "/dev/null"));
  }
  for (const pid_t child : children) EXPECT_EQ(test::waitFor(child), 0);

  // Every run left its own file: none was lost or overwritten.
  std::vector<std::pair<std::string, std::string>> records;  // (timestamp, eventID)
  for (const std::string& name : test::listTree(dir / "base/events")) {
    const BridgeEvent record = test::readBridgeEvent(test::readFile(dir / ("base/events/" + name))).value();
    records.emplace_back(record.timestamp, record.eventID);
  }
  const int runs = kProcesses * kRunsEach;
  EXPECT_EQ(records.size(), static_cast<std::size_t>(runs));
  std::sort(records.begin(), records.end());

  // Replay in lock order: each record must be what its run gives from the
  // state the previous run left, and the last state must be the stored one.
  Groups groups;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i == 0 || records[i].first != records[i - 1].first) groups.emplace_back();
    groups.back().push_back(records[i].second);
  }
  std::map<std::string, HookInput> pending;
  for (const auto& [useID, body] : bodies) {
    pending.emplace(useID, makeHookInput("codex", test::payloadOf(body.dump())).value());
  }
  const SessionPointer stored =
      decodeSessionPointer(test::readFile(dir / ("base/bridge-state/" + test::stateFileName("codex", "busy")))).value();
  Replay replay{groups, stored};
  const bool consistent = groups.empty() || replay.from(1, groups[0], SessionPointer{}, pending, 0);
  const int lostUpdates = consistent ? 0 : std::max(1, runs - static_cast<int>(replay.matched));
  std::printf("concurrency: %d runs in %d processes, %d lost updates\n", runs, kProcesses, lostUpdates);
  EXPECT_EQ(lostUpdates, 0);
}

}  // namespace
}  // namespace tolvane
