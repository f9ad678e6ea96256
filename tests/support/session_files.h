// A session's two files in a state directory, named as the program names
// them, and whether a run left either behind in a bad state.
#pragma once

#include <string>

#include "hook/session_state.h"
#include "storage/layout.h"
#include "support/temp_dir.h"

namespace tolvane::test {

inline std::string stateFileName(const std::string& tool, const std::string& session) {
  return sessionKey(tool, session) + std::string(kStateFileSuffix);
}
inline std::string lockFileName(const std::string& tool, const std::string& session) {
  return sessionKey(tool, session) + std::string(kLockFileSuffix);
}

// No process holds the session's lock (a run that left it held would block
// every later run of the session).
inline bool lockIsFree(const std::string& stateDirectory, const std::string& tool, const std::string& session) {
  return isUnlocked(stateDirectory + "/" + lockFileName(tool, session));
}

}  // namespace tolvane::test
