// The built program run as an agent's hook system runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#ifdef __linux__
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "hook/session_state.h"
#include "records/digests.h"
#include "records/records.h"
#include "support/lock_wait.h"
#include "support/notices.h"
#include "support/privileges.h"
#include "support/run_process.h"
#include "support/sample_record.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using nlohmann::json;
using test::ProcessResult;

using test::kHookNotice;
using test::kUsage;

// One hook run of a played session: the event record it writes (or a
// quiet end) and the stored state afterwards.
struct Step {
  json payload;
  // Empty for a quiet end; playSteps then ignores state and checks instead that nothing changed.
  std::optional<std::pair<std::string, std::string>> record;  // event, roundID
  // lastTimestamp differs from run to run, so playSteps compares it with the record's own
  // timestamp and removes it first.
  json state;                                                 // without lastTimestamp
};

// Takes extra by value and adds the two fixed fields to that copy, so the callers' objects stay as
// they were. The session is sess-1 throughout, the one whose state file playSteps reads.
json payloadOf(const char* name, json extra = json::object()) {
  extra["session_id"] = "sess-1";
  extra["hook_event_name"] = name;
  return extra;
}

// The state a turn's own events leave: its round, the event, the waits so far.
json turnState(const char* turn, const char* event, int waits) {
  // There is no waitingTool here, and playSteps compares whole objects, so a tool left over from
  // an ended wait would fail the step.
  return {{"roundID", turn}, {"lastEvent", event}, {"waitSequence", waits}};
}

// A prompt of a new turn, and its result, with the waits the session has counted.
Step prompt(const char* turn, int waits) {
  return {payloadOf("UserPromptSubmit", {{"turn_id", turn}}), {{"started", turn}}, turnState(turn, "started", waits)};
}
Step result(const char* turn, int waits) {
  return {payloadOf("Stop", {{"turn_id", turn}}), {{"resultReady", turn}}, turnState(turn, "resultReady", waits)};
}
// A wait for tool `A`'s approval in the turn, the first of the session.
Step firstWait(const char* turn) {
  return {payloadOf("PermissionRequest", {{"turn_id", turn}, {"tool_name", "A"}}),
          {{"needsInput", turn}},
          {{"roundID", turn}, {"lastEvent", "needsInput"}, {"waitingTool", "A"}, {"waitSequence", 1}}};
}

// Gives each test a new temporary directory with an environment that points the program into it.
// Events go to base/events, and state and lock files to base/bridge-state beside it.
class HookProcess : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Must stay below dir: members are initialised in the order of declaration, and this one reads
  // dir's path.
  std::map<std::string, std::string> environment = test::bridgeEnvironment(dir.path());

  std::string events() { return dir / "base/events"; }
  std::string stateFile(const std::string& session, const std::string& tool = "codex") {
    return dir / ("base/bridge-state/" + sessionKey(tool, session) + ".json");
  }
  std::string lockFile(const std::string& session, const std::string& tool = "codex") {
    return dir / ("base/bridge-state/" + sessionKey(tool, session) + ".lock");
  }

  ProcessResult run(const std::vector<std::string>& arguments, const std::optional<std::string>& input,
                    std::optional<mode_t> mask = std::nullopt) {
    test::ProcessSetup setup;
    setup.argv = {test::bridgeBinary()};
    setup.argv.insert(setup.argv.end(), arguments.begin(), arguments.end());
    setup.environment = environment;
    setup.input = input;
    setup.umask = mask;
    // A relative path that the program wrongly used would end up inside dir, where the tests look
    // for leftovers.
    setup.workingDirectory = dir.path();
    return runProcess(setup);
  }
  ProcessResult hook(const std::string& payload, const std::string& tool = "codex") {
    return run({"hook", tool}, payload);
  }

  std::map<std::string, std::string> eventFiles() {
    std::map<std::string, std::string> files;
    for (const std::string& name : test::listTree(events())) files[name] = test::readFile(events() + "/" + name);
    return files;
  }

  void playSteps(const std::vector<Step>& steps);
};

// Success is silent. A quiet end looks the same from outside, so a test that needs the record has
// to look at the files.
void expectRecorded(const ProcessResult& result) {
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// A refusal keeps status 0 and empty standard output, and shows only in the notice on standard
// error.
void expectNotice(const ProcessResult& result) {
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kHookNotice);
}

