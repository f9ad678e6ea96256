#include "prepare/prepare_options.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <string_view>

#include "base/vocabulary.h"
#include "records/text.h"
#include "storage/path_checks.h"
#include "storage/paths.h"

namespace tolvane {

namespace {

constexpr const char* kTask = "--task";
constexpr const char* kProject = "--project";
constexpr const char* kToolPath = "--tool-path";
constexpr const char* kLaunchId = "--launch-id";
constexpr std::array<std::string_view, 4> kOptionNames = {kTask, kProject, kToolPath, kLaunchId};
// The two required options make the shortest valid line, all four the
// longest; every option takes one value.
constexpr std::size_t kFewestWords = 4;
constexpr std::size_t kMostWords = 8;

using Given = std::map<std::string, std::string, std::less<>>;

std::optional<std::string> valueOf(const Given& given, std::string_view name) {
  const auto found = given.find(name);
  if (found == given.end()) return std::nullopt;
  return found->second;
}

// What is wrong with a word where an option name must stand.
Failure notAnOptionName(const std::string& word) {
  // Words are never split at "=": say so when that is what was meant.
  const std::size_t equals = word.find('=');
  if (equals != std::string::npos && isOneOf(std::string_view(word).substr(0, equals), kOptionNames)) {
    return Failure::of(Reason::optionWithEquals).withGiven(word);
  }
  return Failure::of(Reason::unknownOption).withGiven(word);
}

// An option whose value is the next option's name: the value was left
// out, and every word after it is one place off.
std::optional<Failure> valueLeftOut(const std::string& name, const std::string& value) {
  if (!isOneOf(value, kOptionNames)) return std::nullopt;
  return Failure::option(Reason::valueIsAnOption, name, value);
}

// The pairs of name and value, or the first word at fault.
Result<Given> readPairs(const std::vector<std::string>& words) {
  Given given;
  for (std::size_t index = 0; index < words.size(); index += 2) {
    const std::string& name = words[index];
    if (!isOneOf(name, kOptionNames)) {
      // Said of the option before it when that one took an option's name.
      if (index >= 2) {
        if (std::optional<Failure> leftOut = valueLeftOut(words[index - 2], words[index - 1])) return *leftOut;
      }
      return notAnOptionName(name);
    }
    if (given.contains(name)) return Failure::option(Reason::givenTwice, name);
    if (index + 1 == words.size()) return Failure::option(Reason::withoutValue, name);
    given.emplace(name, words[index + 1]);
  }
  return given;
}

// Why a line of the wrong number of words was refused: the first word
// that is at fault, or the required option that is missing.
Failure wrongCount(const std::vector<std::string>& words) {
  Result<Given> pairs = readPairs(words);
  if (!pairs.ok()) return pairs.failure();
  // Pairs of distinct names, fewer than four words: a required one is missing.
  const char* missing = pairs.value().contains(kProject) ? kToolPath : kProject;
  return Failure::option(Reason::required, missing);
}

// Bounded path text that begins with "/".
Result<std::string> absolutePathOption(const Given& given, const char* name) {
  const std::optional<std::string> path = valueOf(given, name);
  if (!path) return Failure::option(Reason::required, name);
  if (const std::optional<Reason> problem = boundedTextProblem(*path, kPathFieldLimit)) {
    // The value itself only where it is short enough to show.
    return Failure::option(*problem, name, *problem == Reason::controlCharacter ? *path : std::string())
        .withLimit(kPathFieldLimit);
  }
  if (path->front() != '/') {
    if (std::optional<Failure> leftOut = valueLeftOut(name, *path)) return *leftOut;
    return Failure::option(Reason::notAbsolute, name, *path);
  }
  return *path;
}

Result<std::optional<Uuid>> uuidOption(const Given& given, const char* name) {
  const std::optional<std::string> text = valueOf(given, name);
  if (!text) return std::optional<Uuid>();
  const std::optional<Uuid> uuid = parseUuidText(*text);
  if (!uuid) {
    if (std::optional<Failure> leftOut = valueLeftOut(name, *text)) return *leftOut;
    return Failure::option(Reason::notAUuid, name, *text);
  }
  return uuid;
}

// The kernel resolves ".." after following a symbolic link, zsh's cd
// textually: the directory checked here and the one the agent starts in
// could differ.
bool hasParentComponent(std::string_view path) { return hasComponent(path, ".."); }

}  // namespace

Result<PrepareOptions> parsePrepareOptions(const std::string& tool, const std::vector<std::string>& words,
                                           FileSystem& fs) {
  if (!isOneOf(tool, kToolNames)) return Failure::of(Reason::unknownTool).withGiven(tool);
  if (words.size() < kFewestWords || words.size() > kMostWords || words.size() % 2 != 0) return wrongCount(words);
  Result<Given> pairs = readPairs(words);
  if (!pairs.ok()) return pairs.failure();
  const Given& given = pairs.value();

  PrepareOptions options;
  options.tool = tool;
  Result<std::optional<Uuid>> task = uuidOption(given, kTask);
  if (!task.ok()) return task.failure();
  options.taskID = task.value();
  Result<std::optional<Uuid>> launch = uuidOption(given, kLaunchId);
  if (!launch.ok()) return launch.failure();
  options.launchID = launch.value();
  Result<std::string> project = absolutePathOption(given, kProject);
  if (!project.ok()) return project.failure();
  if (hasParentComponent(project.value())) {
    return Failure::option(Reason::parentComponent, kProject, project.value());
  }
  Result<std::string> toolPath = absolutePathOption(given, kToolPath);
  if (!toolPath.ok()) return toolPath.failure();
  if (const int error = executableFileError(fs, toolPath.value()); error != 0) {
    return Failure::option(Reason::notAnExecutableFile, kToolPath, toolPath.value()).withError(error);
  }
  if (const int error = existingDirectoryError(fs, project.value()); error != 0) {
    // "not a directory" says it already; any other errno adds to it.
    return Failure::option(Reason::notAnExistingDirectory, kProject, project.value())
        .withError(error == ENOTDIR ? 0 : error);
  }
  options.projectPath = std::move(project).value();
  options.toolPath = std::move(toolPath).value();
  return options;
}

}  // namespace tolvane
