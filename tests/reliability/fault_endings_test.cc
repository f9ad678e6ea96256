// Faults from outside the program (limits, masks, odd names, odd but valid
// payloads), each run as a real process: every run ends as promised, with
// its notice and status, nothing half-written, nothing outside touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "support/notices.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using test::kHookNotice;
using test::kPrepareNotice;
// Default payload of each table case, used unless its arrange step replaces the input, and the
// unlimited first run of the file-size sweep.
const std::string kPrompt = R"({"session_id":"s","hook_event_name":"UserPromptSubmit","turn_id":"T"})";

// Every entry below `root`, relative to it.
std::vector<std::string> entries(const std::string& root) {
  // A missing root gives an empty list, so a run that never created its directory meets the same
  // check as one that left it empty.
  return std::filesystem::exists(root) ? test::listTree(root) : std::vector<std::string>{};
}

// Looks at the suffix alone, so hidden temporary files count too, at any depth that the listing
// reaches.
bool anyTemporaryFile(const std::string& root) {
  for (const std::string& entry : entries(root)) {
    if (entry.ends_with(".tmp")) return true;
  }
  return false;
}

// Counts only names that end in .json, so a temporary file left beside the events never passes for
// a recorded one.
int eventFiles(const std::string& root) {
  int count = 0;
  for (const std::string& entry : entries(root + "/base/events")) count += entry.ends_with(".json");
  return count;
}

// What a case may change before its process starts. The arrange step gets it by reference, after
// the defaults are filled in.
struct FaultRun {
  std::string root;  // the test's directory; the bridge's base is root/base
  test::ProcessSetup setup;
};

// One row of the table: arrange changes the prepared run, the process runs once, then status,
// standard error and standard output are compared, and afterwards inspects what is on disk.
struct FaultCase {
  const char* name;
  std::function<void(FaultRun&)> arrange;  // changes the run: limits, mask, environment, arguments
  // In this table a hook run ends with 0 even when it gives its notice, while a prepare that
  // refuses ends with 64.
  int status;
  const std::string* err;  // the exact standard error, nullptr for none
  bool printsPath;         // prepare: one launcher path on standard output
  std::function<void(const std::string& root)> afterwards;
};

std::vector<std::string> hookCommand() { return {test::bridgeBinary(), "hook", "codex"}; }
std::vector<std::string> prepareCommand(const std::string& project) {
  return {test::bridgeBinary(), "prepare", "codex", "--project", project, "--tool-path", "/usr/bin/true"};
}

void withLimit(FaultRun& run, int resource, rlim_t value) { run.setup.limits.emplace_back(resource, value); }