TEST_F(HookProcess, DispatchOfCommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::string& prepareNotice = test::kPrepareNotice;
  // A command line of the wrong form gets the usage text and 64, and names are case-sensitive. A
  // well-formed hook call for an unknown tool gets the notice and 0, while a prepare call without
  // its options gets its own notice and 64.
  const Case cases[] = {
      {{}, 64, kUsage},
      {{"hook"}, 64, kUsage},
      {{"prepare"}, 64, kUsage},
      {{"hook", "codex", "extra"}, 64, kUsage},
      {{"Hook", "codex"}, 64, kUsage},
      {{"PREPARE", "codex"}, 64, kUsage},
      {{"--help", "x"}, 64, kUsage},
      {{"hook", "Codex"}, 0, kHookNotice},
      {{"hook", "gemini"}, 0, kHookNotice},
      {{"prepare", "codex"}, 64, prepareNotice},
  };
  // The payload is valid, so the command line alone decides the outcome.
  const std::string payload = R"({"session_id":"s","hook_event_name":"SessionStart"})";
  for (const Case& c : cases) {
    const ProcessResult result = run(c.arguments, payload);
    EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(test::exists(dir / "base")) << "no command line above may write anything";
}

TEST_F(HookProcess, BadInputGivesTheNoticeAndWritesNothing) {
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not JSON", "session_id=s"},
      {"truncated", R"({"session_id":"s","hook_event_name":"Stop")"},
      {"array", R"([{"session_id":"s","hook_event_name":"Stop"}])"},
      {"over the limit", R"({"session_id":"s","hook_event_name":"Stop","x":")" + std::string(1048576, 'x') + "\"}"},
      {"session ID missing", R"({"hook_event_name":"Stop"})"},
      {"session ID a number", R"({"session_id":5,"hook_event_name":"Stop"})"},
      {"session ID empty", R"({"session_id":"","hook_event_name":"Stop"})"},
      {"session ID too long", R"({"session_id":")" + std::string(161, 's') + R"(","hook_event_name":"Stop"})"},
      {"session ID with a tab", R"({"session_id":"a\tb","hook_event_name":"Stop"})"},
      {"event name too long", R"({"session_id":"s","hook_event_name":")" + std::string(81, 'n') + "\"}"},
      {"event name missing", R"({"session_id":"s"})"},
      {"invalid UTF-8", "{\"session_id\":\"s\xff\",\"hook_event_name\":\"Stop\"}"},
      {"lone surrogate", R"({"session_id":"\ud800","hook_event_name":"Stop"})"},
  };
  for (const Case& c : cases) {
    expectNotice(hook(c.input));
    EXPECT_FALSE(test::exists(dir / "base")) << c.name;
  }
}

TEST_F(HookProcess, HostilePayloadShapes) {
  // 200,000 nested arrays could exhaust the stack of a parser that recurses once per level.
  // Properly closed they are accepted, as the content of x does not matter to the hook; the same
  // depth left open is invalid JSON.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  expectRecorded(hook(R"({"session_id":"deep","hook_event_name":"SessionStart","x":)" + deep + "}"));
  expectNotice(hook(R"({"session_id":"deep","hook_event_name":"SessionStart","x":)" + std::string(200000, '[') + "}"));
  // Duplicate keys: the last one wins.
  expectRecorded(
      hook(R"({"session_id":"first","hook_event_name":"Stop","session_id":"dup","hook_event_name":"SessionStart"})"));
  // The record must come from dup. That first has no state file shows that the earlier of the two
  // values was not used for the state either.
  const auto files = eventFiles();
  bool sawDuplicateWinner = false;
  for (const auto& [name, content] : files) sawDuplicateWinner |= json::parse(content)["sessionID"] == "dup";
  EXPECT_TRUE(sawDuplicateWinner);
  EXPECT_FALSE(test::exists(stateFile("first")));
  // Standard input that cannot be read (a directory) is a refusal.
  test::ProcessSetup setup;
  // The shell opens / for reading, which succeeds, but reading from a directory fails. $0 is the
  // argument after the script, here the program's path.
  setup.argv = {"/bin/sh", "-c", "exec \"$0\" hook codex < /", test::bridgeBinary()};
  setup.environment = environment;
  expectNotice(runProcess(setup));
}

TEST_F(HookProcess, PayloadAtTheLimitIsRecorded) {
  const std::string head = R"({"session_id":"s","hook_event_name":"SessionStart","pad":")";
  // The 2 is for the closing quote and brace, so the payload comes to exactly 1,048,576 bytes.
  const std::string payload = head + std::string(1048576 - head.size() - 2, 'p') + "\"}";
  ASSERT_EQ(payload.size(), 1048576u);
  expectRecorded(hook(payload));
  EXPECT_EQ(eventFiles().size(), 1u);
  // A trailing space is still valid JSON, so the one byte over the limit is the sole cause of this
  // refusal.
  expectNotice(hook(payload + " "));
}

