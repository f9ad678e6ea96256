// The process environment, taken once at start; every lookup of a variable
// reads this snapshot, never the live environment.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

class EnvironmentSnapshot {
 public:
  EnvironmentSnapshot() = default;
  // Entries given as name and value, copied: a test's, or any caller's own.
  EnvironmentSnapshot(std::initializer_list<std::pair<std::string, std::string>> entries) : owned_(entries) {}

  // The process environment's "name=value" entries as they are now (an
  // entry without "=" is skipped). The texts are not copied, only located:
  // the program never changes its environment (no setenv, no putenv), so
  // they keep what they held at start, and a hook run, which reads five
  // variables, does not pay for copying fifty.
  static EnvironmentSnapshot ofProcess(char** environment);

  // The value of exactly that name (no case folding, no trimming), or
  // absent. For a repeated name the first entry wins, as getenv does.
  std::optional<std::string> lookup(std::string_view name) const;

 private:
  std::vector<std::pair<std::string_view, std::string_view>> process_;
  std::vector<std::pair<std::string, std::string>> owned_;
};

}  // namespace tolvane
