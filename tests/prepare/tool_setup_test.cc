/*
 * Pins the exact text meant for the tools: Codex arguments built from a quoted hook command, and
 * the bytes of the plugin manifest.
 */
#include "prepare/tool_setup.h"

#include <gtest/gtest.h>

#include "prepare/session_hooks.h"
#include "support/notices.h"

namespace tolvane {
namespace {

using test::kCodexNoticeText;

TEST(CodexToolSetup, EighteenOverridesInListOrder) {
  const std::string command = hookCommandLine("/opt/a \"b\\c/tolvane-bridge", "codex");
  EXPECT_EQ(command, "'/opt/a \"b\\c/tolvane-bridge' hook 'codex'");
  const ToolSetup setup = codexToolSetup(command).value();
  const char* order[] = {"SessionStart", "UserPromptSubmit", "PermissionRequest",
                         "PostToolUse",  "PreModelRequest",  "PostModelRequest",
                         "Stop",         "Interrupt",        "SessionEnd"};
  // Two arguments per event, '-c' and its value, so nine events give 18.
  ASSERT_EQ(setup.arguments.size(), 2 * std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(setup.arguments[2 * i], "-c");
    // The path's double quote and backslash come out escaped inside the TOML string; the single
    // quotes around the path need nothing.
    EXPECT_EQ(setup.arguments[2 * i + 1],
              std::string("hooks.") + order[i] +
                  R"(=[{hooks=[{type="command",command="'/opt/a \"b\\c/tolvane-bridge' hook 'codex'",timeout=3}]}])");
  }
  EXPECT_EQ(setup.notice, kCodexNoticeText);
}

TEST(CodexToolSetup, DeleteIsEscapedForToml) {
  // TOML forbids a raw DEL in strings. The literal is split because '\x7fb' would read b as
  // another hex digit.
  EXPECT_EQ(tomlSafeJsonString("a\x7f"
                               "b/c\n")
                .value(),
            "\"a\\u007fb/c\\n\"");
}

TEST(PluginManifest, ExactBytes) {
  EXPECT_EQ(pluginManifest().value(),
            R"({"description":"Local lifecycle metadata for Tolvane. No prompts or transcripts.",)"
            R"("name":"tolvane-status","version":"1.0.0"})");
}

}  // namespace
}  // namespace tolvane