TEST_F(HookProcess, SampleRecordFromARealRun) {
  environment["TOLVANE_PROJECT_KEY"] = "/Users/dev/src/demo";
  environment["TOLVANE_TASK_ID"] = "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16";
  const std::string session = "5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05";
  test::makeDirectories(dir / "base/bridge-state");
  test::writeFile(stateFile(session), R"({"lastEvent":"needsInput","roundID":"turn-3","waitSequence":2})");
  // A second request of the same wait keeps waitSequence at 2.
  expectRecorded(hook(R"({"session_id":")" + session +
                      R"(","hook_event_name":"PermissionRequest","turn_id":"turn-3","tool_use_id":"call_01"})"));
  const auto files = eventFiles();
  ASSERT_EQ(files.size(), 1u);
  // The name is fixed although the timestamp changes with each run, so it cannot depend on the
  // time.
  EXPECT_EQ(files.begin()->first, "a8a5fe74-ee98-ca53-6c9c-44acbc9d15e3.json");
  std::string content = files.begin()->second;
  // The timestamp has a fixed width of 24 characters, so the length can be checked before it is
  // replaced.
  ASSERT_EQ(content.size(), 379u);
  // 13 is the length of the searched text, from its first quote to the one that opens the value,
  // so stamp is the first character of the time.
  const std::size_t stamp = content.find(R"("timestamp":")") + 13;
  content.replace(stamp, 24, "2025-03-14T09:26:53.589Z");
  EXPECT_EQ(content, test::kSampleRecord);
}

// Plays the steps as one Codex session, each checked after its run: the one
// event file it wrote or replaced, and the state it stored (a quiet end
// changes neither).
void HookProcess::playSteps(const std::vector<Step>& steps) {
  std::string previousState;
  int index = 0;
  for (const Step& step : steps) {
    ++index;
    // Comparing content before and after the run finds the file it touched without knowing its
    // name. A file rewritten with the same bytes would not count.
    const auto before = eventFiles();
    expectRecorded(hook(step.payload.dump()));
    const auto after = eventFiles();
    std::vector<std::string> changed;
    for (const auto& [name, content] : after) {
      const auto old = before.find(name);
      if (old == before.end() || old->second != content) changed.push_back(content);
    }
    const std::string state = test::readFile(stateFile("sess-1"));
    if (!step.record) {
      EXPECT_TRUE(changed.empty()) << "step " << index;
      // The raw text is compared, so even lastTimestamp has to stay as the last recorded step left
      // it.
      EXPECT_EQ(state, previousState) << "step " << index;
      continue;
    }
    ASSERT_EQ(changed.size(), 1u) << "step " << index;
    const json record = json::parse(changed[0]);
    EXPECT_EQ(record["event"], step.record->first) << "step " << index;
    EXPECT_EQ(record["roundID"], step.record->second) << "step " << index;
    json stored = json::parse(state);
    // State and record carry the same time, also when the record belongs to an older turn.
    EXPECT_EQ(stored["lastTimestamp"], record["timestamp"]) << "step " << index;
    stored.erase("lastTimestamp");
    EXPECT_EQ(stored, step.state) << "step " << index;
    previousState = state;
  }
}

// The example session of the state rules, step by step.
TEST_F(HookProcess, ExampleSession) {
  const json unchanged = nullptr;
  // Nine runs give eight records, as the second PostToolUse finds the wait already over and ends
  // quietly, and seven files. SessionStart has no turn and is filed under 'session'; SessionEnd
  // has none either and takes T2 from the state. The late Stop of T1 is recorded for T1 but leaves
  // T2 as the session's turn.
  playSteps({
      {payloadOf("SessionStart"), {{"idle", "session"}}, {{"lastEvent", "idle"}, {"waitSequence", 0}}},
      prompt("T1", 0),
      firstWait("T1"),
      {payloadOf("PostToolUse", {{"turn_id", "T1"}, {"tool_name", "A"}}),
       {{"started", "T1"}},
       turnState("T1", "started", 1)},
      {payloadOf("PostToolUse", {{"turn_id", "T1"}, {"tool_name", "A"}}), std::nullopt, unchanged},
      result("T1", 1),
      prompt("T2", 1),
      {payloadOf("Stop", {{"turn_id", "T1"}}), {{"resultReady", "T1"}}, turnState("T2", "started", 1)},
      {payloadOf("SessionEnd"),
       {{"disconnected", "T2"}},
       {{"roundID", "T2"}, {"lastEvent", "disconnected"}, {"waitSequence", 1}}},
  });
  // The late Stop of T1 replaced the first Stop's file (same facts, same name).
  EXPECT_EQ(eventFiles().size(), 7u);
}

