// What each agent needs besides the shared document: its arguments on the
// exec line and the one-line notice the launcher prints before starting it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/random_source.h"
#include "storage/file_system.h"
#include "storage/private_directory.h"

namespace tolvane {

inline constexpr std::string_view kCodexNotice =
    "Tolvane：这是一次性会话 hooks；未修改 Codex 配置。请用 /hooks 检查并信任本地 Tolvane hooks。"
    "未信任前 Tolvane 会保持未连接。";
inline constexpr std::string_view kClaudeCodeNotice =
    "Tolvane：这是一次性会话插件；未修改 Claude 配置。没有发送提示词，模型仅在你输入后运行。";

struct ToolSetup {
  std::vector<std::string> arguments;
  std::string_view notice;
};

// The hook command line as a JSON string fit for a TOML basic string: the
// record writer's encoding, with U+007F, which TOML forbids raw, written as
// \u007f like the other control characters.
Result<std::string> tomlSafeJsonString(const std::string& text);

// Eighteen arguments: "-c" and hooks.EVENT=[{hooks=[{type="command",
// command=<JSON string>,timeout=3}]}] for each Codex hook event in order.
// Writes nothing.
Result<ToolSetup> codexToolSetup(const std::string& commandLine);

// The compact plugin manifest bytes.
Result<std::string> pluginManifest();

// Makes the plugin directory and its two private subdirectories inside the
// run directory and writes the session plugin into them (manifest first,
// then the hook document); returns "--plugin-dir" and its path.
Result<ToolSetup> claudeCodeToolSetup(FileSystem& fs, RandomSource& random, const PrivateDirectory& runDirectory,
                                      const std::string& document);

}  // namespace tolvane
