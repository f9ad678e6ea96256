// What the prepare run learns about its own process, behind a seam so that
// tests can stand in for the working directory and the executable.
#pragma once

#include <optional>
#include <string>

namespace tolvane {

class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  virtual std::optional<std::string> currentDirectory() = 0;
  // The running program as the operating system names it (absolute).
  virtual std::optional<std::string> runningExecutable() = 0;
};

class SystemProcessInfo final : public ProcessInfo {
 public:
  std::optional<std::string> currentDirectory() override;
  std::optional<std::string> runningExecutable() override;
};

}  // namespace tolvane