// Codex's model requests as the agent sends them: a failure after a tool
// call, retried, failing again, retried to success; a failure that ends the
// next turn; a late failure of an older turn; and an interrupt.
TEST_F(HookProcess, CodexModelRequestsFailAndRetryTheirTurn) {
  const auto request = [](const char* name, const char* turn, int attempt, const char* status = nullptr) {
    json extra = {{"turn_id", turn}, {"kind", "sampling"}, {"request_id", "r-1"}, {"attempt_number", attempt}};
    if (status != nullptr) {
      extra["status"] = status;
      // The error field is present whenever a status is, but null unless the request failed.
      extra["error"] = std::string(status) == "failed" ? json("stream disconnected before completion") : json();
    }
    return payloadOf(name, extra);
  };
  const json unchanged = nullptr;
  const json started = turnState("T1", "started", 1);
  const json failed = turnState("T1", "failed", 1);
  // In these steps a PreModelRequest is recorded only when the state says its turn failed: attempt
  // 1 ends quietly because T1 is started, while attempt 2 follows a failure and turns the state
  // back to started. The second failure and attempt 3 repeat that, and the completed request after
  // it changes nothing. A cancelled request is quiet too; the interrupt is what ends T3.
  playSteps({
      prompt("T1", 0),
      {request("PreModelRequest", "T1", 1), std::nullopt, unchanged},
      {request("PostModelRequest", "T1", 1, "completed"), std::nullopt, unchanged},
      firstWait("T1"),
      {payloadOf("PostToolUse", {{"turn_id", "T1"}, {"tool_name", "A"}}), {{"started", "T1"}}, started},
      {request("PreModelRequest", "T1", 1), std::nullopt, unchanged},
      {request("PostModelRequest", "T1", 1, "failed"), {{"failed", "T1"}}, failed},
      {request("PreModelRequest", "T1", 2), {{"started", "T1"}}, started},
      {request("PostModelRequest", "T1", 2, "failed"), {{"failed", "T1"}}, failed},
      {request("PreModelRequest", "T1", 3), {{"started", "T1"}}, started},
      {request("PostModelRequest", "T1", 3, "completed"), std::nullopt, unchanged},
      // The resume gate still holds: the wait ended with the first PostToolUse.
      {payloadOf("PostToolUse", {{"turn_id", "T1"}, {"tool_name", "A"}}), std::nullopt, unchanged},
      result("T1", 1),
      prompt("T2", 1),
      {request("PostModelRequest", "T2", 1, "failed"), {{"failed", "T2"}}, turnState("T2", "failed", 1)},
      // An older turn's failure is its own, and leaves the state as it was.
      {request("PostModelRequest", "T1", 4, "failed"), {{"failed", "T1"}}, turnState("T2", "failed", 1)},
      // Nor does its late retry start it again while T2 is the session's turn.
      {request("PreModelRequest", "T1", 5), std::nullopt, unchanged},
      prompt("T3", 1),
      {request("PostModelRequest", "T3", 1, "cancelled"), std::nullopt, unchanged},
      {payloadOf("Interrupt", {{"turn_id", "T3"}}), {{"unknown", "T3"}}, turnState("T3", "unknown", 1)},
  });
  // Each turn's failures share one file, and so do its retries: the last
  // run's record is in it, at its time.
  std::map<std::pair<std::string, std::string>, int> files;
  for (const auto& [name, content] : eventFiles()) {
    const json record = json::parse(content);
    ++files[{record["roundID"], record["event"]}];
  }
  // T1 has three started files: the prompt, the PostToolUse that ended the wait, and one shared by
  // attempts 2 and 3. Its failures from attempts 1, 2 and 4 share one.
  EXPECT_EQ(files, (std::map<std::pair<std::string, std::string>, int>{{{"T1", "started"}, 3},
                                                                       {{"T1", "needsInput"}, 1},
                                                                       {{"T1", "failed"}, 1},
                                                                       {{"T1", "resultReady"}, 1},
                                                                       {{"T2", "started"}, 1},
                                                                       {{"T2", "failed"}, 1},
                                                                       {{"T3", "started"}, 1},
                                                                       {{"T3", "unknown"}, 1}}));
}

TEST(HookProcessRefusals, UnsafeDirectoriesAndLockRefuseToRecord) {
  struct Case {
    const char* name;
    std::function<void(const std::string& root, std::map<std::string, std::string>& env)> arrange;
    bool needsRoot = false;
  };
  // Has to match the session ID in the payload below, otherwise the planted link would not be the
  // lock the run opens.
  const std::string lockName = sessionKey("codex", "s") + ".lock";
  const Case cases[] = {
      {"relative override", [](const std::string&, auto& env) { env["TOLVANE_EVENT_DIR"] = "base/events"; }},
      {"empty override", [](const std::string&, auto& env) { env["TOLVANE_EVENT_DIR"] = ""; }},
      {"events directory is a symbolic link",
       [](const std::string& root, auto&) {
         // The target belongs to the running user and could be written, so the refusal comes from
         // the link itself.
         test::makeDirectories(root + "/real");
         test::makeDirectories(root + "/base");
         ::symlink((root + "/real").c_str(), (root + "/base/events").c_str());
       }},
      {"events directory of another user",
       [](const std::string& root, auto&) {
         test::makeDirectories(root + "/base/events", 0755);
         test::giveToOtherUser(root + "/base/events");
       },
       true},
      {"state directory is a file",
       [](const std::string& root, auto&) {
         test::makeDirectories(root + "/base");
         test::writeFile(root + "/base/bridge-state", "");
       }},
      {"lock file is a symbolic link",
       [&lockName](const std::string& root, auto&) {
         // Opening the lock through the link would succeed, as the target exists; the run has to
         // notice the link.
         test::makeDirectories(root + "/base/bridge-state");
         test::writeFile(root + "/target", "");
         ::symlink((root + "/target").c_str(), (root + "/base/bridge-state/" + lockName).c_str());
       }},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && test::skipRowWithoutRoot(c.name)) continue;
    test::TempDir dir;
    auto env = test::bridgeEnvironment(dir.path());
    c.arrange(dir.path(), env);
    auto before = test::listTree(dir.path());
    test::ProcessSetup setup;
    setup.argv = {test::bridgeBinary(), "hook", "codex"};
    setup.environment = env;
    setup.input = R"({"session_id":"s","hook_event_name":"SessionStart"})";
    // For the relative override the current directory matters: base/events would land inside dir,
    // where the checks below would see a record.
    setup.workingDirectory = dir.path();
    const ProcessResult result = runProcess(setup);
    expectNotice(result);
    // Only the two directories may have been made before the refusal.
    auto after = test::listTree(dir.path());
    std::erase(after, "base/events");
    std::erase(after, "base/bridge-state");
    std::erase(after, "base");
    std::erase(before, "base/events");
    std::erase(before, "base/bridge-state");
    std::erase(before, "base");
    EXPECT_EQ(after, before) << c.name;
    if (test::exists(dir / "base/events")) {
      EXPECT_EQ(test::listTree(dir / "base/events").size(), 0u) << c.name;
    }
  }
}

