// What the user sees, spelled out here rather than taken from the sources,
// so that a changed notice fails the tests.
#pragma once

#include <string>

namespace tolvane::test {

inline const std::string kUsage =
    "Usage: tolvane-bridge hook codex|claude-code\n"
    "       tolvane-bridge prepare codex|claude-code [--task UUID] [--launch-id UUID] --project PATH --tool-path "
    "PATH\n";
inline const std::string kHookNotice = "Tolvane：未记录本次状态事件；未读取或保存聊天内容。\n";
inline const std::string kPrepareNotice = "Tolvane：无法创建启动器。请检查任务 ID、项目目录与工具路径。\n";
inline const std::string kCodexNoticeText =
    "Tolvane：这是一次性会话 hooks；未修改 Codex 配置。请用 /hooks 检查并信任本地 Tolvane hooks。"
    "未信任前 Tolvane 会保持未连接。";
inline const std::string kClaudeCodeNoticeText =
    "Tolvane：这是一次性会话插件；未修改 Claude 配置。没有发送提示词，模型仅在你输入后运行。";

}  // namespace tolvane::test
