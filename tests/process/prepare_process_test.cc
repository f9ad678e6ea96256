// The prepare command as a person runs it, and the meeting of the two
// commands: a prepared launcher run under zsh with a stand-in agent whose
// hooks call the hook command back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/notices.h"
#include "support/privileges.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using nlohmann::json;
using test::ProcessResult;

using test::kPrepareNotice;
// Both IDs are written in lower case while the end-to-end test expects them in upper case in the
// records, so a program that passed them on unchanged would fail it.
const std::string kTask = "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16";
const std::string kLaunch = "0b7e4c2a-9d31-4f6e-8a15-c2d9e07f4b38";
const std::string kStandIn = TOLVANE_STAND_IN_AGENT;

// Members are initialised in the order they are declared, so dir must stay first: project and
// environment are built from its path. Tests reassign project, binary and environment before they
// call prepare(), which reads binary and environment at the time of the call.
class PrepareProcess : public ::testing::Test {
 protected:
  // Only the project is made here. The base directory is left to the program, which lets a test of
  // a refused run check that it was not made at all.
  void SetUp() override { test::makeDirectories(project); }

  test::TempDir dir;
  // A path with a space and an apostrophe must be quoted and escaped wherever it enters a shell
  // script: bare, the shell would split it at the space and start a string at the apostrophe.
  std::string project = dir / "my project's dir";
  std::string binary = test::bridgeBinary();
  // Read by prepare() but not by launch(), which starts from baseEnvironment: a variable set here
  // reaches a launched session only through what the launcher itself holds.
  std::map<std::string, std::string> environment = test::bridgeEnvironment(dir.path());

  // Runs the prepare command and waits for its result. An empty argumentZero stands for the path
  // in binary; without a mask no umask is asked for.
  ProcessResult prepare(const std::vector<std::string>& arguments, std::optional<mode_t> mask = std::nullopt,
                        const std::string& argumentZero = "") {
    test::ProcessSetup setup;
    setup.argv = {argumentZero.empty() ? binary : argumentZero, "prepare"};
    // The file that runs is set apart from argv[0], so a test can give the program a false or
    // relative name for itself while the same binary still runs.
    setup.executable = binary;
    setup.argv.insert(setup.argv.end(), arguments.begin(), arguments.end());
    setup.environment = environment;
    setup.umask = mask;
    // Relative paths resolve here, so the "relative project" row below names a directory that
    // exists: it is refused for being relative, not for being absent.
    setup.workingDirectory = dir.path();
    return runProcess(setup);
  }

  ProcessResult launch(const std::string& launcher, const std::string& log) {
    test::ProcessSetup setup;
    setup.argv = {"/usr/bin/env", "zsh", launcher};
    setup.environment = test::baseEnvironment(dir / "home");
    // Inherited IDs must not reach the agent: the launcher unsets them.
    setup.environment["TOLVANE_LAUNCH_ID"] = "11111111-2222-3333-4444-555555555555";
    setup.environment["STAND_IN_LOG"] = log;
    setup.workingDirectory = "/";
    return runProcess(setup);
  }

  // Reads back what the hook commands recorded, oldest first. Each listed entry must parse as
  // JSON: a stray or half-written file throws and so fails the test.
  std::vector<json> eventsInOrder() {
    std::vector<std::pair<std::string, json>> records;
    for (const std::string& name : test::listTree(dir / "base/events")) {
      const json record = json::parse(test::readFile(dir / ("base/events/" + name)));
      records.emplace_back(record["timestamp"].get<std::string>() + name, record);
    }
    // The key is the timestamp followed by the file name, so records of the same instant still get
    // a fixed order. Comparing as text gives the order of time only while the timestamps share one
    // format of fixed width.
    std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<json> ordered;
    for (auto& [key, record] : records) ordered.push_back(record);
    return ordered;
  }
};