// Another user who could write in the state directory before it was made
// private planted the session's lock file and holds its lock (opened while
// they still could, kept open since). A run waited on it until its agent
// gave up; now it ends at once, with the reason, and changes nothing.
TEST(HookProcessRefusals, ALockAnotherUserPlantedAndHoldsIsNeverWaitedOn) {
  TOLVANE_REQUIRE_ROOT("plant a lock file as another user");
  const std::string lockName = sessionKey("codex", "s") + ".lock";
  struct Case {
    const char* name;
    mode_t stateMode;  // of the state directory when the run comes
    std::string reason;
  };
  const Case cases[] = {
      {"still writable by others", 0777,
       "state directory '<root>/base/bridge-state' is writable by its group and others (mode 0777) and not sticky, "
       "so others may have left files in it: remove what is not yours, then chmod go-w '<root>/base/bridge-state' "
       "(the events directory comes from TOLVANE_EVENT_DIR)"},
      {"made private since", 0700,
       "lock file '<root>/base/bridge-state/" + lockName + "' is owned by uid " + test::otherUserShown() +
           ", not by you, who left it there while they could write in the directory: remove it: rm -f "
           "'<root>/base/bridge-state/" +
           lockName + "'"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string state = dir / "base/bridge-state";
    test::makeDirectories(dir / "base/events", 0700);
    test::makeDirectories(state, 0777);
    // The attacker must reach the state directory, as on a real machine.
    for (const std::string& above : {dir.path(), dir / "base"}) ASSERT_EQ(::chmod(above.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(state.c_str(), 0777), 0);
    const std::string lockPath = state + "/" + lockName;
    test::LockHeldByOtherUser attacker(
        [](const void* path) {
          return ::open(static_cast<const std::string*>(path)->c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        },
        &lockPath);
    ASSERT_TRUE(attacker.holding()) << c.name << ": the attacker holds no lock";
    ASSERT_EQ(::chmod(state.c_str(), c.stateMode), 0);

    auto environment = test::bridgeEnvironment(dir.path());
    environment["TOLVANE_EXPLAIN"] = "1";
    const auto before = test::listTree(dir.path());
    const ProcessResult result = runProcess(test::programRun(test::bridgeBinary(), {"hook", "codex"}, environment,
                                                             R"({"session_id":"s","hook_event_name":"SessionStart"})"));
    EXPECT_EQ(attacker.release(), 0) << c.name;
    std::string reason = c.reason;
    for (std::size_t at; (at = reason.find("<root>")) != std::string::npos;) reason.replace(at, 6, dir.path());
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.err, test::kHookNotice + "reason: " + reason + "\n") << c.name;
    EXPECT_EQ(test::listTree(dir.path()), before) << c.name << ": nothing was made";
    EXPECT_EQ(test::modeOf(state), c.stateMode) << c.name << ": left for its owner to look into";
  }
}

// Another user holds the lock of a file the run would take for the
// session's lock file: a second name they gave a file of the victim's
// while the state directory was open to them (Linux lets them link only a
// file they may read and write; macOS any file), or the session's own lock
// file with bits that let them open it. The run ends at once with the
// reason, without waiting on their lock; the fix it names, pasted into a
// shell, lets the next run record while they still hold it.
TEST(HookProcessRefusals, ALockFileAnotherUserCanOpenIsRefusedAndItsFixWorks) {
  TOLVANE_REQUIRE_ROOT("hold a lock as another user");
  const std::string lockName = sessionKey("codex", "s") + ".lock";
  struct Case {
    const char* name;
    bool linked;             // the attacker links base/notes as the lock file; else the lock file is 0644
    mode_t stateModeBefore;  // of the state directory while the attacker prepares
    std::string reason;
  };
  const Case cases[] = {
      {"a second name of the victim's file", true, 0777,
       "lock file '<lock>' has another name (a hard link), which may be another user's way to it: remove this name "
       "(rm '<lock>'); the next run makes a new one"},
      {"a lock file others may open", false, 0755,
       "lock file '<lock>' has permission bits for its group or others (mode 0644), so another user may have opened "
       "it and may hold its lock: remove it (rm '<lock>'); the next run makes a private one"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string state = dir / "base/bridge-state";
    const std::string lock = state + "/" + lockName;
    const std::string notes = dir / "base/notes";
    test::makeDirectories(dir / "base/events", 0700);
    test::makeDirectories(state, 0700);
    for (const std::string& above : {dir.path(), dir / "base"}) ASSERT_EQ(::chmod(above.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(state.c_str(), c.stateModeBefore), 0);
    test::writeFile(c.linked ? notes : lock, "", c.linked ? 0666 : 0644);
    struct Plant {
      const std::string* file;
      const std::string* link;
    };
    const std::string& planted = c.linked ? notes : lock;
    const Plant plant{&planted, c.linked ? &lock : nullptr};
    // Their lock on the file they may open; with a second name given it
    // afterwards, where the run looks for the session's lock file.
    test::LockHeldByOtherUser attacker(
        [](const void* arguments) {
          const Plant& p = *static_cast<const Plant*>(arguments);
          const int fd = ::open(p.file->c_str(), O_RDONLY);
          if (fd >= 0 && p.link != nullptr && ::link(p.file->c_str(), p.link->c_str()) != 0) return -1;
          return fd;
        },
        &plant);
    ASSERT_TRUE(attacker.holding()) << c.name << ": the attacker holds no lock";
    ASSERT_EQ(::chmod(state.c_str(), 0700), 0) << "the fix the state directory's own refusal names";

    auto environment = test::bridgeEnvironment(dir.path());
    environment["TOLVANE_EXPLAIN"] = "1";
    const std::string payload = R"({"session_id":"s","hook_event_name":"SessionStart"})";
    const auto before = test::listTree(dir.path());
    const ProcessResult refused =
        runProcess(test::programRun(test::bridgeBinary(), {"hook", "codex"}, environment, payload));
    std::string reason = c.reason;
    for (std::size_t at; (at = reason.find("<lock>")) != std::string::npos;) reason.replace(at, 6, lock);
    EXPECT_EQ(refused.status, 0) << c.name;
    EXPECT_EQ(refused.err, test::kHookNotice + "reason: " + reason + "\n") << c.name;
    EXPECT_EQ(test::listTree(dir.path()), before) << c.name << ": nothing was made";

    // The fix as printed, pasted into a shell, while the attacker still
    // holds their lock.
    const std::size_t from = reason.find("(rm ") + 1;
    const std::string fix = reason.substr(from, reason.find(')', from) - from);
    const ProcessResult fixed = runProcess(test::programRun("/bin/sh", {"-c", fix}, {}, ""));
    EXPECT_EQ(fixed.status, 0) << c.name << ": " << fix << ": " << fixed.err;
    const ProcessResult next =
        runProcess(test::programRun(test::bridgeBinary(), {"hook", "codex"}, environment, payload));
    EXPECT_EQ(next.status, 0) << c.name;
    EXPECT_EQ(next.err, "") << c.name;
    EXPECT_EQ(test::listTree(dir / "base/events").size(), 1u) << c.name << ": the next run records";
    if (c.linked) {
      EXPECT_TRUE(test::exists(notes)) << c.name << ": the victim's file keeps its own name";
    }

    EXPECT_EQ(attacker.release(), 0) << c.name;
  }
}

// Root's bind mount of the events directory over the state directory (or
// the launchers directory) makes one directory of two: the state and lock
// files would lie among the records, the launchers among them too. Each
// command refuses it with the reason, before it writes anything.
TEST(HookProcessRefusals, OneDirectoryMountedAtTheNameOfAnotherIsRefused) {
#ifndef __linux__
  GTEST_SKIP() << "binds a directory with Linux's mount(MS_BIND)";
#else
  TOLVANE_REQUIRE_ROOT("bind-mount a directory");
  struct Case {
    const char* name;
    const char* over;  // the events directory is bound over this one
    const char* role;
    std::vector<std::string> arguments;
    int status;
    const std::string* notice;
  };
  const Case cases[] = {
      {"hook, the state directory", "bridge-state", "state directory", {"hook", "codex"}, 0, &test::kHookNotice},
      {"prepare, the launchers directory",
       "launchers",
       "launchers directory",
       {"prepare", "codex", "--project", "<root>", "--tool-path", "/usr/bin/true"},
       64,
       &test::kPrepareNotice},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string events = dir / "base/events";
    const std::string over = dir / ("base/" + std::string(c.over));
    test::makeDirectories(events, 0700);
    test::makeDirectories(over, 0700);
    test::writeFile(events + "/record.json", "{}");
    if (::mount(events.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      GTEST_SKIP() << "mounting is not allowed here: " << std::strerror(errno);
    }
    auto environment = test::bridgeEnvironment(dir.path());
    environment["TOLVANE_EXPLAIN"] = "1";
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      if (argument == "<root>") argument = dir.path();
    }
    const auto before = test::listTree(events);
    const ProcessResult result = runProcess(test::programRun(test::bridgeBinary(), arguments, environment,
                                                             R"({"session_id":"s","hook_event_name":"SessionStart"})"));
    const auto after = test::listTree(events);
    EXPECT_EQ(::umount(over.c_str()), 0) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, *c.notice + "reason: " + c.role + " '" + over + "' is the same directory as '" + events +
                              "', under another name (one is mounted at the other's name): each must be a directory "
                              "of its own: whoever made that mount (root) undoes it with umount (the events "
                              "directory comes from TOLVANE_EVENT_DIR)\n")
        << c.name;
    EXPECT_EQ(after, before) << c.name << ": nothing was written";
  }
#endif
}

TEST_F(HookProcess, DamagedStateReadsAsANewSession) {
  const std::string payload = R"({"session_id":"s","hook_event_name":"PermissionRequest","turn_id":"T"})";
  const std::string valid = R"({"lastEvent":"needsInput","roundID":"T","waitSequence":7})";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> arrange;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"oversized", [&](const std::string& path) { test::writeFile(path, valid + std::string(4097, ' ')); }},
      {"damaged", [&](const std::string& path) { test::writeFile(path, "{\"waitSequence\":"); }},
      {"foreign",
       [&](const std::string& path) {
         test::writeFile(path, valid);
         test::giveToOtherUser(path);
       },
       true},
      {"symbolic link",
       [&](const std::string& path) {
         test::writeFile(dir / "elsewhere.json", valid);
         ::symlink((dir / "elsewhere.json").c_str(), path.c_str());
       }},
      {"a second name",
       [&](const std::string& path) {
         test::writeFile(path, valid);
         ::link(path.c_str(), (dir / "second-name.json").c_str());
       }},
      {"readable by others", [&](const std::string& path) { test::writeFile(path, valid, 0644); }},
      {"a forged round",
       [&](const std::string& path) {
         test::writeFile(path, R"({"lastEvent":"needsInput","roundID":"T\n\u001b[31mFAKE\u202e","waitSequence":7})");
       }},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && test::skipRowWithoutRoot(c.name)) continue;
    ::unlink(stateFile("s").c_str());
    test::makeDirectories(dir / "base/bridge-state");
    c.arrange(stateFile("s"));
    expectRecorded(hook(payload));
    const json state = json::parse(test::readFile(stateFile("s")));
    // From the empty pointer a new wait begins: 1, not 8, and not a continuation of 7.
    EXPECT_EQ(state["waitSequence"], 1) << c.name;
    struct stat status {};
    ::lstat(stateFile("s").c_str(), &status);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << c.name;
    EXPECT_EQ(status.st_uid, ::getuid()) << c.name;
  }
  EXPECT_EQ(test::readFile(dir / "elsewhere.json"), valid) << "a link's target is never written";
}

// A round read back from the state reaches the event record of a run
// whose payload names no turn: one the payload could not have given (a
// forged second line with a terminal escape and a direction override)
// makes the state damaged instead, and the record's round is the empty
// state's.
TEST_F(HookProcess, AForgedTextInTheStateNeverReachesARecord) {
  test::makeDirectories(dir / "base/bridge-state");
  const std::string forged = "T1\n\x1b[31mFAKE\u202e";
  test::writeFile(stateFile("s"), json{{"roundID", forged}, {"lastEvent", "started"}, {"waitSequence", 2}}.dump());
  expectRecorded(hook(R"({"session_id":"s","hook_event_name":"Stop"})"));
  const auto files = eventFiles();
  ASSERT_EQ(files.size(), 1u);
  const json record = json::parse(files.begin()->second);
  EXPECT_EQ(record["roundID"], "unknown");
  EXPECT_EQ(files.begin()->second.find("FAKE"), std::string::npos) << files.begin()->second;
  EXPECT_EQ(test::readFile(stateFile("s")).find("FAKE"), std::string::npos) << "the damaged state is replaced";
}

// Without HOME, and without TOLVANE_EVENT_DIR, there is no events
// directory to write to: the run refuses, whatever the user database says.
TEST(HookProcessHome, NoHomeAndNoOverrideRecordsNothing) {
  test::TempDir dir;
  // First no HOME at all, then one that is not absolute. The relative one would resolve inside
  // dir, the working directory, so a write there would show in the listing.
  for (const std::map<std::string, std::string>& environment :
       {std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}},
        std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"HOME", "relative/home"}}}) {
    test::ProcessSetup setup;
    setup.argv = {test::bridgeBinary(), "hook", "codex"};
    setup.environment = environment;
    setup.workingDirectory = dir.path();
    setup.input = R"({"session_id":"s","hook_event_name":"SessionStart"})";
    const ProcessResult result = runProcess(setup);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kHookNotice);
    EXPECT_EQ(test::listTree(dir.path()), std::vector<std::string>{});
  }
}

