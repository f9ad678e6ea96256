/*
 * Drives runHook from payload to files in a temporary directory, with a fixed clock and a counting
 * random source so that results can be compared byte for byte. A run takes the session's lock,
 * moves the new state into place and then writes the event; faults injected at single system calls
 * show what is left behind at each stage. State and lock files lie in bridge-state, next to the
 * events directory named by TOLVANE_EVENT_DIR. Each test gets its own directory, and runs within
 * one test share the state on disk.
 */
#include "hook/run_hook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "hook/session_state.h"
#include "support/faulty_file_system.h"
#include "support/fixed_seams.h"
#include "support/sample_record.h"
#include "support/session_files.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::FaultyFileSystem;
using Call = FaultyFileSystem::Call;

// The same session as in the worked example of the emission tests; the event ID and the return
// link in the sample record depend on it.
constexpr const char* kSession = "5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05";

class RunHookTest : public ::testing::Test {
 protected:
  // Must stay above environment, whose initializer uses it: members are initialized in the order
  // they are declared.
  test::TempDir dir;
  test::FixedClock clock{test::utcInstant(2025, 3, 14, 9, 26, 53, 589)};
  test::CountingRandomSource random;
  EnvironmentSnapshot environment{{"TOLVANE_EVENT_DIR", dir / "base/events"},
                                  {"TOLVANE_PROJECT_KEY", "/Users/dev/src/demo"},
                                  {"TOLVANE_TASK_ID", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"}};

  std::string events() { return dir / "base/events"; }
  // The file name comes from tool and session together through sessionKey, so a test that uses
  // another session has to pass it here.
  std::string statePath(const std::string& tool = "codex", const std::string& session = kSession) {
    return dir / ("base/bridge-state/" + sessionKey(tool, session) + ".json");
  }

  // Hands the payload over as an open descriptor, as a hook gets its standard input. The file is
  // written and opened outside fs, so the call numbers in injected faults count only what runHook
  // does itself.
  Result<HookOutcome> run(FileSystem& fs, const std::string& payload, const std::string& tool = "codex") {
    test::writeFile(dir / "payload", payload);
    const int fd = ::open((dir / "payload").c_str(), O_RDONLY);
    HookContext context{environment, fs, clock, random, fd};
    Result<HookOutcome> outcome = runHook(tool, context);
    ::close(fd);
    return outcome;
  }
  Result<HookOutcome> run(const std::string& payload, const std::string& tool = "codex") {
    PosixFileSystem fs;
    return run(fs, payload, tool);
  }

  // The lock of the session is free (a run that left it held would block us).
  bool lockIsFree(const std::string& tool = "codex") {
    return test::lockIsFree(dir / "base/bridge-state", tool, kSession);
  }
};

// Turn, tool use ID and hook name match the emission tests' worked example; changing one of them
// would change the expected file name.
const std::string kPermission =
    std::string(R"({"session_id":")") + kSession +
    R"(","hook_event_name":"PermissionRequest","turn_id":"turn-3","tool_use_id":"call_01"})";

TEST_F(RunHookTest, WorkedExampleWritesTheSampleRecordByteForByte) {
  test::makeDirectories(dir / "base/bridge-state");
  // The stored sequence is 1 and the new wait raises it to 2. The event ID is derived with that 2,
  // so without this state the file would get another name.
  test::writeFile(statePath(), R"({"lastEvent":"started","roundID":"turn-3","waitSequence":1})");
  ASSERT_TRUE(run(kPermission).ok());
  const std::string file = events() + "/a8a5fe74-ee98-ca53-6c9c-44acbc9d15e3.json";
  EXPECT_EQ(test::readFile(file), test::kSampleRecord);
  EXPECT_EQ(test::readFile(statePath()),
            R"({"lastEvent":"needsInput","lastTimestamp":"2025-03-14T09:26:53.589Z","roundID":"turn-3",)"
            R"("waitSequence":2})");
  EXPECT_EQ(test::modeOf(file), 0600u);
  EXPECT_TRUE(lockIsFree());
}

TEST_F(RunHookTest, QuietEndsTouchNothing) {
  for (const char* payload : {R"({"session_id":"s","hook_event_name":"SubagentStop"})",
                              R"({"session_id":"s","hook_event_name":"Stop","agent_id":null})",
                              R"({"session_id":"s","hook_event_name":"PostToolUseFailure"})"}) {
    const auto outcome = run(payload);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), HookOutcome::quietEnd);
  }
  // Only the payload written by the test is there: neither events nor bridge-state was created, so
  // these runs end before any directory is made.
  EXPECT_EQ(test::listTree(dir.path()), std::vector<std::string>{"payload"});
}