// Splits at newlines and drops them: "a\nb\n" gives two entries, with no empty one after the last
// newline. Empty text gives an empty vector, so at(0) on the output of a failed run throws instead
// of reading out of bounds.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST_F(PrepareProcess, BothAgentsEndToEndUnderZsh) {
  // The program's own path holds a space and an apostrophe too.
  test::makeDirectories(dir / "it's a bin");
  // The program is copied, not linked, so its own path really is the awkward one and the hook
  // commands have to quote it.
  std::filesystem::copy_file(test::bridgeBinary(), dir / "it's a bin/tolvane-bridge");
  ::chmod((dir / "it's a bin/tolvane-bridge").c_str(), 0755);
  binary = dir / "it's a bin/tolvane-bridge";
  // The apostrophe closes the quoted word, is escaped, and opens it again.
  const std::string quotedBinary = "'" + dir.path() + "/it'\\''s a bin/tolvane-bridge'";

  struct Case {
    std::string tool;
    std::vector<std::string> arguments;
    std::vector<std::string> expected;
    bool hasLaunch;
  };
  std::vector<std::string> claudeEvents = {"idle",        "started", "needsInput",  "started",
                                           "resultReady", "started", "resultReady", "disconnected"};
  // Codex's second turn has a failed model request, retried to success.
  std::vector<std::string> codexEvents = claudeEvents;
  // Position 6 is the second "resultReady", so the second turn becomes started, failed, started,
  // resultReady. The copy was taken before the next line changes claudeEvents, so the extra
  // "needsInput" stays out of the codex list: 10 words here, 9 there.
  codexEvents.insert(codexEvents.begin() + 6, {"failed", "started"});
  claudeEvents.insert(claudeEvents.begin() + 3, "needsInput");  // the permission_prompt notification
  const Case cases[] = {
      {"codex", {"--task", kTask, "--launch-id", kLaunch}, codexEvents, true},
      {"claude-code", {"--task", kTask}, claudeEvents, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {c.tool};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.insert(arguments.end(), {"--project", project, "--tool-path", kStandIn});
    const ProcessResult prepared = prepare(arguments);
    ASSERT_EQ(prepared.status, 0) << prepared.err;
    EXPECT_EQ(prepared.err, "");
    const auto printed = lines(prepared.out);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed[0].ends_with("/Tolvane-" + c.tool + ".command"));

    // Both rows share one base directory. Without this the second row would also read the first
    // session's records, and its list of events would be too long.
    std::filesystem::remove_all(dir / "base/events");
    const ProcessResult ran = launch(printed[0], dir / ("log-" + c.tool));
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(lines(ran.out).at(1), "stand-in " + c.tool + ": session played in " + project);

    // Every configured command is the hook command line, byte for byte.
    const std::string expectedCommand = quotedBinary + " hook '" + c.tool + "'";
    for (const std::string& line : lines(test::readFile(dir / ("log-" + c.tool)))) {
      const json entry = json::parse(line);
      EXPECT_EQ(entry["command"], expectedCommand);
      EXPECT_EQ(entry["status"], 0);
      // The hook command ends with status 0 even when it refuses to record, so status alone proves
      // little: it is the empty stderr that shows there was no notice.
      EXPECT_EQ(entry["stderr"], "") << entry["event"];
    }

    const std::vector<json> records = eventsInOrder();
    std::vector<std::string> words;
    for (const json& record : records) {
      words.push_back(record["event"]);
      EXPECT_EQ(record["taskID"], "3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16");
      // launch() puts a foreign launch ID in the environment. The codex row must show its own ID
      // instead, and the claude-code row, prepared without one, must show none.
      EXPECT_EQ(record.contains("launchID"), c.hasLaunch) << "an inherited launch ID must not leak in";
      if (c.hasLaunch) {
        EXPECT_EQ(record["launchID"], "0B7E4C2A-9D31-4F6E-8A15-C2D9E07F4B38");
      }
      EXPECT_EQ(record["projectKey"], project);
      EXPECT_EQ(record["tool"], c.tool);
      EXPECT_EQ(record["source"], c.tool == "codex" ? "codex-hook" : "claude-hook");
      EXPECT_EQ(record.contains("returnURL"), c.tool == "codex");
    }
    // Comparing the whole list catches a missing, repeated or misplaced event, which a check of
    // single records would let through.
    EXPECT_EQ(words, c.expected) << c.tool;
  }
}

// Line and paragraph separators are neither control nor format
// characters: a project directory named with them is prepared and
// recorded as its key, and a session ID holding one is recorded as it is.
TEST_F(PrepareProcess, LineAndParagraphSeparatorsAreText) {
  // SetUp has already made the usual project, so the new one needs a directory of its own before
  // prepare is given it.
  project = dir / "line\u2028separator\u2029paragraph";
  test::makeDirectories(project);
  const ProcessResult prepared = prepare({"codex", "--project", project, "--tool-path", kStandIn});
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  const auto printed = lines(prepared.out);
  ASSERT_EQ(printed.size(), 1u);
  const ProcessResult ran = launch(printed[0], dir / "log");
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::vector<json> records = eventsInOrder();
  ASSERT_FALSE(records.empty());
  for (const json& record : records) EXPECT_EQ(record["projectKey"], project);

  // Drops the launched session's records, so that the one record counted below can only come from
  // the hook called directly.
  std::filesystem::remove_all(dir / "base/events");
  test::ProcessSetup setup = test::programRun(binary, {"hook", "codex"}, environment,
                                              R"({"session_id":"a\u2028b","hook_event_name":"SessionStart"})");
  const ProcessResult hooked = test::runProcess(setup);
  EXPECT_EQ(hooked.err, "");
  const std::vector<json> recorded = eventsInOrder();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["sessionID"], "a\u2028b");
}

