// Each directory and file the program uses, replaced by something it must
// not trust, and every umask: each row gets the outcome the rules define
// and nothing is created outside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "hook/session_state.h"
#include "records/records.h"
#include "support/notices.h"
#include "support/privileges.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::kHookNotice;
using test::kPrepareNotice;
const std::string kPayload = R"({"session_id":"s","hook_event_name":"PermissionRequest","turn_id":"T"})";

enum class Replacement { symlink, regularFile, foreignDirectory, openDirectory };

const char* describe(Replacement how) {
  switch (how) {
    case Replacement::symlink:
      return "a symbolic link";
    case Replacement::regularFile:
      return "a regular file";
    case Replacement::foreignDirectory:
      return "a directory of another user";
    case Replacement::openDirectory:
      return "a 0755 directory";
  }
  return "?";
}

void replace(const std::string& root, const std::string& path, Replacement how) {
  const std::string full = root + "/" + path;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  ::chmod(std::filesystem::path(full).parent_path().c_str(), 0700);
  switch (how) {
    case Replacement::symlink:
      test::makeDirectories(root + "/outside");
      ::symlink((root + "/outside").c_str(), full.c_str());
      break;
    case Replacement::regularFile:
      test::writeFile(full, "not what it should be");
      break;
    case Replacement::foreignDirectory:
      test::makeDirectories(full, 0755);
      test::giveToOtherUser(full);
      break;
    case Replacement::openDirectory:
      test::makeDirectories(full, 0755);
      break;
  }
}

test::ProcessResult run(const std::string& root, const std::vector<std::string>& arguments, const std::string& input,
                        mode_t mask = 022, std::optional<uid_t> uid = std::nullopt,
                        const std::string& program = test::bridgeBinary()) {
  test::ProcessSetup setup;
  setup.argv = {program};
  setup.argv.insert(setup.argv.end(), arguments.begin(), arguments.end());
  setup.environment = test::bridgeEnvironment(root);
  setup.input = input;
  setup.umask = mask;
  setup.uid = uid;
  setup.workingDirectory = root;
  return runProcess(setup);
}

std::vector<std::string> prepareArguments(const std::string& root) {
  return {"prepare", "codex", "--project", root + "/project", "--tool-path", "/usr/bin/true"};
}

int eventFileCount(const std::string& root) {
  if (!std::filesystem::is_directory(root + "/base/events")) return 0;
  int count = 0;
  for (const std::string& name : test::listTree(root + "/base/events")) count += name.ends_with(".json");
  return count;
}

TEST(HostileFileSystem, ReplacedDirectoriesAndFiles) {
  const std::string lock = "base/bridge-state/" + sessionKey("codex", "s") + ".lock";
  const std::string state = "base/bridge-state/" + sessionKey("codex", "s") + ".json";
  struct Row {
    const char* target;
    std::string path;  // relative to the root
    Replacement how;
    bool hookRefuses;
    bool prepareRefuses;
  };
  using R = Replacement;
  const Row rows[] = {
      // Prepare checks the events directory that its hooks will record in.
      {"events directory", "base/events", R::symlink, true, true},
      {"events directory", "base/events", R::regularFile, true, true},
      {"events directory", "base/events", R::foreignDirectory, true, true},
      {"events directory", "base/events", R::openDirectory, false, false},
      {"state directory", "base/bridge-state", R::symlink, true, false},
      {"state directory", "base/bridge-state", R::regularFile, true, false},
      {"state directory", "base/bridge-state", R::foreignDirectory, true, false},
      {"state directory", "base/bridge-state", R::openDirectory, false, false},
      {"launchers directory", "base/launchers", R::symlink, false, true},
      {"launchers directory", "base/launchers", R::regularFile, false, true},
      {"launchers directory", "base/launchers", R::foreignDirectory, false, true},
      {"launchers directory", "base/launchers", R::openDirectory, false, false},
      // Any regular file serves as the lock file; nothing else does.
      {"lock file", lock, R::symlink, true, false},
      {"lock file", lock, R::regularFile, false, false},
      {"lock file", lock, R::foreignDirectory, true, false},
      {"lock file", lock, R::openDirectory, true, false},
      // A state file that is no file of ours reads as a new session and is
      // replaced by the new state; a directory there cannot be replaced.
      {"state file", state, R::symlink, false, false},
      {"state file", state, R::regularFile, false, false},
      {"state file", state, R::foreignDirectory, true, false},
      {"state file", state, R::openDirectory, true, false},
  };
  for (const Row& r : rows) {
    const std::string row = std::string(r.target) + " replaced by " + describe(r.how);
    if (r.how == R::foreignDirectory && test::skipRowWithoutRoot(row.c_str())) continue;
    test::TempDir dir;
    test::makeDirectories(dir / "project");
    replace(dir.path(), r.path, r.how);

    const test::ProcessResult hook = run(dir.path(), {"hook", "codex"}, kPayload);
    const test::ProcessResult prepare = run(dir.path(), prepareArguments(dir.path()), "");
    EXPECT_EQ(hook.status, 0) << row;
    EXPECT_EQ(hook.out, "") << row;
    EXPECT_EQ(hook.err, r.hookRefuses ? kHookNotice : "") << row;
    EXPECT_EQ(eventFileCount(dir.path()), r.hookRefuses ? 0 : 1) << row;
    EXPECT_EQ(prepare.status, r.prepareRefuses ? 64 : 0) << row;
    EXPECT_EQ(prepare.err, r.prepareRefuses ? kPrepareNotice : "") << row;
    EXPECT_EQ(prepare.out.empty(), r.prepareRefuses) << row;

    // Accepted directories are made private; nothing lands outside.
    if (r.how == R::openDirectory && !r.hookRefuses && !r.prepareRefuses) {
      EXPECT_EQ(test::modeOf(dir / r.path), 0700u) << row;
    }
    if (r.how == R::symlink) {
      EXPECT_EQ(test::listTree(dir / "outside"), std::vector<std::string>{}) << row;
    }
    if (r.path == state && !r.hookRefuses) {
      // The new state replaced the link or file with a record of ours.
      EXPECT_TRUE(decodeSessionPointer(test::readFile(dir / r.path)).ok()) << row;
      struct stat status {};
      ::lstat((dir / r.path).c_str(), &status);
      EXPECT_TRUE(S_ISREG(status.st_mode)) << row;
    }
  }
}

