// The hook command: one hook event in, at most one event record out.
#pragma once

#include <optional>
#include <string>

#include "records/failure.h"
#include "records/text.h"
#include "records/timestamp.h"
#include "records/uuid_text.h"
#include "storage/file_system.h"

namespace tolvane {

// Everything the run takes from outside, handed in from the front end.
struct HookContext {
  const EnvironmentSnapshot& environment;
  FileSystem& fs;
  Clock& clock;
  RandomSource& random;
  int inputFd = 0;
};

enum class HookOutcome { recorded, quietEnd };

// Runs the eighteen steps in order. Writes nothing before the session lock
// is taken (only the two directories may be created before it), and always
// releases the lock before returning, whatever the outcome.
Result<HookOutcome> runHook(const std::string& tool, HookContext& context);

}  // namespace tolvane
