// What the prepare run learns about its own process, behind a seam so that
// tests can stand in for the working directory and the executable.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "base/result.h"

namespace tolvane {

// Which file something is: its device and inode.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  virtual std::optional<std::string> currentDirectory() = 0;
  // The running program as the operating system names it (absolute).
  virtual std::optional<std::string> runningExecutable() = 0;
  // The file the running program was started from, examined on an open
  // handle; fails with the reason, PathRole::runningProgram and the system
  // error when it cannot be told.
  virtual Result<FileIdentity> runningExecutableIdentity() = 0;
};

class SystemProcessInfo final : public ProcessInfo {
 public:
  std::optional<std::string> currentDirectory() override;
  std::optional<std::string> runningExecutable() override;
  Result<FileIdentity> runningExecutableIdentity() override;
};

}  // namespace tolvane
