/*
 * Works on path text alone: standardisePath and hasComponent walk components through
 * nextComponent, while lastComponent, parentDirectory and isProcessRelative take the text as it
 * stands, so a doubled or trailing slash can change their answer.
 */
#include "storage/paths.h"

namespace tolvane {

std::string standardisePath(std::string_view absolutePath) {
  std::string normal;
  normal.reserve(absolutePath.size());
  std::size_t at = 0;
  for (std::string_view name = nextComponent(absolutePath, at); !name.empty(); name = nextComponent(absolutePath, at)) {
    if (name == ".") continue;
    // A non-empty result begins with "/", so rfind finds one: "/a/../../b" goes from "/a" to
    // empty, stays empty, and ends as "/b".
    if (name == "..") {
      // Takes away the component before it; at the root there is none.
      normal.resize(normal.empty() ? 0 : normal.rfind('/'));
      continue;
    }
    normal.append("/").append(name);
  }
  return normal.empty() ? "/" : normal;
}

std::string_view lastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool hasComponent(std::string_view path, std::string_view component) {
  std::size_t at = 0;
  for (std::string_view name = nextComponent(path, at); !name.empty(); name = nextComponent(path, at)) {
    if (name == component) return true;
  }
  return false;
}

std::string parentDirectory(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool isProcessRelative(std::string_view path) {
  const auto under = [path](std::string_view top) {
    // The "/" test keeps "/process" from matching "/proc"; its index is in range because equality
    // was ruled out first.
    return path == top || (path.starts_with(top) && path[top.size()] == '/');
  };
  return under("/proc") || under("/dev/fd") || under("/dev/stdin") || under("/dev/stdout") || under("/dev/stderr");
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string result(directory);
  // An empty directory gets the "/" too, giving "/name".
  if (result.empty() || result.back() != '/') result += '/';
  result += name;
  return result;
}

}  // namespace tolvane
