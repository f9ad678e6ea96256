// The prepare command's options, checked in a fixed order before anything
// is created or written: the disk is only looked at, for the tool path's
// execute test and the project's directory test.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "records/uuid_text.h"
#include "storage/file_system.h"

namespace tolvane {

struct PrepareOptions {
  std::string tool;
  std::optional<Uuid> taskID;
  std::optional<Uuid> launchID;
  std::string projectPath;  // exactly as given: it is also the project key
  std::string toolPath;     // exactly as given
};

// Fails with the reason of the first check that does not hold.
// Reads the file system only for the execute and directory tests.
Result<PrepareOptions> parsePrepareOptions(const std::string& tool, const std::vector<std::string>& words,
                                           FileSystem& fs);

}  // namespace tolvane
