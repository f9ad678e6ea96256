// Textual path handling. Paths are absolute UTF-8 texts naming directories
// or files; nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// Removes empty and "." components, resolves ".." against the component
// before it (".." at the root stays at the root) and drops any trailing
// "/". The input must begin with "/"; the result does too.
std::string standardisePath(std::string_view absolutePath);

// The path without its last component ("/" for a top-level entry).
std::string parentDirectory(std::string_view path);

// `directory` + "/" + `name`, without doubling a "/" at the root.
std::string joinPath(std::string_view directory, std::string_view name);

}  // namespace tolvane
