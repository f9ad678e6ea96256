// The hook command: one hook event in, at most one event record out.
//
// The run, in order:
//   1. the tool word is checked before standard input is touched;
//   2. standard input is read (at most 1 MiB) and checked as one JSON
//      object, of which only the members the run reads are kept;
//   3. the session ID and the hook event name are taken;
//   4. subagent hooks and unlisted events end quietly; the others get a
//      bridge event word. Nothing has touched the disk so far;
//   5. a file-creation mask that would make the records unreadable to
//      their owner fails the run here, before anything is created;
//   6. the events directory and the state directory beside it are opened
//      and made private, the events directory first;
//   7. the session lock is taken; from here on every way out releases it;
//   8. the stored session state is read; the round, the resume gate (a
//      PostToolUse that ends no wait ends quietly, and so does a retried
//      model request of a turn that is no longer the session's) and the
//      wait are decided;
//   9. the run's timestamp is taken and the event record assembled;
//  10. the new session state and the event file are both written and
//      flushed under their temporary names, and only then renamed into
//      place, the state first: a write that fails (a full disk, a
//      file-size limit, a failed flush) or a state rename that fails
//      changes neither file. The one failure left between the two is the
//      event's rename itself, after the state's: the run then fails with
//      cannotRename, its temporary file is removed, and the new state
//      stays without its event (the next run of the session goes on from
//      it; the event is not written again). The signals that would end the
//      run are held from before the first write until after the second
//      rename (storage/held_signals.h, HeldSignals): a run that a signal
//      ends has recorded its event with its state, or changed neither.
#pragma once

#include <string>

#include "base/environment.h"
#include "base/result.h"
#include "records/random_source.h"
#include "records/timestamp.h"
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

// Writes no file before the session lock is taken: before it, only the
// directories that are missing on the way may be made (as many as five:
// Library, Application Support and Tolvane below a new home, then the
// events and state directories). Always releases the lock before
// returning, whatever the outcome.
Result<HookOutcome> runHook(const std::string& tool, HookContext& context);

}  // namespace tolvane
