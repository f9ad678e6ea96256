/*
 * Tests the steps that build a session launcher, then the whole run. The first tests take the
 * parts alone: shell quoting, finding the program's own path, the hook document, the Codex
 * overrides and the plugin manifest. The RunPrepareTest fixture then calls runPrepare on real
 * files in a temporary directory, with a counting random source and a pipe in place of standard
 * output, so that run directory names and printed text are predictable. Expected scripts are
 * spelled out in full, not built with the code under test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "prepare/run_prepare.h"
#include "prepare/session_hooks.h"
#include "prepare/shell_quoting.h"
#include "prepare/tool_setup.h"
#include "support/faulty_file_system.h"
#include "support/fixed_seams.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using nlohmann::json;

using FixedProcess = testing::FixedProcessInfo;

TEST(ShellQuoting, SingleQuotedWords) {
  struct Case {
    std::string text, word;
  };
  // An empty text still needs a pair of quotes, or the shell would drop the argument. Two
  // apostrophes each become '\'' between the outer quotes. A line feed stays inside the word as it
  // is, and the bytes of a combining mark pass through unchanged.
  const Case cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"a b $HOME `x` \\n \"q\"\nline", "'a b $HOME `x` \\n \"q\"\nline'"},
      {"e\xcc\x81'", "'e\xcc\x81'\\'''"},  // an apostrophe after a combining mark
  };
  for (const Case& c : cases) EXPECT_EQ(shellQuoted(c.text), c.word) << c.text;
}

TEST(OwnPath, FromArgumentZero) {
  testing::TempDir dir;
  testing::makeDirectories(dir / "bin");
  testing::writeFile(dir / "bin/tolvane-bridge", "", 0755);
  testing::writeFile(dir / "bin/not-executable", "", 0644);
  PosixFileSystem fs;
  FixedProcess process;
  // bin/sub is never created. Having the kernel walk bin/sub/../tolvane-bridge would fail, so the
  // expected results cannot depend on that directory being there.
  process.directory = dir / "bin/sub";
  process.executable = dir / "bin/tolvane-bridge";

  EXPECT_EQ(determineOwnPath(dir / "bin/tolvane-bridge", process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(std::string("../tolvane-bridge"), process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(std::string("./.././/tolvane-bridge"), process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(dir / "bin/./x/../tolvane-bridge", process, fs).value(), dir / "bin/tolvane-bridge");

  // A bare name is never looked up in the working directory.
  process.directory = dir / "bin";
  // The needless ./ shows that a path taken from the process information is tidied like one taken
  // from argument zero.
  process.executable = dir / "bin/./tolvane-bridge";
  // A file of this name does exist in the working directory, so looking there would find the wrong
  // file. The executable reported by the process is used instead.
  EXPECT_EQ(determineOwnPath(std::string("not-executable"), process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(std::string("tolvane-bridge"), process, fs).value(), dir / "bin/tolvane-bridge");
  // So is a name that means "this process" to whoever resolves it.
  process.directory = "/dev";
  // The path is written into hook commands that other processes run later, where /proc/self/exe or
  // a descriptor path would mean something else. fd/3 gets its meaning from the working directory
  // /dev, and /dev/../proc/self/exe has to be recognised once its dots are resolved.
  for (const char* processRelative :
       {"/proc/self/exe", "/proc/4242/exe", "/dev/fd/3", "fd/3", "/dev/../proc/self/exe"}) {
    EXPECT_EQ(determineOwnPath(std::string(processRelative), process, fs).value(), dir / "bin/tolvane-bridge")
        << processRelative;
  }
  // With no executable reported there is nothing to fall back on, so bare and process-relative
  // names now fail.
  process.executable.reset();
  EXPECT_FALSE(determineOwnPath(std::string("tolvane-bridge"), process, fs).ok());
  EXPECT_FALSE(determineOwnPath(std::string("/proc/self/exe"), process, fs).ok());

  EXPECT_TRUE(determineOwnPath(std::nullopt, process, fs).failure().is(BridgeError::invalidArguments));
  EXPECT_TRUE(determineOwnPath(dir / "bin/not-executable", process, fs).failure().is(BridgeError::invalidArguments));
  EXPECT_TRUE(determineOwnPath(dir / "bin/missing", process, fs).failure().is(BridgeError::invalidArguments));
}

// Tells the user in Chinese that the hooks last for one session, that the Codex configuration is
// unchanged, and that the hooks must be checked and trusted through /hooks before Tolvane
// connects. It holds no apostrophe, so the expected script can put it between plain quotes.
const std::string kCodexNoticeText =
    "Tolvane：这是一次性会话 hooks；未修改 Codex 配置。请用 /hooks 检查并信任本地 Tolvane hooks。"
    "未信任前 Tolvane 会保持未连接。";
// Says in Chinese that the plugin is for one session, that the Claude configuration is unchanged,
// that no prompt was sent and that the model runs only after the user types. Like the other notice
// it needs no quote escaping.
const std::string kClaudeCodeNoticeText =
    "Tolvane：这是一次性会话插件；未修改 Claude 配置。没有发送提示词，模型仅在你输入后运行。";

TEST(SessionHookDocument, Shape) {
  // The same command is used for both tools: the builder stores the text it is given and does not
  // derive it from the event list.
  const std::string command = "'/opt/it'\\''s here/tolvane-bridge' hook 'claude-code'";
  for (const std::string tool : {"codex", "claude-code"}) {
    const std::string bytes = buildSessionHookDocument(hookEventList(tool), command).value();
    const json document = json::parse(bytes);
    const json& hooks = document.at("hooks");
    EXPECT_EQ(hooks.size(), tool == "codex" ? 7u : 9u);
    for (const auto& [event, entries] : hooks.items()) {
      ASSERT_EQ(entries.size(), 1u);
      const json& entry = entries[0];
      // Only Notification carries a matcher, because it also fires for things other than the
      // permission and elicitation prompts named below.
      EXPECT_EQ(entry.contains("matcher"), event == "Notification") << event;
      if (event == "Notification") {
        EXPECT_EQ(entry["matcher"], "permission_prompt|elicitation_dialog");
      }
      ASSERT_EQ(entry.at("hooks").size(), 1u);
      EXPECT_EQ(entry["hooks"][0], (json{{"type", "command"}, {"command", command}, {"timeout", 3}}));
      // The JSON library treats 3 and 3.0 as equal, so the comparison above would accept a
      // floating-point timeout. This check rules it out.
      EXPECT_TRUE(entry["hooks"][0]["timeout"].is_number_integer());
    }
    // Slashes bare, the backslash doubled as JSON requires, keys sorted.
    EXPECT_NE(bytes.find(R"("command": "'/opt/it'\\''s here/tolvane-bridge' hook 'claude-code'")"), std::string::npos);
    // A missing text on the left gives npos, the largest value, so the comparison fails then as
    // well as on a wrong order.
    EXPECT_LT(bytes.find("\"command\""), bytes.find("\"timeout\""));
    EXPECT_LT(bytes.find("\"timeout\""), bytes.find("\"type\""));
  }
  const std::string claude = buildSessionHookDocument(hookEventList("claude-code"), command).value();
  // The ten spaces come from two-space indentation at depth five: root, hooks, event list, entry,
  // inner list. The outer "hooks" key is followed by a brace and cannot match.
  EXPECT_LT(claude.find("\"hooks\": [\n          {"), claude.find("\"matcher\""));
  EXPECT_LT(claude.find("\"Elicitation\""), claude.find("\"Notification\""));
  EXPECT_LT(claude.find("\"StopFailure\""), claude.find("\"UserPromptSubmit\""));
}

TEST(CodexToolSetup, FourteenOverridesInListOrder) {
  const std::string command = hookCommandLine("/opt/a \"b\\c/tolvane-bridge", "codex");
  EXPECT_EQ(command, "'/opt/a \"b\\c/tolvane-bridge' hook 'codex'");
  const ToolSetup setup = codexToolSetup(command).value();
  ASSERT_EQ(setup.arguments.size(), 14u);
  const char* order[] = {"SessionStart", "UserPromptSubmit", "PermissionRequest", "PostToolUse",
                         "Stop",         "Interrupt",        "SessionEnd"};
  // Arguments come in pairs, the option at the even index and its override at the odd one. For i =
  // 1 that is index 2 for -c and index 3 for hooks.UserPromptSubmit.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(setup.arguments[2 * i], "-c");
    EXPECT_EQ(setup.arguments[2 * i + 1],
              std::string("hooks.") + order[i] +
                  R"(=[{hooks=[{type="command",command="'/opt/a \"b\\c/tolvane-bridge' hook 'codex'",timeout=3}]}])");
  }
  EXPECT_EQ(setup.notice, kCodexNoticeText);
}

TEST(CodexToolSetup, DeleteIsEscapedForToml) {
  EXPECT_EQ(tomlSafeJsonString("a\x7f"
                               "b/c\n")
                .value(),
            "\"a\\u007fb/c\\n\"");
}

TEST(PluginManifest, ExactBytes) {
  // Compact, with sorted keys and no line feed at the end.
  EXPECT_EQ(pluginManifest().value(),
            R"({"description":"Local lifecycle metadata for Tolvane. No prompts or transcripts.",)"
            R"("name":"tolvane-status","version":"1.0.0"})");
}

// Gives each test its own directory tree and pipe. Nothing creates base beforehand, so whatever
// appears below it was made by the run.
class RunPrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makeDirectories(dir / "bin");
    testing::writeFile(dir / "bin/tolvane-bridge", "", 0755);
    testing::makeDirectories(project);
    testing::writeFile(agent, "", 0755);
    ::pipe(output);
  }
  void TearDown() override {
    ::close(output[0]);
    ::close(output[1]);
  }
  // Builds a new context on every call from the members, so a test can replace environment between
  // two calls. The random source is shared, so its count carries on from one call to the next.
  Status prepare(const std::string& tool, const std::vector<std::string>& words, FileSystem& fs) {
    PrepareContext context{environment, dir / "bin/tolvane-bridge", fs, random, process, output[1]};
    return runPrepare(tool, words, context);
  }
  // Closing the write end first makes the read return at once when nothing was printed; otherwise
  // it would block. It also means that no prepare call may follow in the same test.
  std::string printed() {
    ::close(output[1]);
    // Keeps TearDown from closing a descriptor number that may have been given out again in the
    // meantime.
    output[1] = -1;
    char buffer[4096];
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

  // Has to stay ahead of project, agent and environment: members are initialised in order of
  // declaration, and those three are built from it.
  testing::TempDir dir;
  std::string project = dir / "it's a $HOME `x` \\ dir";
  std::string agent = dir / "agent";
  // Written with ./ and a trailing slash on purpose. The launcher is expected to export the tidied
  // base/events, and the run directories land beside it in base/launchers.
  EnvironmentSnapshot environment{{"TOLVANE_EVENT_DIR", dir / "base/./events/"}};
  testing::CountingRandomSource random;
  FixedProcess process;
  int output[2] = {-1, -1};
};

TEST_F(RunPrepareTest, CodexLauncherText) {
  PosixFileSystem fs;
  ASSERT_TRUE(prepare("codex", {"--project", project, "--tool-path", agent}, fs).ok());
  // The ID is a version 4 UUID: the 4 and the 8 are its fixed version and variant digits, and the
  // final 1 comes from the counting source.
  const std::string run = dir / "base/launchers/00000000-0000-4000-8000-000000000001";
  EXPECT_EQ(printed(), run + "/Tolvane-codex.command\n");
  // Three layers of quoting meet here. The command quotes its own words for the shell, TOML wraps
  // it in double quotes, and the launcher quotes the whole override again, which turns 'codex'
  // into '\''codex'\''.
  const std::string quotedCommand = "\"'\\''" + dir.path() + "/bin/tolvane-bridge'\\'' hook '\\''codex'\\''\"";
  std::string expected = "#!/bin/zsh\nset -eu\ncd -- '" + dir.path() + "/it'\\''s a $HOME `x` \\ dir'\n" +
                         "unset TOLVANE_TASK_ID\nunset TOLVANE_LAUNCH_ID\n" + "export TOLVANE_PROJECT_KEY='" +
                         dir.path() + "/it'\\''s a $HOME `x` \\ dir'\n" + "export TOLVANE_EVENT_DIR='" + dir.path() +
                         "/base/events'\n" + "printf '%s\\n' '" + kCodexNoticeText + "'\n" + "exec '" + agent + "'";
  for (const char* event :
       {"SessionStart", "UserPromptSubmit", "PermissionRequest", "PostToolUse", "Stop", "Interrupt", "SessionEnd"}) {
    expected += std::string(" '-c' 'hooks.") + event + "=[{hooks=[{type=\"command\",command=" + quotedCommand +
                ",timeout=3}]}]'";
  }
  expected += "\n";
  EXPECT_EQ(testing::readFile(run + "/Tolvane-codex.command"), expected);
  EXPECT_EQ(testing::modeOf(run + "/Tolvane-codex.command"), 0700u);
  // The exact listing also shows that no temporary file is left behind.
  EXPECT_EQ(testing::listTree(run), (std::vector<std::string>{"Tolvane-codex.command", "hooks.json"}));
}

TEST_F(RunPrepareTest, ClaudeCodeLauncherAndPlugin) {
  PosixFileSystem fs;
  ASSERT_TRUE(prepare("claude-code",
                      {"--task", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16", "--launch-id",
                       "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "--tool-path", agent, "--project", project},
                      fs)
                  .ok());
  const std::string run = dir / "base/launchers/00000000-0000-4000-8000-000000000001";
  const std::string plugin = run + "/tolvane-status-plugin";
  EXPECT_EQ(testing::readFile(run + "/Tolvane-claude-code.command"),
            "#!/bin/zsh\nset -eu\ncd -- '" + dir.path() + "/it'\\''s a $HOME `x` \\ dir'\n" +
                "export TOLVANE_TASK_ID='3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16'\n" +
                "export TOLVANE_LAUNCH_ID='AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE'\n" + "export TOLVANE_PROJECT_KEY='" +
                dir.path() + "/it'\\''s a $HOME `x` \\ dir'\n" + "export TOLVANE_EVENT_DIR='" + dir.path() +
                "/base/events'\n" + "printf '%s\\n' '" + kClaudeCodeNoticeText + "'\n" + "exec '" + agent +
                "' '--plugin-dir' '" + plugin + "'\n");
  EXPECT_EQ(testing::listTree(run),
            (std::vector<std::string>{"Tolvane-claude-code.command", "hooks.json", "tolvane-status-plugin",
                                      "tolvane-status-plugin/.claude-plugin",
                                      "tolvane-status-plugin/.claude-plugin/plugin.json", "tolvane-status-plugin/hooks",
                                      "tolvane-status-plugin/hooks/hooks.json"}));
  // The plugin carries its own copy of the run's hook document, and the two must not drift apart.
  EXPECT_EQ(testing::readFile(plugin + "/hooks/hooks.json"), testing::readFile(run + "/hooks.json"));
  EXPECT_EQ(testing::readFile(plugin + "/.claude-plugin/plugin.json"), pluginManifest().value());
  // The empty string stands for the run directory itself.
  for (const char* directory :
       {"", "/tolvane-status-plugin", "/tolvane-status-plugin/hooks", "/tolvane-status-plugin/.claude-plugin"}) {
    EXPECT_EQ(testing::modeOf(run + directory), 0700u) << directory;
  }
  EXPECT_EQ(testing::modeOf(dir / "base/launchers"), 0700u);
  EXPECT_FALSE(testing::exists(dir / "base/events")) << "the events directory is only named, not made";
}

TEST_F(RunPrepareTest, FailuresPrintNothingAndLeaveNoLauncher) {
  PosixFileSystem fs;
  EXPECT_TRUE(prepare("codex", {"--project", project}, fs).failure().is(BridgeError::invalidArguments));
  EXPECT_FALSE(testing::exists(dir / "base")) << "bad options create nothing";

  ::chmod((dir / "bin/tolvane-bridge").c_str(), 0644);
  EXPECT_TRUE(
      prepare("codex", {"--project", project, "--tool-path", agent}, fs).failure().is(BridgeError::invalidArguments));
  EXPECT_EQ(testing::listTree(dir / "base/launchers"), std::vector<std::string>{"00000000-0000-4000-8000-000000000001"})
      << "an empty run directory stays";
  ::chmod((dir / "bin/tolvane-bridge").c_str(), 0755);

  testing::FaultyFileSystem faulty;
  // Lets the first rename through and fails the second as if the disk were full. The first puts
  // hooks.json in place, the second would have published the launcher, so only hooks.json remains.
  faulty.inject({testing::FaultyFileSystem::Call::renameat, 2, ENOSPC});
  EXPECT_TRUE(
      prepare("codex", {"--project", project, "--tool-path", agent}, faulty).failure().is(BridgeError::writeFailed));
  EXPECT_EQ(testing::listTree(dir / "base/launchers/00000000-0000-4000-8000-000000000002"),
            std::vector<std::string>{"hooks.json"});

  environment = EnvironmentSnapshot{{"TOLVANE_EVENT_DIR", "relative"}};
  EXPECT_TRUE(prepare("codex", {"--project", project, "--tool-path", agent}, fs).failure().is(BridgeError::unsafePath));
  // The pipe keeps anything written earlier, so this one check covers every failed call above.
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace tolvane