TEST(FaultEndings, Table) {
  // A named object because the rows hold pointers to their expected text; it has to outlive the
  // loop below.
  const std::string none;
  // The strictest check on disk: a single entry under base fails it, even an empty directory or a
  // lock file.
  const auto nothingWritten = [](const std::string& root) {
    EXPECT_EQ(entries(root + "/base"), std::vector<std::string>{});
  };
  const auto oneEventRecorded = [](const std::string& root) { EXPECT_EQ(eventFiles(root), 1); };
  // Weaker than nothingWritten: directories and other files may stay, but no event, and no
  // temporary file anywhere under the test's root.
  const auto noEventNorTemporaryFile = [](const std::string& root) {
    EXPECT_EQ(eventFiles(root), 0);
    EXPECT_FALSE(anyTemporaryFile(root));
  };
  const FaultCase cases[] = {
      {"file-size limit below an event record", [](FaultRun& run) { withLimit(run, RLIMIT_FSIZE, 150); }, 0,
       &kHookNotice, false, noEventNorTemporaryFile},
      {"file-size limit 0, hook", [](FaultRun& run) { withLimit(run, RLIMIT_FSIZE, 0); }, 0, &kHookNotice, false,
       noEventNorTemporaryFile},
      {"file-size limit 0, prepare",
       [](FaultRun& run) {
         withLimit(run, RLIMIT_FSIZE, 0);
         run.setup.argv = prepareCommand(run.root + "/project");
       },
       64, &kPrepareNotice, false, [](const std::string& root) { EXPECT_FALSE(anyTemporaryFile(root)); }},
      {"umask 477 takes the owner's read bit, hook", [](FaultRun& run) { run.setup.umask = 0477; }, 0, &kHookNotice,
       false, nothingWritten},
      {"umask 377 takes the launcher's read bit, prepare",
       [](FaultRun& run) {
         run.setup.umask = 0377;
         run.setup.argv = prepareCommand(run.root + "/project");
       },
       64, &kPrepareNotice, false, nothingWritten},
      {"umask 177 takes the launcher's execute bit, prepare",
       [](FaultRun& run) {
         // 0177 clears the owner's execute bit and all bits of group and others: a file asked for
         // as 0700 comes out as 0600, which cannot be executed.
         run.setup.umask = 0177;
         run.setup.argv = prepareCommand(run.root + "/project");
       },
       64, &kPrepareNotice, false, nothingWritten},
      {"umask 277 keeps both, prepare",
       [](FaultRun& run) {
         // 0277 clears only the write bit among the owner's three: 0700 becomes 0500, still
         // readable and executable. That is the mode checked below.
         run.setup.umask = 0277;
         run.setup.argv = prepareCommand(run.root + "/project");
       },
       0, &none, true,
       [](const std::string& root) {
         for (const std::string& entry : entries(root + "/base/launchers")) {
           if (entry.ends_with(".command")) {
             EXPECT_EQ(test::modeOf(root + "/base/launchers/" + entry), 0500u);
           }
         }
       }},
      {"argument zero /proc/self/exe",
       [](FaultRun& run) {
         // The binary to run is named apart from argv[0], which can then hold a name that does not
         // identify the program to anyone else.
         run.setup.argv = prepareCommand(run.root + "/project");
         run.setup.executable = test::bridgeBinary();
         run.setup.argv[0] = "/proc/self/exe";
       },
       0, &none, true,
       [](const std::string& root) {
         for (const std::string& entry : entries(root + "/base/launchers")) {
           if (!entry.ends_with("/hooks.json")) continue;
           const auto document = nlohmann::json::parse(test::readFile(root + "/base/launchers/" + entry));
           // The written command must hold the binary's canonical path. A shell that later ran
           // /proc/self/exe would start itself, since the link resolves for whichever process
           // follows it.
           const std::string own = std::filesystem::canonical(test::bridgeBinary()).string();
           EXPECT_EQ(document["hooks"]["Stop"][0]["hooks"][0]["command"], "'" + own + "' hook 'codex'");
         }
       }},
      {"line feed in the events directory, prepare",
       [](FaultRun& run) {
         // This names a directory beside root/base, "base" plus a line feed, so the check
         // afterwards looks there and not under root/base.
         run.setup.environment["TOLVANE_EVENT_DIR"] = run.root + "/base\n/events";
         run.setup.argv = prepareCommand(run.root + "/project");
       },
       64, &kPrepareNotice, false,
       [](const std::string& root) { EXPECT_EQ(entries(root + "/base\n"), std::vector<std::string>{}); }},
      {"line feed in the home directory, prepare",
       [](FaultRun& run) {
         // The override has to go, so that the events directory is not given directly and the odd
         // home directory comes into play.
         run.setup.environment.erase("TOLVANE_EVENT_DIR");
         run.setup.environment["HOME"] = run.root + "/ho\nme";
         run.setup.argv = prepareCommand(run.root + "/project");
       },
       64, &kPrepareNotice, false,
       [](const std::string& root) { EXPECT_EQ(entries(root + "/ho\nme"), std::vector<std::string>{}); }},
      {"project path through a link and ..",
       [](FaultRun& run) {
         // The two readings of link/.. differ: by text it is the test's root, but the system
         // follows the link first and arrives at root/real. Prepare refuses such a path and writes
         // nothing.
         test::makeDirectories(run.root + "/real/inside");
         ::symlink((run.root + "/real/inside").c_str(), (run.root + "/link").c_str());
         run.setup.argv = prepareCommand(run.root + "/link/..");
       },
       64, &kPrepareNotice, false, nothingWritten},
      {"project path with . and //, accepted as given",
       [](FaultRun& run) { run.setup.argv = prepareCommand(run.root + "/./project//"); }, 0, &none, true,
       [](const std::string& root) {
         for (const std::string& entry : entries(root + "/base/launchers")) {
           if (!entry.ends_with(".command")) continue;
           // Unlike .. after a link, a . or a doubled slash leaves the meaning alone, so the path
           // stays exactly as given. The closing quote and line feed in the searched text show
           // that the trailing slashes were kept as well.
           EXPECT_NE(test::readFile(root + "/base/launchers/" + entry).find("cd -- '" + root + "/./project//'\n"),
                     std::string::npos);
         }
       }},
      {"shared (sticky) events directory, hook",
       [](FaultRun& run) {
         // The mode is set again with chmod because modes given at creation are cut by the umask,
         // while chmod sets 01777 exactly.
         test::makeDirectories(run.root + "/base/events", 0777);
         ::chmod((run.root + "/base/events").c_str(), 01777);
       },
       0, &kHookNotice, false,
       [](const std::string& root) {
         // The run must neither tighten the shared directory's mode nor write into it, nor create
         // anything beside it, such as a state directory.
         EXPECT_EQ(test::modeOf(root + "/base/events"), 01777u);
         EXPECT_EQ(entries(root + "/base"), std::vector<std::string>{"events"});
       }},
      {"shared (sticky) launchers directory, prepare",
       [](FaultRun& run) {
         test::makeDirectories(run.root + "/base/launchers", 0777);
         ::chmod((run.root + "/base/launchers").c_str(), 01777);
         run.setup.argv = prepareCommand(run.root + "/project");
       },
       64, &kPrepareNotice, false,
       [](const std::string& root) {
         EXPECT_EQ(test::modeOf(root + "/base/launchers"), 01777u);
         EXPECT_EQ(entries(root + "/base/launchers"), std::vector<std::string>{});
       }},
      {"a number beyond any double in an ignored member",
       [](FaultRun& run) { run.setup.input = R"({"session_id":"s","hook_event_name":"Stop","x":1e400})"; }, 0, &none,
       false, oneEventRecorded},
      {"an integer of 400 digits in an ignored member",
       [](FaultRun& run) {
         // 400 digits exceed both a 64-bit integer and the largest double, about 1.8e308, yet the
         // event must still be recorded because nothing reads this member.
         run.setup.input = R"({"session_id":"s","hook_event_name":"Stop","x":)" + std::string(400, '7') + "}";
       },
       0, &none, false, oneEventRecorded},
      {"a lone surrogate in an ignored member",
       [](FaultRun& run) {
         run.setup.input = R"({"session_id":"s","hook_event_name":"Stop","last_assistant_message":"cut \ud83d"})";
       },
       0, &none, false, oneEventRecorded},
      {"a lone surrogate in the session ID",
       [](FaultRun& run) { run.setup.input = R"({"session_id":"s\ud83d","hook_event_name":"Stop"})"; }, 0, &kHookNotice,
       false, nothingWritten},
      {"a lone surrogate in cwd: no project key",
       [](FaultRun& run) {
         run.setup.environment.erase("TOLVANE_PROJECT_KEY");
         run.setup.input = R"({"session_id":"s","hook_event_name":"Stop","cwd":"/p\udc00"})";
       },
       0, &none, false,
       [](const std::string& root) {
         for (const std::string& entry : entries(root + "/base/events")) {
           EXPECT_EQ(test::readFile(root + "/base/events/" + entry).find("projectKey"), std::string::npos);
         }
       }},
  };
  // Each case gets a fresh directory and fresh defaults, so no limit, mask or file carries over to
  // the next.
  for (const FaultCase& c : cases) {
    test::TempDir dir;
    FaultRun run{dir.path(), {}};
    test::makeDirectories(dir / "project");
    run.setup.argv = hookCommand();
    run.setup.environment = test::bridgeEnvironment(dir.path());
    run.setup.input = kPrompt;
    // A fixed mask keeps the modes independent of the one the tests were started with.
    run.setup.umask = 022;
    // Must come after all the defaults, since it overrides or erases some of them.
    c.arrange(run);
    const test::ProcessResult result = test::runProcess(run.setup);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    EXPECT_EQ(result.err, c.err == nullptr ? "" : *c.err) << c.name;
    if (c.printsPath) {
      // Exactly one line: the first line feed must also be the last character. For "a.command\n",
      // 10 characters, find gives 9, which is size - 1. The suffix is tested first, so the output
      // is not empty when 1 is taken from its size.
      EXPECT_TRUE(result.out.ends_with(".command\n") && result.out.find('\n') == result.out.size() - 1)
          << c.name << ": " << result.out;
    } else {
      EXPECT_EQ(result.out, "") << c.name;
    }
    c.afterwards(dir.path());
  }
}