TEST_F(HookProcess, ConcurrentRunsOfOneSessionAreSerialised) {
  expectRecorded(hook(R"({"session_id":"s","hook_event_name":"UserPromptSubmit","turn_id":"T"})"));
  test::writeFile(dir / "payload", R"({"session_id":"s","hook_event_name":"PermissionRequest","turn_id":"T"})");
  test::ProcessSetup setup;
  // Twenty runs start in the background and read the same file. wait without arguments returns 0
  // whatever they did, so it is the shared standard error, being empty, that shows none was
  // refused.
  setup.argv = {"/bin/sh", "-c", "for i in $(seq 20); do \"$0\" hook codex < payload & done; wait",
                test::bridgeBinary()};
  setup.environment = environment;
  setup.workingDirectory = dir.path();
  const ProcessResult result = runProcess(setup);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const json state = json::parse(test::readFile(stateFile("s")));
  EXPECT_EQ(state["waitSequence"], 1) << "twenty requests of one wait count once";
  EXPECT_EQ(state["lastEvent"], "needsInput");
}

TEST_F(HookProcess, AHeldLockDelaysOnlyItsOwnSession) {
  expectRecorded(hook(R"({"session_id":"held","hook_event_name":"SessionStart"})"));
  // Close-on-exec: a run started below would otherwise share the lock.
  const int fd = ::open(lockFile("held").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Another session runs to the end while the lock is held...
  expectRecorded(hook(R"({"session_id":"other","hook_event_name":"SessionStart"})"));
  // ...and the held session's run waits for it, having changed nothing.
  test::writeFile(dir / "end", R"({"session_id":"held","hook_event_name":"SessionEnd"})");
  const std::string state = test::readFile(stateFile("held"));
  const std::vector<std::string> records = test::listTree(events());
  const pid_t waiting = test::spawnWithInput({test::bridgeBinary(), "hook", "codex"}, environment, dir / "end");
  // Where the system lists no lock waits (macOS), the wait itself goes
  // unseen: the run is only seen to finish once the lock is let go.
  if (test::canSeeLockWaits()) {
    EXPECT_TRUE(test::waitsForLockOf(waiting, lockFile("held")));
    EXPECT_EQ(test::readFile(stateFile("held")), state);
    EXPECT_EQ(test::listTree(events()), records);
  }
  ::close(fd);
  EXPECT_EQ(test::waitFor(waiting), 0);
  EXPECT_EQ(json::parse(test::readFile(stateFile("held")))["lastEvent"], "disconnected");
  EXPECT_EQ(test::listTree(events()).size(), records.size() + 1);
}

TEST_F(HookProcess, AVanishedReaderOfStandardErrorChangesNoStatus) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {{{"hook", "Codex"}, 0}, {{"prepare", "codex"}, 64}, {{"bogus"}, 64}};
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // nobody will read the notice
    std::vector<std::string> argv = {test::bridgeBinary()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process; an
    // ordinary exit with the expected status shows that this does not happen.
    const pid_t child = test::spawnWithInput(argv, {}, "/dev/null", ends[1]);
    ::close(ends[1]);
    EXPECT_EQ(test::waitFor(child), c.status) << ::testing::PrintToString(c.arguments);
  }
}

