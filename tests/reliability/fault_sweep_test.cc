// Fails each file-system call of a whole run in turn (call N = 1, 2, ...
// until a run completes without reaching call N), for each errno that
// matters, and checks after every trial what the failure rules promise:
// the destination is the old file or the complete new one, no temporary
// file remains, the lock is free, the exit status and notice are right,
// and nothing is written outside the run's directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "cli/dispatch.h"
#include "hook/session_state.h"
#include "support/faulty_file_system.h"
#include "support/fixed_seams.h"
#include "support/session_files.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::FaultyFileSystem;

constexpr int kErrors[] = {EIO, ENOSPC, EACCES, EINTR};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Every entry below `root` with its content ("<dir>" for a directory), the
// root's own path written as "<root>" so that runs in different places compare.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const std::string& entry : test::listTree(root)) {
    const std::string path = root + "/" + entry;
    std::string content = std::filesystem::is_symlink(path)     ? "<link>"
                          : std::filesystem::is_directory(path) ? "<dir>"
                                                                : test::readFile(path);
    for (std::size_t at; (at = content.find(root)) != std::string::npos;) content.replace(at, root.size(), "<root>");
    files[entry] = content;
  }
  return files;
}

bool hasTemporaryFile(const std::map<std::string, std::string>& files) {
  return std::any_of(files.begin(), files.end(), [](auto& entry) { return test::isTemporaryFileName(entry.first); });
}

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// Runs the front end in-process on `root` with the given file system.
Outcome runFrontEnd(const std::string& root, FileSystem& fs, const std::vector<std::string>& arguments,
                    const std::string& input) {
  // The program's own path lies inside the root, so that it is normalised
  // like every other path of the run.
  if (!test::exists(root + "/bin/tolvane-bridge")) {
    test::makeDirectories(root + "/bin", 0755);
    test::writeFile(root + "/bin/tolvane-bridge", "", 0755);
  }
  // The events directory is reached through a link of the user's, so that
  // the walk's link calls are failed too.
  if (!test::exists(root + "/via")) ::symlink("base", (root + "/via").c_str());
  test::writeFile(root + "/../input", input);
  const int in = ::open((root + "/../input").c_str(), O_RDONLY);
  const int out = ::open((root + "/../out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const int err = ::open((root + "/../err").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  test::FixedClock clock(test::utcInstant(2025, 3, 14, 9, 26, 53, 589));
  test::CountingRandomSource random;
  test::FixedProcessInfo process;
  process.directory = "/";
  process.executable = root + "/bin/tolvane-bridge";
  process.identity = test::identityOf(root + "/bin/tolvane-bridge");
  ProcessContext context{root + "/bin/tolvane-bridge",
                         arguments,
                         {{"TOLVANE_EVENT_DIR", root + "/via/events"}, {"HOME", root + "/home"}},
                         fs,
                         clock,
                         random,
                         process,
                         in,
                         out,
                         err};
  Outcome outcome;
  outcome.status = dispatch(context);
  outcome.out = drain(out);
  outcome.err = drain(err);
  ::close(in);
  ::close(out);
  ::close(err);
  return outcome;
}

bool lockIsFree(const std::string& root, const std::string& session) {
  return test::lockIsFree(root + "/base/bridge-state", "codex", session);
}

struct Figures {
  int trials = 0;
  int violations = 0;
  std::set<std::pair<int, int>> points;     // (call index, errno)
  std::set<FaultyFileSystem::Call> used;    // every kind of call the runs make
  std::set<FaultyFileSystem::Call> failed;  // every kind of call that was failed
};

// One sweep: for each errno, fail call 1, 2, ... until a run completes
// without reaching the failing call. `arrange` builds the state before the
// run; `check` inspects the outcome and returns the violations it found.
using ArgumentsFor = std::function<std::vector<std::string>(const std::string& root)>;
void sweep(const std::string& name, const ArgumentsFor& arguments, const std::string& input,
           const std::function<void(const std::string&)>& arrange,
           const std::function<int(const std::string&, const Outcome&, const FaultyFileSystem&)>& check,
           Figures& figures, bool failRemovals = false) {
  for (const int error : kErrors) {
    for (int call = 1;; ++call) {
      test::TempDir dir;
      const std::string root = dir / "root";
      test::makeDirectories(root);
      arrange(root);
      FaultyFileSystem fs;
      fs.inject({std::nullopt, call, error, false});
      if (failRemovals) fs.failRemovals();
      const Outcome outcome = runFrontEnd(root, fs, arguments(root), input);
      ++figures.trials;
      const int found = check(root, outcome, fs);
      figures.violations += found;
      EXPECT_EQ(found, 0) << name << ": call " << call << " failing with errno " << error;
      figures.used.insert(fs.calls().begin(), fs.calls().end());
      if (!fs.faultHit()) break;
      figures.points.insert({call, error});
      figures.failed.insert(*fs.failedCall());
      if (fs.removalFailed()) figures.failed.insert(FaultyFileSystem::Call::unlinkat);
    }
  }
}

// What a clean run of `inputs` (hook payloads) leaves.
std::map<std::string, std::string> cleanHookRuns(const std::vector<std::string>& inputs) {
  test::TempDir dir;
  const std::string root = dir / "root";
  test::makeDirectories(root);
  PosixFileSystem fs;
  for (const std::string& input : inputs) runFrontEnd(root, fs, {"hook", "codex"}, input);
  return snapshot(root);
}

const std::string kPrompt = R"({"session_id":"s","hook_event_name":"UserPromptSubmit","turn_id":"T"})";
const std::string kRequest =
    R"({"session_id":"s","hook_event_name":"PermissionRequest","turn_id":"T","tool_name":"A","tool_use_id":"u1"})";
const std::string kOtherTool = R"({"session_id":"s","hook_event_name":"PostToolUse","turn_id":"T","tool_name":"B"})";

TEST(FaultSweep, HookRunsAndPrepareRuns) {
  Figures figures;
  const ArgumentsFor hookArguments = [](const std::string&) { return std::vector<std::string>{"hook", "codex"}; };
  const std::string statePath = "base/bridge-state/" + sessionKey("codex", "s") + ".json";

  // A recording run: the state is replaced first, then the event file.
  const auto before = cleanHookRuns({kPrompt});
  const auto after = cleanHookRuns({kPrompt, kRequest});
  std::string newEvent;
  for (const auto& [path, content] : after) {
    if (!before.contains(path) && path.starts_with("base/events/")) newEvent = path;
  }
  ASSERT_FALSE(newEvent.empty());
  const auto afterPrompt = [](const std::string& root) {
    PosixFileSystem fs;
    runFrontEnd(root, fs, {"hook", "codex"}, kPrompt);
  };
  // Trials that left the new state without its event: only ever the
  // event's own failed rename.
  int stateWithoutEvent = 0;
  // With `removalsFail`, a failed run cannot remove its temporary file: a
  // hidden one may then stay, which readers skip; everything else holds.
  const auto recordingRunChecks = [&](bool removalsFail) {
    return [&, removalsFail](const std::string& root, const Outcome& outcome, const FaultyFileSystem& fs) {
      auto now = snapshot(root);
      if (removalsFail) {
        std::erase_if(now, [](const auto& entry) {
          const std::string& path = entry.first;
          return path.ends_with(".tmp") && path.substr(path.rfind('/') + 1).starts_with(".");
        });
      }
      const bool complete = now == after;
      int violations = 0;
      for (const auto& [path, content] : now) {
        const bool old = before.contains(path) && before.at(path) == content;
        const bool renewed = after.contains(path) && after.at(path) == content;
        if (!old && !renewed) ++violations;  // partial or foreign
      }
      // The state and the records agree: the new state is in place exactly
      // when its event is. Both files are written and flushed before
      // either is renamed, so the one failure between the two is the
      // rename of the event itself, the run's second rename, after the
      // state's.
      const bool newState = now.at(statePath) == after.at(statePath);
      const bool eventRenameFailed =
          fs.failedCall() == FaultyFileSystem::Call::renameat &&
          std::count(fs.calls().begin(), fs.calls().end(), FaultyFileSystem::Call::renameat) == 2;
      if (now.contains(newEvent) != newState) {
        if (eventRenameFailed && newState) {
          ++stateWithoutEvent;
        } else {
          ++violations;
        }
      }
      if (hasTemporaryFile(now)) ++violations;
      if (outcome.status != 0 || !outcome.out.empty()) ++violations;
      if (outcome.err != (complete ? "" : std::string(kHookNotice))) ++violations;
      if (!lockIsFree(root, "s")) ++violations;
      return violations;
    };
  };
  // Once with the events directory loosened by someone else's tool, so that
  // the run also restores its mode.
  const auto afterPromptLoosened = [&](const std::string& root) {
    afterPrompt(root);
    ::chmod((root + "/base/events").c_str(), 0755);
  };
  sweep("recording run", hookArguments, kRequest, afterPromptLoosened, recordingRunChecks(false), figures);
  sweep("recording run, clean-up failing", hookArguments, kRequest, afterPrompt, recordingRunChecks(true), figures,
        /*failRemovals=*/true);

  // A quiet end at the resume gate: it takes the lock and reads the state.
  const auto waiting = cleanHookRuns({kPrompt, kRequest});
  sweep(
      "quiet end", hookArguments, kOtherTool,
      [](const std::string& root) {
        PosixFileSystem fs;
        runFrontEnd(root, fs, {"hook", "codex"}, kPrompt);
        runFrontEnd(root, fs, {"hook", "codex"}, kRequest);
      },
      [&](const std::string& root, const Outcome& outcome, const FaultyFileSystem&) {
        int violations = snapshot(root) == waiting ? 0 : 1;
        if (outcome.status != 0 || !outcome.out.empty()) ++violations;
        if (!outcome.err.empty() && outcome.err != kHookNotice) ++violations;
        if (!lockIsFree(root, "s")) ++violations;
        return violations;
      },
      figures);

  // Prepare runs for both tools.
  const auto arrangeProject = [](const std::string& root) {
    test::makeDirectories(root + "/project");
    test::writeFile(root + "/agent", "", 0755);
  };
  for (const std::string& tool : {std::string("codex"), std::string("claude-code")}) {
    const auto argumentsFor = [&tool](const std::string& root) {
      return std::vector<std::string>{"prepare", tool, "--project", root + "/project", "--tool-path", root + "/agent"};
    };
    test::TempDir cleanDir;
    const std::string cleanRoot = cleanDir / "root";
    test::makeDirectories(cleanRoot);
    arrangeProject(cleanRoot);
    PosixFileSystem fs;
    ASSERT_EQ(runFrontEnd(cleanRoot, fs, argumentsFor(cleanRoot), "").status, 0);
    const auto expected = snapshot(cleanRoot);
    const std::string launcher = "launchers/00000000-0000-4000-8000-000000000001/Tolvane-" + tool + ".command";
    ASSERT_TRUE(expected.contains("base/" + launcher));

    sweep(
        "prepare " + tool, argumentsFor, "", arrangeProject,
        [&](const std::string& root, const Outcome& outcome, const FaultyFileSystem&) {
          const auto now = snapshot(root);
          int violations = 0;
          for (const auto& [path, content] : now) {
            if (!expected.contains(path) || expected.at(path) != content) ++violations;  // partial or foreign
          }
          if (hasTemporaryFile(now)) ++violations;
          if (outcome.status == 0) {
            if (now != expected || outcome.out != root + "/via/" + launcher + "\n" || !outcome.err.empty())
              ++violations;
          } else if (outcome.status != 64 || !outcome.out.empty() || outcome.err != kPrepareNotice) {
            ++violations;
          }
          return violations;
        },
        figures);
  }

  std::printf("fault sweep: %d trials, %zu fault points covered, %zu kinds of call failed, %d violations\n",
              figures.trials, figures.points.size(), figures.failed.size(), figures.violations);
  std::printf("fault sweep: %d recording runs left the state without its event, each by the event's failed rename\n",
              stateWithoutEvent);
  EXPECT_EQ(figures.violations, 0);
  EXPECT_EQ(figures.failed, figures.used) << "every kind of file-system call the runs make is failed at least once";
}

}  // namespace
}  // namespace tolvane