// However little memory a hook run gets, once it has started it ends with
// status 0 and at most its notice: never the C++ runtime's own text. The
// sweep goes up from the smallest limit under which the program starts.
// A file-size limit between the sizes of the state and the event record
// (a process's RLIMIT_FSIZE, as a full disk would) fails the event's write
// after the state's has gone through: both are written before either is
// renamed, so at every limit the run stores both files or neither, never
// the state alone. The session's first run has stored its state and event
// without a limit; the second, a wait for a tool, runs under it.
TEST(FaultEndings, AFileSizeLimitLeavesBothFilesOrNeither) {
  const std::string request =
      R"({"session_id":"s","hook_event_name":"PermissionRequest","turn_id":"T","tool_name":"A"})";
  int both = 0;
  int neither = 0;
  rlim_t lowestRecording = 0;
  // Steps byte by byte so that every limit between the two files' sizes is met, whatever those
  // sizes are within the range.
  for (rlim_t limit = 100; limit <= 250; ++limit) {
    test::TempDir dir;
    const std::string root = dir.path();
    // Both runs of one limit share this root, so the second finds the state that the first stored.
    const auto runWith = [&](const std::string& payload, std::optional<rlim_t> fileSize) {
      test::ProcessSetup setup =
          test::programRun(test::bridgeBinary(), {"hook", "codex"}, test::bridgeEnvironment(root), payload);
      if (fileSize) setup.limits.emplace_back(RLIMIT_FSIZE, *fileSize);
      return runProcess(setup);
    };
    // Without a clean first run there would be no old state to compare with.
    ASSERT_EQ(runWith(kPrompt, std::nullopt).err, "");
    std::string stateFile;
    for (const std::string& entry : entries(root + "/base/bridge-state")) {
      if (entry.ends_with(".json")) stateFile = root + "/base/bridge-state/" + entry;
    }
    ASSERT_FALSE(stateFile.empty());
    const std::string oldState = test::readFile(stateFile);

    const test::ProcessResult result = runWith(request, limit);
    // The second run stores its state under the same name, so only the content tells whether it
    // went through.
    const bool newState = test::readFile(stateFile) != oldState;
    // The first run left one event file; a second appears only if the limited run recorded its
    // own.
    const bool newEvent = eventFiles(root) == 2;
    EXPECT_EQ(newState, newEvent) << "limit " << limit << ": the state " << (newState ? "without" : "kept, but")
                                  << " its event";
    EXPECT_FALSE(anyTemporaryFile(root)) << "limit " << limit;
    EXPECT_EQ(result.status, 0) << "limit " << limit;
    EXPECT_EQ(result.err, newEvent ? "" : kHookNotice) << "limit " << limit;
    if (newState && newEvent) {
      ++both;
      // Limits only rise, so the first success is the lowest. Zero can mean "none yet" because the
      // sweep starts at 100.
      if (lowestRecording == 0) lowestRecording = limit;
    }
    if (!newState && !newEvent) ++neither;
  }
  std::printf("file-size limits 100 to 250 bytes: %d runs stored both files (from %ju bytes), %d neither\n", both,
              static_cast<std::uintmax_t>(lowestRecording), neither);
  // These two guard the range itself: if the files outgrew 250 bytes or shrank below 100, one
  // outcome would never occur and the sweep would no longer cross the sizes it is about.
  EXPECT_GT(both, 0) << "a limit above both files' sizes records";
  EXPECT_GT(neither, 0) << "a limit below the state's size records nothing";
}

