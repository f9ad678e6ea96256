/*
 * Runs runPrepare on real files in a temporary directory and compares the launcher it leaves, its
 * mode and the printed path with what launcherScript, codexToolSetup and pluginManifest give for
 * the same input. A fixed process identity and a counting random source make the run directory's
 * name known beforehand. prepare() writes to a pipe that printed() then reads; printed() closes
 * the write end, so it has to follow the last run of a test.
 */
#include "prepare/run_prepare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "prepare/launcher_script.h"
#include "prepare/session_hooks.h"
#include "prepare/tool_setup.h"
#include "records/uuid_text.h"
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
    // Taken once the file exists, because the own path must turn out to be the very file the
    // process says it is running.
    process.identity = test::identityOf(dir / "bin/tolvane-bridge");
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
  // Closing the write end first lets read see the end of the pipe, so a run that printed nothing
  // gives an empty string instead of blocking. One read is enough, as the run is over and its one
  // line fits the buffer.
  std::string printed() {
    ::close(output[1]);
    // Keeps TearDown from closing this number again after it may have gone to another descriptor;
    // close(-1) merely fails.
    output[1] = -1;
    char buffer[4096];
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

  // Declared first because project, agent and environment are built from it, and members are
  // initialised in declaration order.
  test::TempDir dir;
  // Quote, spaces, dollar sign, backquotes and backslash all mean something to a shell. The
  // expected script comes from launcherScript with this same string, so the comparison shows that
  // the path reaches it unaltered.
  std::string project = dir / "it's a $HOME `x` \\ dir";
  std::string agent = dir / "agent";
  EnvironmentSnapshot environment{{"TOLVANE_EVENT_DIR", dir / "base/./events/"}};
  test::CountingRandomSource random;
  FixedProcess process;
  int output[2] = {-1, -1};
};

// The launcher of a run: the options as given, the events directory
// standardised, the agent's hook overrides for the program's own path.
TEST_F(RunPrepareTest, CodexLauncher) {
  PosixFileSystem fs;
  ASSERT_TRUE(prepare("codex", {"--project", project, "--tool-path", agent}, fs).ok());
  // The counting source's first draw ends in 1; the 4 and the 8 are the version and variant digits
  // of a random UUID.
  const std::string run = dir / "base/launchers/00000000-0000-4000-8000-000000000001";
  EXPECT_EQ(printed(), run + "/Tolvane-codex.command\n");
  const PrepareOptions options{"codex", std::nullopt, std::nullopt, project, agent};
  const ToolSetup setup = codexToolSetup(hookCommandLine(dir / "bin/tolvane-bridge", "codex")).value();
  EXPECT_EQ(test::readFile(run + "/Tolvane-codex.command"),
            launcherScript(options, dir / "base/events", kCodexNoticeText, setup.arguments));
  // Each override is two arguments, the flag and its value, so nine make 18.
  EXPECT_EQ(setup.arguments.size(), 18u) << "nine -c overrides";
  EXPECT_EQ(test::modeOf(run + "/Tolvane-codex.command"), 0700u);
  // Comparing the whole listing also shows that no temporary file stays behind and that codex gets
  // no plugin directory.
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
  const PrepareOptions options{"claude-code", parseUuidText("3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"),
                               parseUuidText("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"), project, agent};
  EXPECT_EQ(test::readFile(run + "/Tolvane-claude-code.command"),
            launcherScript(options, dir / "base/events", kClaudeCodeNoticeText, {"--plugin-dir", plugin}));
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
  // The second renameat fails. The first has by then put hooks.json in place, so that file alone
  // remains: the launcher is renamed last and cannot appear without its hooks.
  faulty.inject({test::FaultyFileSystem::Call::renameat, 2, ENOSPC});
  EXPECT_EQ(prepare("codex", {"--project", project, "--tool-path", agent}, faulty).failure().reason(),
            Reason::cannotRename);
  EXPECT_EQ(test::listTree(dir / "base/launchers/00000000-0000-4000-8000-000000000001"),
            std::vector<std::string>{"hooks.json"});

  environment = EnvironmentSnapshot{{"TOLVANE_EVENT_DIR", "relative"}};
  EXPECT_EQ(prepare("codex", {"--project", project, "--tool-path", agent}, fs).failure().reason(), Reason::notAbsolute);
  // Read once after four failed runs on the same pipe, so a line from any of them would show here.
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace tolvane