TEST_F(RunHookTest, ResumeGateQuietEndLeavesStateAndReleasesLock) {
  ASSERT_TRUE(run(R"({"session_id":"s","hook_event_name":"UserPromptSubmit","turn_id":"T1"})").ok());
  const std::string state = test::readFile(statePath("codex", "s"));
  // Moves the clock about six seconds on, so a state written again would carry a different
  // lastTimestamp and the comparison below would notice.
  clock.set(test::utcInstant(2025, 3, 14, 9, 27, 0, 0));
  const auto outcome = run(R"({"session_id":"s","hook_event_name":"PostToolUse","turn_id":"T1","tool_name":"A"})");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value(), HookOutcome::quietEnd);
  EXPECT_EQ(test::readFile(statePath("codex", "s")), state);
  // The one event is from the first run; the second, a PostToolUse while the session was already
  // in the started state, added none.
  EXPECT_EQ(test::listTree(events()).size(), 1u);
}

TEST_F(RunHookTest, StateWriteFailureWritesNoEventAndKeepsOldState) {
  test::makeDirectories(dir / "base/bridge-state");
  const std::string old = R"({"lastEvent":"started","roundID":"turn-3","waitSequence":1})";
  test::writeFile(statePath(), old);
  FaultyFileSystem fs;
  // The first rename in a run moves the state file into place. Failing it shows that the event
  // waits for the state: no event file appears.
  fs.inject({Call::renameat, 1, ENOSPC});
  const auto outcome = run(fs, kPermission);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.failure().reason(), Reason::cannotRename);
  EXPECT_EQ(outcome.failure().role(), PathRole::temporaryFile);
  EXPECT_EQ(test::readFile(statePath()), old);
  EXPECT_EQ(test::listTree(events()), std::vector<std::string>{});
  // The two entries are the old state file and the session's lock file, which stays after the lock
  // is released.
  EXPECT_EQ(test::listTree(dir / "base/bridge-state").size(), 2u) << "no temporary file left";
  EXPECT_TRUE(lockIsFree());
}

TEST_F(RunHookTest, EventWriteFailureKeepsNewStateAndReleasesLock) {
  FaultyFileSystem fs;
  // The second rename belongs to the event, so the state is already in place when this one fails.
  fs.inject({Call::renameat, 2, EIO});
  ASSERT_FALSE(run(fs, kPermission).ok());
  // The state is not rolled back: it says needsInput although no event file was written.
  EXPECT_EQ(decodeSessionPointer(test::readFile(statePath())).value().lastEvent, "needsInput");
  EXPECT_EQ(test::listTree(events()), std::vector<std::string>{});
  EXPECT_TRUE(lockIsFree());
}

TEST_F(RunHookTest, LockFailures) {
  test::makeDirectories(dir / "base/bridge-state");
  const std::string lock = dir / ("base/bridge-state/" + sessionKey("codex", kSession) + ".lock");
  test::writeFile(dir / "elsewhere", "");
  // The link leads to an existing ordinary file, so following it would succeed. The refusal shows
  // that a symbolic link is not accepted as a lock file.
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), lock.c_str()), 0);
  EXPECT_EQ(run(kPermission).failure().reason(), Reason::cannotOpen);
  ::unlink(lock.c_str());

  FaultyFileSystem fs;
  fs.inject({Call::flock, 1, ENOLCK});
  EXPECT_EQ(run(fs, kPermission).failure().reason(), Reason::cannotLock);
  EXPECT_TRUE(lockIsFree());
  // Without the lock the run stops before it writes any state.
  EXPECT_FALSE(test::exists(statePath()));
}

// Tool names must match exactly: "Codex" differs in case and "claude" is only part of
// "claude-code".
TEST_F(RunHookTest, WrongToolReadsNothing) {
  FaultyFileSystem fs;
  for (const char* tool : {"Codex", "claude", ""}) {
    EXPECT_EQ(run(fs, kPermission, tool).failure().reason(), Reason::unknownTool);
  }
  // An empty call list shows that the name is checked before the payload is read and before any
  // directory is touched.
  EXPECT_TRUE(fs.calls().empty());
}

}  // namespace
}  // namespace tolvane
