/*
 * Pins down how a program works out its own path, and what the JSON document that registers hook
 * commands looks like. The path cases run determineOwnPath against real files in a temporary
 * directory but with a made-up process, so the working directory and the executable can be changed
 * between calls. The document cases pass one tool's hookEventList and a command to
 * buildSessionHookDocument, then check the parsed content and, where order matters, the raw bytes.
 */
#include "prepare/session_hooks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixed_seams.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

using nlohmann::json;
using FixedProcess = test::FixedProcessInfo;

TEST(OwnPath, FromArgumentZero) {
  test::TempDir dir;
  test::makeDirectories(dir / "bin");
  test::writeFile(dir / "bin/tolvane-bridge", "", 0755);
  test::writeFile(dir / "bin/not-executable", "", 0644);
  PosixFileSystem fs;
  FixedProcess process;
  process.directory = dir / "bin/sub";
  process.executable = dir / "bin/tolvane-bridge";

  EXPECT_EQ(determineOwnPath(dir / "bin/tolvane-bridge", process, fs).value(), dir / "bin/tolvane-bridge");
  // bin/sub is never created, so '..' has to be resolved in the text: bin/sub/../tolvane-bridge
  // becomes bin/tolvane-bridge without a lookup of sub.
  EXPECT_EQ(determineOwnPath(std::string("../tolvane-bridge"), process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(std::string("./.././/tolvane-bridge"), process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(dir / "bin/./x/../tolvane-bridge", process, fs).value(), dir / "bin/tolvane-bridge");

  // A bare name is never looked up in the working directory.
  process.directory = dir / "bin";
  // The fallback path is normalised as well: './' is gone from the expected result.
  process.executable = dir / "bin/./tolvane-bridge";
  EXPECT_EQ(determineOwnPath(std::string("not-executable"), process, fs).value(), dir / "bin/tolvane-bridge");
  EXPECT_EQ(determineOwnPath(std::string("tolvane-bridge"), process, fs).value(), dir / "bin/tolvane-bridge");
  // So is a name that means "this process" to whoever resolves it.
  process.directory = "/dev";
  // With /dev as the working directory, fd/3 means /dev/fd/3, and /dev/../proc/self/exe shortens
  // to /proc/self/exe, so the given text alone does not show what such a name refers to.
  for (const char* processRelative :
       {"/proc/self/exe", "/proc/4242/exe", "/dev/fd/3", "fd/3", "/dev/../proc/self/exe"}) {
    EXPECT_EQ(determineOwnPath(std::string(processRelative), process, fs).value(), dir / "bin/tolvane-bridge")
        << processRelative;
  }
  // Without a known executable these names have nothing to fall back on, so they fail.
  process.executable.reset();
  EXPECT_FALSE(determineOwnPath(std::string("tolvane-bridge"), process, fs).ok());
  EXPECT_FALSE(determineOwnPath(std::string("/proc/self/exe"), process, fs).ok());

  EXPECT_EQ(determineOwnPath(std::nullopt, process, fs).failure().reason(), Reason::noArgumentZero);
  EXPECT_EQ(determineOwnPath(dir / "bin/not-executable", process, fs).failure(),
            Failure::of(Reason::ownPathNotExecutable).withGiven(dir / "bin/not-executable").withError(EACCES));
  EXPECT_EQ(determineOwnPath(dir / "bin/missing", process, fs).failure(),
            Failure::of(Reason::ownPathNotExecutable).withGiven(dir / "bin/missing").withError(ENOENT));
}

TEST(SessionHookDocument, Shape) {
  const std::string command = "'/opt/it'\\''s here/tolvane-bridge' hook 'claude-code'";
  for (const std::string tool : {"codex", "claude-code"}) {
    const std::string bytes = buildSessionHookDocument(hookEventList(tool), command).value();
    const json document = json::parse(bytes);
    const json& hooks = document.at("hooks");
    EXPECT_EQ(hooks.size(), 9u);
    for (const auto& [event, entries] : hooks.items()) {
      ASSERT_EQ(entries.size(), 1u);
      const json& entry = entries[0];
      EXPECT_EQ(entry.contains("matcher"), event == "Notification") << event;
      if (event == "Notification") {
        EXPECT_EQ(entry["matcher"], "permission_prompt|elicitation_dialog");
      }
      ASSERT_EQ(entry.at("hooks").size(), 1u);
      EXPECT_EQ(entry["hooks"][0], (json{{"type", "command"}, {"command", command}, {"timeout", 3}}));
      // The JSON library compares 3 and 3.0 as equal, so the line above would let a float through.
      EXPECT_TRUE(entry["hooks"][0]["timeout"].is_number_integer());
    }
    // Slashes bare, the backslash doubled as JSON requires, keys sorted.
    EXPECT_NE(bytes.find(R"("command": "'/opt/it'\\''s here/tolvane-bridge' hook 'claude-code'")"), std::string::npos);
    EXPECT_LT(bytes.find("\"command\""), bytes.find("\"timeout\""));
    EXPECT_LT(bytes.find("\"timeout\""), bytes.find("\"type\""));
  }
  const std::string claude = buildSessionHookDocument(hookEventList("claude-code"), command).value();
  // find returns npos, the largest value, for text that is missing, so an absent left-hand text
  // fails the comparison.
  EXPECT_LT(claude.find("\"hooks\": [\n          {"), claude.find("\"matcher\""));
  EXPECT_LT(claude.find("\"Elicitation\""), claude.find("\"Notification\""));
  EXPECT_LT(claude.find("\"StopFailure\""), claude.find("\"UserPromptSubmit\""));
  const json codex = json::parse(buildSessionHookDocument(hookEventList("codex"), command).value())["hooks"];
  std::vector<std::string> codexEvents;
  // The parsed object iterates in key order, so the expected list is alphabetical.
  for (const auto& [event, entries] : codex.items()) codexEvents.push_back(event);
  EXPECT_EQ(codexEvents,
            (std::vector<std::string>{"Interrupt", "PermissionRequest", "PostModelRequest", "PostToolUse",
                                      "PreModelRequest", "SessionEnd", "SessionStart", "Stop", "UserPromptSubmit"}));
}

}  // namespace
}  // namespace tolvane