TEST_F(PrepareProcess, CodexValuesAreTomlHoldingTheCommandLine) {
  // A DEL in the program's own path: raw in JSON, forbidden raw in TOML.
  test::makeDirectories(dir / "odd \x7f \"dir\" \\ it's");
  // The path needs escaping at several levels: the apostrophe for the shell, the quotes, backslash
  // and DEL for TOML. The space after \x7f also ends the hex escape, which would otherwise swallow
  // a following hex digit such as the d of "dir".
  binary = dir / "odd \x7f \"dir\" \\ it's/tolvane-bridge";
  const std::string quotedBinary = "'" + dir.path() + "/odd \x7f \"dir\" \\ it'\\''s/tolvane-bridge'";
  std::filesystem::copy_file(test::bridgeBinary(), binary);
  ::chmod(binary.c_str(), 0755);
  const ProcessResult prepared = prepare({"codex", "--project", project, "--tool-path", kStandIn});
  ASSERT_EQ(prepared.status, 0);
  // Let zsh split the exec line into words, then have Python's TOML reader
  // parse every -c value: the build's Python, by its path, whatever python3
  // comes first on PATH (here one as old as a Mac's own, without tomllib).
  const std::string launcher = lines(prepared.out).at(0);
  std::string script = test::readFile(launcher);
  const std::size_t exec = script.find("exec ");
  const std::string check =
      "import sys, tomllib, json\n"
      "args = sys.argv[1:]\n"
      "values = [args[i + 1] for i in range(0, len(args), 2) if args[i] == '-c']\n"
      "print(json.dumps([tomllib.loads(v) for v in values]))\n";
  // The script steps through its arguments two at a time, so it relies on the launcher passing
  // options and values strictly in pairs: a lone flag before a -c would shift the rest and lose
  // values.
  test::writeFile(dir / "check.py", check);
  test::makeDirectories(dir / "old-python");
  test::writeFile(dir / "old-python/python3", "#!/bin/sh\necho \"No module named 'tomllib'\" >&2\nexit 1\n", 0755);
  // Skips the five characters of "exec " and keeps the rest of the script, so the agent's path is
  // the first word and its arguments follow.
  std::string words = script.substr(exec + 5);
  words.replace(0, words.find(' '), "'" + test::pythonExecutable() + "' '" + dir / "check.py" + "'");
  test::writeFile(dir / "words.zsh", "set -eu\n" + words);
  test::ProcessSetup setup;
  setup.argv = {"/usr/bin/env", "zsh", dir / "words.zsh"};
  setup.environment = environment;
  // The / binds tighter than the +, so the colon belongs to the literal: the result is the
  // old-python directory, a colon, then the former PATH.
  setup.environment["PATH"] = dir / "old-python:" + setup.environment["PATH"];
  const ProcessResult parsed = runProcess(setup);
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  const json values = json::parse(parsed.out);
  const char* order[] = {"SessionStart", "UserPromptSubmit", "PermissionRequest",
                         "PostToolUse",  "PreModelRequest",  "PostModelRequest",
                         "Stop",         "Interrupt",        "SessionEnd"};
  // Each event has a -c value of its own, in this order. The count must be asserted first, since
  // the loop indexes values by position.
  ASSERT_EQ(values.size(), std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) {
    const json& handlers = values[i]["hooks"][order[i]];
    ASSERT_EQ(handlers.size(), 1u) << order[i];
    // The whole object is compared, so an added or missing key fails as well as a wrong command.
    // The command must come out of zsh and TOML with the shell quoting around the program's path
    // intact.
    EXPECT_EQ(handlers[0]["hooks"][0],
              (json{{"type", "command"}, {"command", quotedBinary + " hook 'codex'"}, {"timeout", 3}}));
    EXPECT_FALSE(handlers[0].contains("matcher"));
  }
}

