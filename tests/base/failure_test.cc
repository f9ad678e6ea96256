#include "base/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tolvane {
namespace {

// The explanation names the role and path, says what was wrong and adds the
// system's words for an errno; a failure with nothing more than its kind
// still says which kind.
TEST(DescribeFailure, OneLinePerReason) {
  struct Case {
    Failure failure;
    std::string line;
  };
  const Case cases[] = {
      {Failure::unsafe(Reason::writableByOthers, PathRole::ancestor, "/srv/shared"),
       "ancestor /srv/shared is writable by others and not sticky"},
      {Failure::unsafe(Reason::ownedByAnotherUser, PathRole::symbolicLink, "/tmp/tolvane"),
       "symbolic link /tmp/tolvane is owned by another user"},
      {Failure::unsafe(Reason::cannotOpen, PathRole::lockFile, "/b/bridge-state/k.lock", EACCES),
       "lock file /b/bridge-state/k.lock cannot be opened: " + std::string(std::strerror(EACCES))},
      {Failure::system(ENOSPC).because(Reason::cannotCreate).about(PathRole::ancestor, "/h/Library"),
       "ancestor /h/Library cannot be created: " + std::string(std::strerror(ENOSPC))},
      {Failure::unsafe(Reason::notAbsolute, PathRole::eventDirectoryVariable, ""),
       "TOLVANE_EVENT_DIR is not an absolute path"},
      {Failure::unsafe(Reason::effectiveUserDiffers, PathRole::none, ""),
       "the effective user ID differs from the real user ID"},
      {Failure::bridge(BridgeError::invalidPayload), "the hook payload was refused"},
      {Failure::system(EIO), "a system call failed: " + std::string(std::strerror(EIO))},
      {Failure::jsonReader(kJsonSyntaxError), "the JSON reader refused the text (error 101)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeFailure(c.failure), c.line);
}

}  // namespace
}  // namespace tolvane
