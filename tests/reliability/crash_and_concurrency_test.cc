// Real hook processes killed part-way, and many started at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "hook/classification.h"
#include "hook/event_emission.h"
#include "hook/session_state.h"
#include "records/records.h"
#include "support/run_process.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using nlohmann::json;

class HookProcesses : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::map<std::string, std::string> environment = testing::bridgeEnvironment(dir.path());
  std::vector<std::string> command = {testing::bridgeBinary(), "hook", "codex"};

  std::string payloadFile(const std::string& name, const json& payload) {
    const std::string path = dir / name;
    testing::writeFile(path, payload.dump());
    return path;
  }
  // Every non-hidden file decodes as its record; returns how many do not.
  int unreadableFiles() {
    int unreadable = 0;
    for (const std::string& name : testing::listTree(dir / "base/events")) {
      if (name.front() == '.') continue;
      if (!decodeBridgeEvent(testing::readFile(dir / ("base/events/" + name))).ok()) ++unreadable;
    }
    for (const std::string& name : testing::listTree(dir / "base/bridge-state")) {
      if (!name.ends_with(".json") || name.front() == '.') continue;
      if (!decodeSessionPointer(testing::readFile(dir / ("base/bridge-state/" + name))).ok()) ++unreadable;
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

TEST_F(HookProcesses, KilledRunsLeaveOnlyWholeFiles) {
  const char* hooks[] = {"UserPromptSubmit", "PermissionRequest", "PostToolUse", "Stop"};
  std::vector<std::string> inputs;
  for (int i = 0; i < 8; ++i)
    inputs.push_back(payloadFile("p" + std::to_string(i), payload(hooks[i % 4], "u" + std::to_string(i))));

  std::mt19937 random(20261220);
  std::uniform_int_distribution<int> delay(0, 3000);  // microseconds
  int trials = 0, killedPartWay = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (; trials < 400 && std::chrono::steady_clock::now() < deadline; ++trials) {
    // A run of the same session keeps going while another is killed.
    const pid_t survivor = testing::spawnWithInput(command, environment, inputs[trials % inputs.size()]);
    const pid_t victim = testing::spawnWithInput(command, environment, inputs[(trials + 3) % inputs.size()]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(victim, SIGKILL);
    if (testing::waitFor(victim) == 128 + SIGKILL) ++killedPartWay;
    EXPECT_EQ(testing::waitFor(survivor), 0);
  }
  const int unreadable = unreadableFiles();
  int leftovers = 0;
  for (const std::string& name : testing::listTree(dir / "base/events")) leftovers += name.ends_with(".tmp");
  std::printf(
      "crash test: %d trials, %d runs killed part-way, %d unreadable files, %d temporary files left by killed runs\n",
      trials, killedPartWay, unreadable, leftovers);
  EXPECT_EQ(unreadable, 0);
  EXPECT_GT(killedPartWay, trials / 4) << "the delays should catch most victims before they finish";

  // The next run of the session works: a killed lock holder holds nothing.
  testing::ProcessSetup next;
  next.argv = command;
  next.environment = environment;
  next.input = payload("Stop", "after").dump();
  const testing::ProcessResult result = runProcess(next);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(decodeSessionPointer(
                testing::readFile(dir / ("base/bridge-state/" + sessionKey("codex", "crash-session") + ".json")))
                .value()
                .lastEvent,
            "resultReady");
}

// What one run does to the state, by the same pure rules the program uses:
// the event ID it writes and the state it leaves.
std::pair<std::string, SessionPointer> simulate(const SessionPointer& stored, const json& body) {
  const HookInput input = makeHookInput("codex", body).value();
  const EventWord word = *classification(input);
  const RoundDecision round = decideRound(input, word, stored, turnID(input));
  const auto toolName = boundedString(lookupMember(input.payload, "tool_name"), kIdentifierLimit);
  const WaitDecision wait = decideWait(round, stored, toolName);
  const EmissionInput emission{input.tool,  input.sessionID,   input.hookEventName, &input.payload,
                               round.event, round.recordRound, wait.waitSequence};
  return {assembleEventRecord(emission, {}, "T").eventID,
          nextSessionPointer(round, wait, stored, input.hookEventName, "T")};
}

// Matches records written within one millisecond to the runs that wrote
// them, trying every order of them that fits; on success `state` and
// `pending` move past them.
bool replayTied(SessionPointer& state, const std::vector<std::string>& tied, std::map<std::string, json>& pending) {
  if (tied.empty()) return true;
  for (const auto& [useID, body] : pending) {
    const auto [eventID, after] = simulate(state, body);
    const auto found = std::find(tied.begin(), tied.end(), eventID);
    if (found == tied.end()) continue;
    std::vector<std::string> rest = tied;
    rest.erase(rest.begin() + (found - tied.begin()));
    SessionPointer nextState = after;
    std::map<std::string, json> nextPending = pending;
    nextPending.erase(useID);
    if (replayTied(nextState, rest, nextPending)) {
      state = nextState;
      pending = std::move(nextPending);
      return true;
    }
  }
  return false;
}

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
    testing::writeFile(dir / ("runner" + std::to_string(p)), script);
    children.push_back(testing::spawnWithInput(
        {"/bin/sh", dir / ("runner" + std::to_string(p)), testing::bridgeBinary()}, environment, "/dev/null"));
  }
  for (const pid_t child : children) EXPECT_EQ(testing::waitFor(child), 0);

  // Every run left its own file: none was lost or overwritten.
  std::vector<std::pair<std::string, std::string>> records;  // (timestamp, eventID)
  for (const std::string& name : testing::listTree(dir / "base/events")) {
    const BridgeEvent record = decodeBridgeEvent(testing::readFile(dir / ("base/events/" + name))).value();
    records.emplace_back(record.timestamp, record.eventID);
  }
  const int runs = kProcesses * kRunsEach;
  EXPECT_EQ(records.size(), static_cast<std::size_t>(runs));
  std::sort(records.begin(), records.end());

  // Replay in lock order (the timestamps, taken under the lock; runs within
  // one millisecond are matched in whichever order fits): each record must
  // be what its run gives from the state the previous run left.
  SessionPointer state;
  std::map<std::string, json> pending = bodies;
  int lostUpdates = 0;
  std::size_t next = 0;
  while (next < records.size()) {
    std::size_t tieEnd = next;
    while (tieEnd < records.size() && records[tieEnd].first == records[next].first) ++tieEnd;
    std::vector<std::string> tied;
    for (std::size_t i = next; i < tieEnd; ++i) tied.push_back(records[i].second);
    if (!replayTied(state, tied, pending)) lostUpdates += static_cast<int>(tied.size());
    next = tieEnd;
  }
  SessionPointer stored =
      decodeSessionPointer(testing::readFile(dir / ("base/bridge-state/" + sessionKey("codex", "busy") + ".json")))
          .value();
  stored.lastTimestamp = state.lastTimestamp;
  if (!(stored == state)) ++lostUpdates;
  std::printf("concurrency: %d runs in %d processes, %d lost updates\n", runs, kProcesses, lostUpdates);
  EXPECT_EQ(lostUpdates, 0);
  EXPECT_TRUE(pending.empty());
}

}  // namespace
}  // namespace tolvane