TEST_F(PrepareProcess, BadInputEndsWithTheNoticeAndNoLauncher) {
  test::writeFile(dir / "plain", "");
  test::writeFile(dir / "agent", "#!/bin/sh\n", 0755);
  test::writeFile(dir / "not-executable", "", 0644);
  const std::string agent = dir / "agent";
  // The slash and 4,096 letters make 4,097 bytes, one more than the bound the row's name refers
  // to.
  const std::string longPath = "/" + std::string(4096, 'p');
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // Called after the reset at the top of the loop and just before prepare runs; null where the
    // arguments alone are wrong.
    std::function<void()> arrange;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"no options", {"codex"}, nullptr},
      {"unknown tool", {"Codex", "--project", project, "--tool-path", agent}, nullptr},
      {"odd count", {"codex", "--project", project, "--tool-path", agent, "--task"}, nullptr},
      {"repeat", {"codex", "--project", project, "--project", project}, nullptr},
      {"joined", {"codex", "--project=" + project, "--tool-path", agent, "x"}, nullptr},
      {"bad UUID", {"codex", "--task", "nope", "--project", project, "--tool-path", agent}, nullptr},
      {"4097-byte project", {"codex", "--project", longPath, "--tool-path", agent}, nullptr},
      {"relative project", {"codex", "--project", "my project's dir", "--tool-path", agent}, nullptr},
      {"project is a file", {"codex", "--project", dir / "plain", "--tool-path", agent}, nullptr},
      {"tool not executable", {"codex", "--project", project, "--tool-path", dir / "not-executable"}, nullptr},
      {"unsafe events directory",
       {"codex", "--project", project, "--tool-path", agent},
       [this] { environment["TOLVANE_EVENT_DIR"] = "relative/events"; }},
      // No shell could open a launcher below these, nor any hook use them.
      {"events directory over the system's path limit",
       {"codex", "--project", project, "--tool-path", agent},
       [this] { environment["TOLVANE_EVENT_DIR"] = dir / (std::string(100000, 'e')); }},
      {"launcher path over the system's path limit",
       {"codex", "--project", project, "--tool-path", agent},
       [this] {
         // The events directory itself is within the limit.
         std::string base = dir.path();
         // Grows base to exactly PATH_MAX - 50 bytes, in names of at most 100. With a PATH_MAX of
         // 4096 that is 4,046: "/events" gives 4,053, still within the limit, while "/launchers/"
         // and "/Tolvane-codex.command" give 4,079 before the run directory's name is counted,
         // which takes the path over it.
         while (base.size() < PATH_MAX - 50)
           base += "/" + std::string(std::min<std::size_t>(100, PATH_MAX - 51 - base.size()), 'e');
         environment["TOLVANE_EVENT_DIR"] = base + "/events";
       }},
      {"launchers directory is a link",
       {"codex", "--project", project, "--tool-path", agent},
       [this] {
         // The link's target is a real, empty directory, so a program that followed the link could
         // write there; the loop below therefore looks for launchers in both places.
         test::makeDirectories(dir / "base");
         test::makeDirectories(dir / "elsewhere");
         ::symlink((dir / "elsewhere").c_str(), (dir / "base/launchers").c_str());
       }},
      {"launchers directory of another user",
       {"codex", "--project", project, "--tool-path", agent},
       [this] {
         test::makeDirectories(dir / "base/launchers", 0755);
         test::giveToOtherUser(dir / "base/launchers");
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && test::skipRowWithoutRoot(c.name)) continue;
    // Undoes the previous row's arrangement, the environment included. Removing base takes away
    // only the link in it, not what it points at, so elsewhere is removed separately.
    std::filesystem::remove_all(dir / "base");
    std::filesystem::remove_all(dir / "elsewhere");
    environment["TOLVANE_EVENT_DIR"] = dir / "base/events";
    if (c.arrange) c.arrange();
    const ProcessResult result = prepare(c.arguments);
    EXPECT_EQ(result.status, 64) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    // The notice stands alone because TOLVANE_EXPLAIN is not set here; the tests that set it
    // expect a reason line after the notice.
    EXPECT_EQ(result.err, kPrepareNotice) << c.name;
    for (const std::string& root : {dir / "base", dir / "elsewhere"}) {
      for (const std::string& entry : test::listTree(root)) {
        EXPECT_FALSE(entry.ends_with(".command")) << c.name << " " << entry;
        EXPECT_FALSE(entry.ends_with(".json")) << c.name << " " << entry;
      }
    }
  }
  // The last row may leave a launchers directory that belongs to another user, and the run below,
  // which must succeed, would be refused because of it.
  std::filesystem::remove_all(dir / "base");
  environment["TOLVANE_EVENT_DIR"] = dir / "base/events";
  // The longest directory path the system can name (4,095 bytes on Linux,
  // 1,023 on macOS) is under the bound, so it is accepted (4,097 bytes
  // failed above).
  const std::size_t longestPath = std::min<std::size_t>(PATH_MAX - 1, 4095);
  std::string longest = dir.path();
  // Adds a slash and up to 200 letters each time, short enough for one file name, and cuts the
  // last name to fit. From a 20-byte directory to 4,095 bytes: twenty steps of 201 reach 4,040,
  // then a slash and 54 letters fill the rest.
  while (longest.size() < longestPath)
    longest += "/" + std::string(std::min<std::size_t>(200, longestPath - longest.size() - 1), 'p');
  ASSERT_EQ(longest.size(), longestPath);
  std::filesystem::create_directories(longest);
  const ProcessResult accepted = prepare({"codex", "--project", longest, "--tool-path", agent});
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  // The path holds no apostrophe, so plain single quotes are its full quoting, and the closing
  // newline shows that it was not cut short.
  EXPECT_NE(test::readFile(lines(accepted.out).at(0)).find("cd -- '" + longest + "'\n"), std::string::npos);
}

