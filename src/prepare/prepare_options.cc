#include "prepare/prepare_options.h"

#include <unistd.h>

#include <array>
#include <map>
#include <string_view>

#include "hook/hook_input.h"
#include "records/text.h"

namespace tolvane {

namespace {

constexpr std::array<std::string_view, 2> kToolNames = {kToolCodex, kToolClaudeCode};
constexpr std::array<std::string_view, 4> kOptionNames = {"--task", "--project", "--tool-path", "--launch-id"};

Failure invalid() { return Failure::bridge(BridgeError::invalidArguments); }

std::optional<std::string> valueOf(const std::map<std::string, std::string>& given, const char* name) {
  const auto found = given.find(name);
  if (found == given.end()) return std::nullopt;
  return found->second;
}

// Bounded path text that begins with "/".
std::optional<std::string> absolutePathOption(const std::map<std::string, std::string>& given, const char* name) {
  auto path = boundedString(valueOf(given, name), kPathLimit);
  if (!path || path->front() != '/') return std::nullopt;
  return path;
}

}  // namespace

bool isExecutableFile(FileSystem& fs, const std::string& path) {
  struct stat status {};
  if (fs.stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
  return fs.access(path.c_str(), X_OK) == 0;
}

Result<PrepareOptions> parsePrepareOptions(const std::string& tool, const std::vector<std::string>& words,
                                           FileSystem& fs) {
  if (!isOneOf(tool, kToolNames)) return invalid();
  if (words.size() != 4 && words.size() != 6 && words.size() != 8) return invalid();

  std::map<std::string, std::string> given;
  for (std::size_t index = 0; index < words.size(); index += 2) {
    const std::string& name = words[index];
    if (!isOneOf(name, kOptionNames) || given.contains(name)) return invalid();
    given.emplace(name, words[index + 1]);
  }

  PrepareOptions options;
  options.tool = tool;
  if (const auto task = valueOf(given, "--task")) {
    options.taskID = parseUuidText(*task);
    if (!options.taskID) return invalid();
  }
  if (const auto launch = valueOf(given, "--launch-id")) {
    options.launchID = parseUuidText(*launch);
    if (!options.launchID) return invalid();
  }
  auto project = absolutePathOption(given, "--project");
  if (!project) return invalid();
  auto toolPath = absolutePathOption(given, "--tool-path");
  if (!toolPath) return invalid();
  if (!isExecutableFile(fs, *toolPath)) return invalid();
  struct stat status {};
  // stat, not lstat: a symbolic link that leads to a directory is accepted.
  if (fs.stat(project->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return invalid();
  options.projectPath = std::move(*project);
  options.toolPath = std::move(*toolPath);
  return options;
}

}  // namespace tolvane
