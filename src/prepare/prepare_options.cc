#include "prepare/prepare_options.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string_view>

#include "base/vocabulary.h"
#include "records/text.h"
#include "storage/path_checks.h"

namespace tolvane {

namespace {

constexpr std::array<std::string_view, 4> kOptionNames = {"--task", "--project", "--tool-path", "--launch-id"};
// The two required options make the shortest valid line, all four the
// longest; every option takes one value.
constexpr std::size_t kFewestWords = 4;
constexpr std::size_t kMostWords = 8;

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

// The kernel resolves ".." after following a symbolic link, zsh's cd
// textually: the directory checked here and the one the agent starts in
// could differ.
bool hasParentComponent(std::string_view path) {
  const std::filesystem::path components(path);
  return std::any_of(components.begin(), components.end(), [](const auto& component) { return component == ".."; });
}

}  // namespace

Result<PrepareOptions> parsePrepareOptions(const std::string& tool, const std::vector<std::string>& words,
                                           FileSystem& fs) {
  if (!isOneOf(tool, kToolNames)) return invalid();
  if (words.size() < kFewestWords || words.size() > kMostWords || words.size() % 2 != 0) return invalid();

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
  if (!project || hasParentComponent(*project)) return invalid();
  auto toolPath = absolutePathOption(given, "--tool-path");
  if (!toolPath) return invalid();
  if (!isExecutableFile(fs, *toolPath)) return invalid();
  if (!isExistingDirectory(fs, *project)) return invalid();
  options.projectPath = std::move(*project);
  options.toolPath = std::move(*toolPath);
  return options;
}

}  // namespace tolvane