TEST_F(HookProcess, ClosedStandardOutputStillGivesAWholeLauncher) {
  // Started with standard output closed, prepare must not hand that number
  // to a file it writes: its files stay whole and the path goes to
  // /dev/null, so the run succeeds.
  test::makeDirectories(dir / "project");
  test::writeFile(dir / "agent", "#!/bin/sh\n", 0755);
  test::ProcessSetup setup;
  setup.argv = {test::bridgeBinary(), "prepare", "codex", "--project", dir / "project", "--tool-path", dir / "agent"};
  setup.environment = environment;
  // open returns the lowest free number, so with 1 closed the next file opened could become
  // standard output and receive the printed path.
  setup.closeDescriptors = {1};
  const ProcessResult result = runProcess(setup);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  for (const std::string& entry : test::listTree(dir / "base/launchers")) {
    if (entry.ends_with("hooks.json")) {
      // A path printed into this file would make it invalid JSON, and parse would throw.
      EXPECT_TRUE(json::parse(test::readFile(dir / ("base/launchers/" + entry))).is_object());
    }
    if (entry.ends_with(".command")) {
      EXPECT_TRUE(test::readFile(dir / ("base/launchers/" + entry)).starts_with("#!/bin/zsh\n"));
    }
  }
}

}  // namespace
}  // namespace tolvane