// Every file-creation mask, for both commands and both agents: directories
// are 0700 and lock files 0600 whatever the mask; JSON files and launchers
// keep the mask's bits, unless the mask would leave their owner unable to
// read a record or to read and run a launcher: then the run refuses before
// it writes anything.
TEST(HostileFileSystem, EveryUmask) {
  struct Row {
    mode_t mask;
    bool hookRecords;
    bool prepareSucceeds;
  };
  const Row rows[] = {
      {000, true, true},  {022, true, true},   {077, true, true},    {0177, true, false},
      {0277, true, true}, {0377, true, false}, {0477, false, false}, {0777, false, false},
  };
  for (const Row& r : rows) {
    test::TempDir dir;
    test::makeDirectories(dir / "project");
    for (const char* tool : {"codex", "claude-code"}) {
      // The same event twice: the second replaces the first's file.
      for (int i = 0; i < 2; ++i) {
        const auto hook = run(dir.path(), {"hook", tool}, kPayload, r.mask);
        EXPECT_EQ(hook.status, 0) << r.mask;
        EXPECT_EQ(hook.err, r.hookRecords ? "" : kHookNotice) << tool << " umask " << r.mask;
      }
      const std::vector<std::string> prepare = {"prepare",       tool,          "--project",
                                                dir / "project", "--tool-path", "/usr/bin/true"};
      const auto prepared = run(dir.path(), prepare, "", r.mask);
      EXPECT_EQ(prepared.status, r.prepareSucceeds ? 0 : 64) << tool << " umask " << r.mask;
      EXPECT_EQ(prepared.out.empty(), !r.prepareSucceeds) << tool << " umask " << r.mask;
    }
    EXPECT_EQ(eventFileCount(dir.path()), r.hookRecords ? 2 : 0) << "umask " << r.mask;
    if (!r.hookRecords && !r.prepareSucceeds) {
      EXPECT_FALSE(test::exists(dir / "base")) << "nothing is written, umask " << r.mask;
    }
    const unsigned json = 0600u & ~r.mask, launcher = 0700u & ~r.mask;
    for (const std::string& entry : test::listTree(dir / "base")) {
      const std::string path = dir / ("base/" + entry);
      const unsigned expected = std::filesystem::is_directory(path) ? 0700u
                                : entry.ends_with(".command")       ? launcher
                                : entry.ends_with(".lock")          ? 0600u
                                                                    : json;
      EXPECT_EQ(test::modeOf(path), expected) << entry << " umask " << r.mask;
      EXPECT_FALSE(entry.ends_with(".tmp")) << entry << ": no temporary file stays";
    }
  }
}

// Under umask 277 every later run of the session must still be able to
// lock the lock file. Root ignores permission bits, so this runs as an
// unprivileged user.
TEST(HostileFileSystem, LockFileWithoutWriteBitAsAnUnprivilegedUser) {
  TOLVANE_REQUIRE_ROOT("run the program as another user");
  test::TempDir dir;
  const uid_t nobody = test::otherUser();
  test::giveToOtherUser(dir.path());
  // The build tree may lie where that user cannot go (a 0700 home).
  const std::string program = test::copyOfTheProgram(dir.path());
  const char* payloads[] = {
      R"({"session_id":"u","hook_event_name":"UserPromptSubmit","prompt_id":"T"})",
      R"({"session_id":"u","hook_event_name":"PermissionRequest","prompt_id":"T","tool_name":"A"})",
      R"({"session_id":"u","hook_event_name":"PostToolUse","prompt_id":"T","tool_name":"A"})",
  };
  for (const char* payload : payloads) {
    const auto result = run(dir.path(), {"hook", "claude-code"}, payload, 0277, nobody, program);
    EXPECT_EQ(result.status, 0) << payload;
    EXPECT_EQ(result.err, "") << payload;
  }
  const std::string key = sessionKey("claude-code", "u");
  EXPECT_EQ(test::modeOf(dir / ("base/bridge-state/" + key + ".lock")), 0600u);
  // All three runs were recorded in order: the last one saw the wait.
  const auto state = decodeSessionPointer(test::readFile(dir / ("base/bridge-state/" + key + ".json"))).value();
  EXPECT_EQ(state.lastEvent, "started");
  EXPECT_EQ(state.waitSequence, 1);
  EXPECT_EQ(eventFileCount(dir.path()), 3);

  // And a permission failure is a refusal, not a crash: a directory the
  // user may not enter.
  test::TempDir locked;
  test::makeDirectories(locked / "base", 0700);  // root's, not nobody's
  ::chmod(locked.path().c_str(), 0755);
  const auto refused = run(locked.path(), {"hook", "codex"}, kPayload, 022, nobody, program);
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.err, kHookNotice);
}

}  // namespace
}  // namespace tolvane
