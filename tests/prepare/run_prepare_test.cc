#include "prepare/run_prepare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "prepare/tool_setup.h"
#include "support/faulty_file_system.h"
#include "support/fixed_seams.h"
#include "support/notices.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using nlohmann::json;

using FixedProcess = test::FixedProcessInfo;

using test::kClaudeCodeNoticeText;
using test::kCodexNoticeText;

class RunPrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::makeDirectories(dir / "bin");
    test::writeFile(dir / "bin/tolvane-bridge", "", 0755);
    test::makeDirectories(project);
    test::writeFile(agent, "", 0755);
    ::pipe(output);
  }
  void TearDown() override {
    ::close(output[0]);
    ::close(output[1]);
  }
  Status prepare(const std::string& tool, const std::vector<std::string>& words, FileSystem& fs) {
    PrepareContext context{environment, dir / "bin/tolvane-bridge", fs, random, process, output[1]};
    return runPrepare(tool, words, context);
  }
  std::string printed() {
    ::close(output[1]);
    output[1] = -1;
    char buffer[4096];
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

  test::TempDir dir;
  std::string project = dir / "it's a $HOME `x` \\ dir";
  std::string agent = dir / "agent";
  EnvironmentSnapshot environment{{"TOLVANE_EVENT_DIR", dir / "base/./events/"}};
  test::CountingRandomSource random;
  FixedProcess process;
  int output[2] = {-1, -1};
};

TEST_F(RunPrepareTest, CodexLauncherText) {
  PosixFileSystem fs;
  ASSERT_TRUE(prepare("codex", {"--project", project, "--tool-path", agent}, fs).ok());
  const std::string run = dir / "base/launchers/00000000-0000-4000-8000-000000000001";
  EXPECT_EQ(printed(), run + "/Tolvane-codex.command\n");
  const std::string quotedCommand = "\"'\\''" + dir.path() + "/bin/tolvane-bridge'\\'' hook '\\''codex'\\''\"";
  std::string expected = "#!/bin/zsh\nset -eu\ncd -- '" + dir.path() + "/it'\\''s a $HOME `x` \\ dir'\n" +
                         "unset TOLVANE_TASK_ID\nunset TOLVANE_LAUNCH_ID\n" + "export TOLVANE_PROJECT_KEY='" +
                         dir.path() + "/it'\\''s a $HOME `x` \\ dir'\n" + "export TOLVANE_EVENT_DIR='" + dir.path() +
                         "/base/events'\n" + "printf '%s\\n' '" + kCodexNoticeText + "'\n" + "exec '" + agent + "'";
  for (const char* event : {"SessionStart", "UserPromptSubmit", "PermissionRequest", "PostToolUse", "PreModelRequest",
                            "PostModelRequest", "Stop", "Interrupt", "SessionEnd"}) {
    expected += std::string(" '-c' 'hooks.") + event + "=[{hooks=[{type=\"command\",command=" + quotedCommand +
                ",timeout=3}]}]'";
  }
  expected += "\n";
  EXPECT_EQ(test::readFile(run + "/Tolvane-codex.command"), expected);
  EXPECT_EQ(test::modeOf(run + "/Tolvane-codex.command"), 0700u);
  EXPECT_EQ(test::listTree(run), (std::vector<std::string>{"Tolvane-codex.command", "hooks.json"}));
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
  EXPECT_EQ(test::readFile(run + "/Tolvane-claude-code.command"),
            "#!/bin/zsh\nset -eu\ncd -- '" + dir.path() + "/it'\\''s a $HOME `x` \\ dir'\n" +
                "export TOLVANE_TASK_ID='3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16'\n" +
                "export TOLVANE_LAUNCH_ID='AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE'\n" + "export TOLVANE_PROJECT_KEY='" +
                dir.path() + "/it'\\''s a $HOME `x` \\ dir'\n" + "export TOLVANE_EVENT_DIR='" + dir.path() +
                "/base/events'\n" + "printf '%s\\n' '" + kClaudeCodeNoticeText + "'\n" + "exec '" + agent +
                "' '--plugin-dir' '" + plugin + "'\n");
  EXPECT_EQ(test::listTree(run),
            (std::vector<std::string>{"Tolvane-claude-code.command", "hooks.json", "tolvane-status-plugin",
                                      "tolvane-status-plugin/.claude-plugin",
                                      "tolvane-status-plugin/.claude-plugin/plugin.json", "tolvane-status-plugin/hooks",
                                      "tolvane-status-plugin/hooks/hooks.json"}));
  EXPECT_EQ(test::readFile(plugin + "/hooks/hooks.json"), test::readFile(run + "/hooks.json"));
  EXPECT_EQ(test::readFile(plugin + "/.claude-plugin/plugin.json"), pluginManifest().value());
  for (const char* directory :
       {"", "/tolvane-status-plugin", "/tolvane-status-plugin/hooks", "/tolvane-status-plugin/.claude-plugin"}) {
    EXPECT_EQ(test::modeOf(run + directory), 0700u) << directory;
  }
  EXPECT_EQ(test::modeOf(dir / "base/launchers"), 0700u);
  EXPECT_FALSE(test::exists(dir / "base/events")) << "the events directory is only named, not made";
}

TEST_F(RunPrepareTest, FailuresPrintNothingAndLeaveNoLauncher) {
  PosixFileSystem fs;
  EXPECT_EQ(prepare("codex", {"--project", project}, fs).failure().reason(), Reason::required);
  EXPECT_FALSE(test::exists(dir / "base")) << "bad options create nothing";

  ::chmod((dir / "bin/tolvane-bridge").c_str(), 0644);
  EXPECT_EQ(prepare("codex", {"--project", project, "--tool-path", agent}, fs).failure().reason(),
            Reason::ownPathNotExecutable);
  EXPECT_FALSE(test::exists(dir / "base")) << "an own path the hooks cannot run creates nothing";
  ::chmod((dir / "bin/tolvane-bridge").c_str(), 0755);

  test::FaultyFileSystem faulty;
  faulty.inject({test::FaultyFileSystem::Call::renameat, 2, ENOSPC});
  EXPECT_EQ(prepare("codex", {"--project", project, "--tool-path", agent}, faulty).failure().reason(),
            Reason::cannotRename);
  EXPECT_EQ(test::listTree(dir / "base/launchers/00000000-0000-4000-8000-000000000001"),
            std::vector<std::string>{"hooks.json"});

  environment = EnvironmentSnapshot{{"TOLVANE_EVENT_DIR", "relative"}};
  EXPECT_EQ(prepare("codex", {"--project", project, "--tool-path", agent}, fs).failure().reason(), Reason::notAbsolute);
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace tolvane
