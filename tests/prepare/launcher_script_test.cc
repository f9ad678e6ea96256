/*
 * Pins the exact text launcherScript produces from the options, the events directory, the notice
 * and the agent's arguments. One test covers a run without IDs, the other a run with both; the
 * whole script is compared, so a change in line order or quoting fails.
 */
#include "prepare/launcher_script.h"

#include <gtest/gtest.h>

#include "records/uuid_text.h"
#include "support/notices.h"

namespace tolvane {
namespace {

// Every value is one single-quoted word, whatever it holds: a quote, a
// dollar, a backquote and a backslash in the project path stay text.
const std::string kProject = "/src/it's a $HOME `x` \\ dir";
// A single-quoted shell word cannot contain an apostrophe. Each one therefore closes the word,
// adds an escaped apostrophe and opens the word again: it's becomes 'it'\''s'.
const std::string kQuotedProject = "'/src/it'\\''s a $HOME `x` \\ dir'";

// The unset lines matter when the launcher starts from a shell that already exported the IDs of
// another task; without them the agent would inherit those.
TEST(LauncherScript, WithoutTaskAndLaunchTheInheritedOnesAreUnset) {
  const PrepareOptions options{"codex", std::nullopt, std::nullopt, kProject, "/opt/bin/codex"};
  EXPECT_EQ(launcherScript(options, "/h/events", test::kCodexNoticeText, {"-c", "hooks.Stop=[{x=\"y\"}]"}),
            "#!/bin/zsh\nset -eu\ncd -- " + kQuotedProject +
                "\n"
                "unset TOLVANE_TASK_ID\nunset TOLVANE_LAUNCH_ID\n"
                "export TOLVANE_PROJECT_KEY=" +
                kQuotedProject +
                "\n"
                "export TOLVANE_EVENT_DIR='/h/events'\n"
                "printf '%s\\n' '" +
                test::kCodexNoticeText +
                "'\n"
                "exec '/opt/bin/codex' '-c' 'hooks.Stop=[{x=\"y\"}]'\n");
}

TEST(LauncherScript, TaskAndLaunchAreExportedInUpperCase) {
  // The IDs go in as lower-case text and are parsed, so the script shows the case chosen on
  // output, not the one typed.
  const PrepareOptions options{"claude-code", parseUuidText("3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"),
                               parseUuidText("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"), kProject, "/opt/bin/claude"};
  // The apostrophe in the events directory shows that this value is quoted like the project path.
  EXPECT_EQ(launcherScript(options, "/h/it's/events", test::kClaudeCodeNoticeText, {"--plugin-dir", "/r/p"}),
            "#!/bin/zsh\nset -eu\ncd -- " + kQuotedProject +
                "\n"
                "export TOLVANE_TASK_ID='3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16'\n"
                "export TOLVANE_LAUNCH_ID='AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE'\n"
                "export TOLVANE_PROJECT_KEY=" +
                kQuotedProject +
                "\n"
                "export TOLVANE_EVENT_DIR='/h/it'\\''s/events'\n"
                "printf '%s\\n' '" +
                test::kClaudeCodeNoticeText +
                "'\n"
                "exec '/opt/bin/claude' '--plugin-dir' '/r/p'\n");
}

}  // namespace
}  // namespace tolvane