TEST(FaultEndings, LittleMemoryWithALargePayload) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here allows";
#elif defined(__APPLE__)
  GTEST_SKIP() << "macOS does not enforce an address-space limit";
#endif
  test::TempDir dir;
  // The million bytes sit in a member that the hook ignores; they serve only to make reading the
  // payload need much more memory than starting the program.
  const std::string large = R"({"session_id":"s","hook_event_name":"UserPromptSubmit","turn_id":"T","x":")" +
                            std::string(1000000, 'x') + R"("})";
  const auto runWithLimit = [&](rlim_t limit, const std::string& input) {
    test::ProcessSetup setup;
    setup.argv = hookCommand();
    setup.environment = test::bridgeEnvironment(dir.path());
    setup.input = input;
    setup.limits = {{RLIMIT_AS, limit}};
    return test::runProcess(setup);
  };
  // First sweep, with a tiny payload: below some limit the process cannot even start, and its
  // status then says nothing about the hook. Steps of 256 << 10 bytes are 0.25 MiB, so 1 to 64 MiB
  // takes at most 252 runs.
  rlim_t limit = 1 << 20;
  while (limit < (rlim_t{64} << 20)) {
    const auto small = runWithLimit(limit, R"({"session_id":"s","hook_event_name":"SubagentStop"})");
    if (small.status == 0 && small.err.empty()) break;
    limit += 256 << 10;
  }
  ASSERT_LT(limit, rlim_t{64} << 20) << "the program never started";
  int refused = 0, recorded = 0;
  // Kept for the printed figure, as the next loop moves limit on.
  const rlim_t lowest = limit;
  // Second sweep, from the limit just found, with the large payload. It stops at the first run
  // that stays silent; every run before it must have ended with status 0 and the notice alone.
  for (; limit < (rlim_t{64} << 20) && recorded == 0; limit += 256 << 10) {
    const auto result = runWithLimit(limit, large);
    EXPECT_EQ(result.status, 0) << limit;
    EXPECT_TRUE(result.err.empty() || result.err == kHookNotice) << limit << ": " << result.err;
    (result.err.empty() ? recorded : refused) += 1;
  }
  std::printf(
      "memory: address-space limits from %.2f MiB in 0.25 MiB steps: %d runs ended with the notice, then one "
      "recorded\n",
      static_cast<double>(lowest) / (1 << 20), refused);
  // If the lowest limit already sufficed for the large payload, no run would have met a failed
  // allocation and the sweep would have shown nothing.
  EXPECT_GT(refused, 0) << "no limit made the run run out of memory";
  EXPECT_GT(recorded, 0);
}

}  // namespace
}  // namespace tolvane
