// Textual path handling. Paths are absolute UTF-8 texts naming directories
// or files; nothing here touches the file system.
#pragma once

#include <limits.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// The one rule for the length of a path the program opens, creates or
// prints: shorter than the system's PATH_MAX with its NUL (4096 bytes on
// Linux, 1024 on macOS), or no program, the desktop application included,
// could hand it to the system. Paths that are only carried as text (the
// project directory, which becomes the records' project key, and a
// payload's "cwd") are bounded by the records' field limit instead
// (records/text.h), the same on every system.
inline constexpr std::size_t kSystemPathLimit = PATH_MAX - 1;

// The next component of `path` from `at` on: the "/"s before it skipped,
// `at` left at the end of it. "" when no component is left. The one
// splitter of paths: every loop over a path's components takes them from
// here, the trusted walk's over a text that a link's target rewrites
// (storage/trusted_path.cc) included. Inline: a call per component costs
// a hook run's walk about 70 instructions.
inline std::string_view nextComponent(std::string_view path, std::size_t& at) {
  while (at < path.size() && path[at] == '/') ++at;
  const std::size_t begin = at;
  at = std::min(path.find('/', at), path.size());
  return path.substr(begin, at - begin);
}

// Removes empty and "." components, resolves ".." against the component
// before it (".." at the root stays at the root) and drops any trailing
// "/". The input must begin with "/"; the result does too.
std::string standardisePath(std::string_view absolutePath);

// The path without its last component ("/" for a top-level entry).
std::string parentDirectory(std::string_view path);

// The last component of a standardised path: what follows its last "/"
// ("" for "/" itself).
std::string_view lastComponent(std::string_view path);

// Whether one of the components of `path` (nextComponent's) is `component`.
bool hasComponent(std::string_view path, std::string_view component);

// `directory` + "/" + `name`, without doubling a "/" at the root.
std::string joinPath(std::string_view directory, std::string_view name);

// Whether a standardised absolute path names something through the
// process that opens it (/proc/..., /dev/fd/..., /dev/stdin, /dev/stdout,
// /dev/stderr): every process that opens it reaches another thing.
bool isProcessRelative(std::string_view path);

}  // namespace tolvane
