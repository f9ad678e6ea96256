#include "prepare/tool_setup.h"

#include "prepare/session_hooks.h"
#include "records/records.h"
#include "storage/atomic_write.h"
#include "storage/paths.h"

namespace tolvane {

namespace {

constexpr mode_t kJsonFileMode = 0600;

}  // namespace

Result<std::string> tomlSafeJsonString(const std::string& text) {
  Result<std::string> quoted = jsonQuoted(text);
  if (!quoted.ok()) return quoted;
  std::string safe;
  // 0x7F is never part of a multi-byte UTF-8 sequence, so each such byte is
  // the character itself.
  for (const char byte : quoted.value()) {
    if (byte == '\x7f')
      safe += "\\u007f";
    else
      safe += byte;
  }
  return safe;
}

Result<ToolSetup> codexToolSetup(const std::string& commandLine) {
  Result<std::string> command = tomlSafeJsonString(commandLine);
  if (!command.ok()) return command.failure();
  ToolSetup setup{{}, kCodexNotice};
  for (const std::string_view event : hookEventList("codex")) {
    setup.arguments.emplace_back("-c");
    setup.arguments.push_back("hooks." + std::string(event) + "=[{hooks=[{type=\"command\",command=" + command.value() +
                              ",timeout=3}]}]");
  }
  return setup;
}

Result<std::string> pluginManifest() {
  return encodeTextMap({
      {"name", "tolvane-status"},
      {"version", "1.0.0"},
      {"description", "Local lifecycle metadata for Tolvane. No prompts or transcripts."},
  });
}

Result<ToolSetup> claudeCodeToolSetup(FileSystem& fs, RandomSource& random, const std::string& runDirectory,
                                      const std::string& document) {
  const std::string pluginDirectory = joinPath(runDirectory, kPluginDirectoryName);
  Result<std::string> manifest = pluginManifest();
  if (!manifest.ok()) return manifest.failure();
  // writeAtomically makes each parent private, which creates the plugin
  // directory and its two subdirectories.
  if (Status written = writeAtomically(fs, random, manifest.value(),
                                       joinPath(pluginDirectory, ".claude-plugin/plugin.json"), kJsonFileMode);
      !written.ok()) {
    return written.failure();
  }
  if (Status written =
          writeAtomically(fs, random, document, joinPath(pluginDirectory, "hooks/hooks.json"), kJsonFileMode);
      !written.ok()) {
    return written.failure();
  }
  return ToolSetup{{"--plugin-dir", pluginDirectory}, kClaudeCodeNotice};
}

}  // namespace tolvane
