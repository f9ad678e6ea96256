#include "storage/paths.h"

#include <filesystem>

namespace tolvane {

std::string standardisePath(std::string_view absolutePath) {
  // lexically_normal removes "." and empty components and resolves ".."
  // against the component before it (".." at the root stays there); it
  // keeps a trailing separator, which a directory path here never has.
  std::string normal = std::filesystem::path(absolutePath).lexically_normal().string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string parentDirectory(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool isProcessRelative(std::string_view path) {
  const auto under = [path](std::string_view top) {
    return path == top || (path.starts_with(top) && path[top.size()] == '/');
  };
  return under("/proc") || under("/dev/fd") || under("/dev/stdin") || under("/dev/stdout") || under("/dev/stderr");
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string result(directory);
  if (result.empty() || result.back() != '/') result += '/';
  result += name;
  return result;
}

}  // namespace tolvane
