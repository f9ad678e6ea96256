// The prepare command: a fresh private run directory holding the session
// hook document, the agent's session configuration and a one-off zsh
// launcher, whose path is the only output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/result.h"
#include "prepare/prepare_options.h"
#include "prepare/process_info.h"
#include "records/random_source.h"
#include "storage/file_system.h"

namespace tolvane {

struct PrepareContext {
  const EnvironmentSnapshot& environment;
  std::optional<std::string> argumentZero;
  FileSystem& fs;
  RandomSource& random;
  ProcessInfo& process;
  int outputFd = 1;
};

// Nothing is written to standard output unless the launcher is in place.
// Everything given or found is checked before anything is made, so such
// a refusal leaves nothing; a failure after that (of a call) leaves the
// directories made so far and the files already in place.
Status runPrepare(const std::string& tool, const std::vector<std::string>& words, PrepareContext& context);

}  // namespace tolvane