TEST_F(PrepareProcess, OwnPathFromArgumentZero) {
  // Lies in the directory prepare() runs in. Had the program looked up its bare name there, the
  // hook command would name this script.
  test::writeFile(dir / "tolvane-bridge", "#!/bin/sh\necho planted\n", 0755);
  // "./sub/../" can be resolved by the system only if sub exists.
  test::makeDirectories(dir / "sub");
  struct Case {
    const char* name;
    std::string argumentZero;
  };
  // The expected command holds the resolved path, so links on the way to the build's binary must
  // be resolved here too, or the comparison would fail for a reason of the machine's.
  const std::string real = std::filesystem::canonical(test::bridgeBinary()).string();
  const std::string relative = std::filesystem::relative(real, dir.path()).string();
  const Case cases[] = {
      // A bare name is the running executable, never the file of that name here.
      {"bare name", "tolvane-bridge"},
      {"relative with dots", "./sub/../" + relative},
      {"absolute", real},
  };
  for (const Case& c : cases) {
    const ProcessResult result =
        prepare({"codex", "--project", project, "--tool-path", kStandIn}, std::nullopt, c.argumentZero);
    ASSERT_EQ(result.status, 0) << c.name << result.err;
    const std::string launcher = lines(result.out).at(0);
    // hooks.json lies beside the launcher in the run directory, so cutting the printed path at its
    // last slash leads to it.
    const json document = json::parse(test::readFile(launcher.substr(0, launcher.rfind('/')) + "/hooks.json"));
    EXPECT_EQ(document["hooks"]["Stop"][0]["hooks"][0]["command"], "'" + real + "' hook 'codex'") << c.name;
  }
}

// The own path becomes the command every hook of the session runs: a path
// that another user could later point at a script of theirs, or one that
// argument zero names without being this program, is refused before
// anything is made, with a reason that names the place.
TEST_F(PrepareProcess, AnOwnPathOthersCouldChangeOrThatIsNotThisProgramIsRefused) {
  const std::string theirs = dir / "theirs";
  test::makeDirectories(theirs, 0755);
  // The link leads to the genuine program, so only the owner of the directory that holds it can be
  // the ground for refusal.
  ASSERT_EQ(::symlink(binary.c_str(), (theirs + "/tb").c_str()), 0);
  struct Case {
    const char* name;
    std::string argumentZero;
    // What is really started, as against what argv[0] claims: the same path in the first row,
    // different programs in the second.
    std::string executable;
    std::function<void()> arrange;
    std::string reason;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"through a link in another user's directory", theirs + "/tb", theirs + "/tb",
       [&] { test::giveToOtherUser(theirs); },
       "ancestor '" + theirs + "' is owned by uid " + test::otherUserShown() +
           ", not by you or root, who can rename what lies below it: choose a place of your own (on the way to the program's own path '" + theirs +
           "/tb', which the session's hooks run: start the program by a path that only you or root can change)",
       true},
      {"argument zero spoofed to another program", "/usr/bin/true", binary, nullptr,
       "the program's own path '/usr/bin/true' leads to another file than the running program: start the program "
       "by its path, or by a link to it"},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && test::skipRowWithoutRoot(c.name)) continue;
    if (c.arrange) c.arrange();
    test::ProcessSetup setup;
    setup.argv = {c.argumentZero, "prepare", "codex", "--project", project, "--tool-path", kStandIn};
    setup.executable = c.executable;
    setup.environment = environment;
    // Asks for the reason after the notice, without which both rows would print the same text and
    // a refusal on the wrong ground would pass.
    setup.environment["TOLVANE_EXPLAIN"] = "1";
    setup.workingDirectory = "/";
    const ProcessResult result = runProcess(setup);
    EXPECT_EQ(result.status, 64) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, kPrepareNotice + "reason: " + c.reason + "\n") << c.name;
    // Nothing in the fixture makes base, so its absence shows that the program's path was checked
    // before any directory was made.
    EXPECT_FALSE(test::exists(dir / "base")) << c.name << ": nothing is made";
  }
}

