/*
 * Builds the arguments and notice for launching two agents. For Codex the hooks travel inside the
 * arguments themselves; for Claude Code they go into files under the run directory, and the
 * arguments carry only the plugin path. A step that fails ends the call with its own failure, and
 * nothing here removes what earlier steps created.
 */
#include "prepare/tool_setup.h"

#include "base/vocabulary.h"
#include "prepare/session_hooks.h"
#include "records/records.h"
#include "storage/atomic_write.h"
#include "storage/layout.h"

namespace tolvane {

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
  // Encoded once, ahead of the loop, since every event gets the same command; text that is not
  // UTF-8 fails here.
  Result<std::string> command = tomlSafeJsonString(commandLine);
  if (!command.ok()) return command.failure();
  ToolSetup setup{{}, kCodexNotice};
  const std::string timeout = std::to_string(kHookTimeoutSeconds);
  for (const HookEvent event : hookEventList(kToolCodex)) {
    setup.arguments.emplace_back("-c");
    // The encoded command brings its own quotation marks, so none are added around it.
    setup.arguments.push_back("hooks." + std::string(hookEventText(event)) + "=[{hooks=[{type=\"command\",command=" +
                              command.value() + ",timeout=" + timeout + "}]}]");
  }
  return setup;
}

Result<std::string> pluginManifest() {
  // The writer sorts keys, so description comes first in the bytes, whatever the order here.
  return encodeTextMap({
      {"name", "tolvane-status"},
      {"version", "1.0.0"},
      {"description", "Local lifecycle metadata for Tolvane. No prompts or transcripts."},
  });
}

Result<ToolSetup> claudeCodeToolSetup(FileSystem& fs, RandomSource& random, const PrivateDirectory& runDirectory,
                                      const std::string& document) {
  Result<std::string> manifest = pluginManifest();
  if (!manifest.ok()) return manifest.failure();
  Result<PrivateDirectory> plugin = ensurePrivateSubdirectory(fs, runDirectory, kPluginDirectoryName);
  if (!plugin.ok()) return plugin.failure();
  Result<PrivateDirectory> manifestDirectory =
      ensurePrivateSubdirectory(fs, plugin.value(), kPluginManifestDirectoryName);
  if (!manifestDirectory.ok()) return manifestDirectory.failure();
  if (Status written =
          writeAtomically(fs, random, manifest.value(), manifestDirectory.value(), kPluginManifestName, kJsonFileMode);
      !written.ok()) {
    return written.failure();
  }
  Result<PrivateDirectory> hooksDirectory = ensurePrivateSubdirectory(fs, plugin.value(), kPluginHooksDirectoryName);
  if (!hooksDirectory.ok()) return hooksDirectory.failure();
  if (Status written = writeAtomically(fs, random, document, hooksDirectory.value(), kHookDocumentName, kJsonFileMode);
      !written.ok()) {
    return written.failure();
  }
  // The path is the plugin's root, not either subdirectory.
  return ToolSetup{{"--plugin-dir", plugin.value().path()}, kClaudeCodeNotice};
}

}  // namespace tolvane
