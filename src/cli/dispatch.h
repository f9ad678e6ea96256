// The command front end: the one place that turns outcomes into what the
// caller sees (a fixed notice on standard error and an exit status).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "prepare/process_info.h"
#include "records/random_source.h"
#include "records/timestamp.h"
#include "storage/file_system.h"

namespace tolvane {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 64;

inline constexpr std::string_view kUsageText =
    "Usage: tolvane-bridge hook codex|claude-code\n"
    "       tolvane-bridge prepare codex|claude-code [--task UUID] [--launch-id UUID] --project PATH "
    "--tool-path PATH\n";
inline constexpr std::string_view kHookNotice = "Tolvane：未记录本次状态事件；未读取或保存聊天内容。\n";
inline constexpr std::string_view kPrepareNotice = "Tolvane：无法创建启动器。请检查任务 ID、项目目录与工具路径。\n";

// The environment, taken once; later lookups never see the live
// environment.
EnvironmentSnapshot environmentSnapshot(char** environment);

// What the process hands to the dispatch. Every seam (file system, clock,
// random source, process facts) is passed in so the whole front end runs
// under tests.
struct ProcessContext {
  std::optional<std::string> programPath;  // argument zero, if there was one
  std::vector<std::string> arguments;      // without argument zero
  EnvironmentSnapshot environment;
  FileSystem& fs;
  Clock& clock;
  RandomSource& random;
  ProcessInfo& process;
  int inputFd = 0;
  int outputFd = 1;
  int errorFd = 2;
};

// Runs exactly one command and returns the exit status. A command that
// throws (memory exhausted, say) fails like any other: its notice and its
// status, never the exception's text.
int dispatch(ProcessContext& context);

// What the front end shows when the process cannot even set up its
// context: the same notice and status the command line would have got.
int failedStart(int argc, char** argv, int errorFd);

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// no file the run creates takes one of those numbers and receives a notice.
void reopenClosedStandardDescriptors();

}  // namespace tolvane