// A package manager's link on PATH (Homebrew's bin/ entry for its Cellar):
// the hooks must name the link, which an upgrade keeps, and never the
// version it points at, which the upgrade's clean-up removes.
// Run as root, the link and both directories are root's, the accepted
// case of the rule for the program's own path.
TEST_F(PrepareProcess, OwnPathThroughALinkNamesTheLink) {
  // The version's own copy, which the link on PATH points at.
  test::copyOfTheProgram(dir / "Cellar/tolvane-bridge/1.0.0");
  test::makeDirectories(dir / "bin", 0755);
  // A relative target is resolved from the directory of the link, bin, and not from the working
  // directory, so it leads to the copy under Cellar.
  ASSERT_EQ(::symlink("../Cellar/tolvane-bridge/1.0.0/bin/tolvane-bridge", (dir / "bin/tolvane-bridge").c_str()), 0);
  const std::string link = dir / "bin/tolvane-bridge";
  struct Case {
    const char* name;
    std::string argumentZero;
    bool bareName;
  };
  const Case cases[] = {{"started by the link's path", link, false},
                        {"started by bare name through PATH", "tolvane-bridge", true}};
  for (const Case& c : cases) {
#if !defined(__APPLE__)
    // Linux names the running executable only resolved (/proc/self/exe).
    if (c.bareName) {
      // Only this row is left out: GTEST_SKIP would end the whole test, and with it the rows still
      // to come.
      std::printf("row \"%s\" needs macOS's _NSGetExecutablePath: skipped\n", c.name);
      continue;
    }
#endif
    test::ProcessSetup setup;
    setup.argv = {c.argumentZero, "prepare", "codex", "--project", project, "--tool-path", kStandIn};
    setup.executable = link;
    setup.environment = environment;
    // Lets the bare name be found through PATH. The row with the full path does not depend on it.
    setup.environment["PATH"] = dir / "bin" + ":" + environment["PATH"];
    setup.workingDirectory = "/";
    const ProcessResult result = runProcess(setup);
    ASSERT_EQ(result.status, 0) << c.name << result.err;
    const std::string launcher = lines(result.out).at(0);
    const json document = json::parse(test::readFile(launcher.substr(0, launcher.rfind('/')) + "/hooks.json"));
    EXPECT_EQ(document["hooks"]["Stop"][0]["hooks"][0]["command"], "'" + link + "' hook 'codex'") << c.name;
  }
}

TEST_F(PrepareProcess, TwoRunsDifferOnlyInTheirRunDirectory) {
  const std::vector<std::string> arguments = {"claude-code", "--project", project, "--tool-path", kStandIn};
  const std::string first = lines(prepare(arguments).out).at(0);
  const std::string second = lines(prepare(arguments).out).at(0);
  const std::string firstRun = first.substr(0, first.rfind('/'));
  const std::string secondRun = second.substr(0, second.rfind('/'));
  EXPECT_NE(firstRun, secondRun);
  // Equal bytes mean that the hook configuration may not mention its own run directory, or
  // anything else that changes from run to run. Reading the first run's file now also shows that
  // the second run left it in place.
  EXPECT_EQ(test::readFile(firstRun + "/hooks.json"), test::readFile(secondRun + "/hooks.json"));
  std::string script = test::readFile(first);
  // Only the first occurrence is replaced, so the launcher must name its run directory exactly
  // once: a second mention would leave the texts different, and with none the replace throws.
  script.replace(script.find(firstRun), firstRun.size(), secondRun);
  EXPECT_EQ(script, test::readFile(second));
}

}  // namespace
}  // namespace tolvane
