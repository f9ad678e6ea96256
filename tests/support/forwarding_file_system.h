// A file system that forwards every call to the real one; tests derive from
// it and override the one call whose behaviour they need to change.
#pragma once

#include "storage/posix_file_system.h"
#include "support/file_system_calls.h"

namespace tolvane::test {

class ForwardingFileSystem : public FileSystem {
 public:
#define TOLVANE_FORWARD(Type, name, parameters, arguments) \
  Type name parameters override { return real.name arguments; }
  TOLVANE_FILE_SYSTEM_CALLS(TOLVANE_FORWARD)
  TOLVANE_FILE_SYSTEM_USER_IDS(TOLVANE_FORWARD)
#undef TOLVANE_FORWARD

 protected:
  // Protected so that an override can still do the real work before or after its own change. It is
  // a separate object, not a base: a call it makes on itself does not come back through a derived
  // class's override. To count such inner calls, a test must override the outer one as well.
  PosixFileSystem real;
};

}  // namespace tolvane::test
