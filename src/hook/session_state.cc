#include "hook/session_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <limits>

#include "records/digests.h"
#include "records/text.h"
#include "storage/paths.h"

namespace tolvane {

namespace {

constexpr std::string_view kNeedsInput = "needsInput";

}  // namespace

std::string stateDirectory(const std::string& eventsDirectory) {
  return joinPath(parentDirectory(eventsDirectory), kStateDirectoryName);
}

std::string sessionKey(const std::string& tool, const std::string& sessionID) {
  std::string material = tool;
  material.push_back('\0');
  material += sessionID;
  return sha256Hex(material);
}

Result<SessionLock> SessionLock::acquire(FileSystem& fs, const std::string& lockPath) {
  // O_NOFOLLOW: a planted link must not make us create or lock a file
  // elsewhere. Read-only is enough for flock, and it keeps working when the
  // file was created under a umask that took away the owner's write bit.
  const int fd = fs.open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return Failure::bridge(BridgeError::unsafePath);
  SessionLock lock(fs, fd);  // from here on, released on every way out
  // A read-only open also succeeds on a directory (or a FIFO, which
  // O_NONBLOCK keeps from blocking); only a regular file is a lock file.
  struct stat status {};
  if (fs.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return Failure::bridge(BridgeError::unsafePath);
  // Waits as long as another run of the session holds it; no time limit.
  if (fs.flock(fd, LOCK_EX) != 0) return Failure::bridge(BridgeError::writeFailed);
  return lock;
}

void SessionLock::release() {
  if (fd_ < 0) return;
  fs_->flock(fd_, LOCK_UN);
  fs_->close(fd_);
  fd_ = -1;
}

bool isLifecycleHook(const std::string& hookEventName) {
  return hookEventName == "SessionStart" || hookEventName == "SessionEnd";
}

std::optional<std::string> turnID(const HookInput& input) {
  const char* key = input.tool == kToolCodex ? "turn_id" : "prompt_id";
  return boundedString(lookupMember(input.payload, key), kIdentifierLimit);
}

RoundDecision decideRound(const HookInput& input, EventWord event, const SessionPointer& stored,
                          const std::optional<std::string>& turn) {
  const std::string& hook = input.hookEventName;
  std::optional<std::string> round = stored.roundID;
  std::string recordRound;
  if (turn) {
    if (hook == "UserPromptSubmit" || !round) round = turn;
    recordRound = *turn;
  } else if (hook == "UserPromptSubmit") {
    event = EventWord::unknown;
    recordRound = "unknown";
    round.reset();
  } else if (round) {
    recordRound = *round;
  } else if (isLifecycleHook(hook)) {
    recordRound = "session";
  } else {
    event = EventWord::unknown;
    recordRound = "unknown";
  }
  if (hook == "SessionStart") {
    recordRound = turn ? *turn : "session";
    round = turn;
  }
  const bool current = round.has_value() && *round == recordRound;
  return RoundDecision{event, std::move(recordRound), std::move(round), current};
}

bool passesResumeGate(const RoundDecision& round, const SessionPointer& stored,
                      const std::optional<std::string>& toolName) {
  if (!round.currentRound || stored.lastEvent != kNeedsInput) return false;
  return !stored.waitingTool || (toolName && *toolName == *stored.waitingTool);
}

WaitDecision decideWait(const RoundDecision& round, const SessionPointer& stored,
                        const std::optional<std::string>& toolName) {
  if (round.event != EventWord::needsInput || !round.currentRound) {
    return WaitDecision{stored.waitSequence, stored.waitingTool};
  }
  std::int64_t sequence = stored.waitSequence;
  // Saturate rather than overflow: the counter only has to keep growing
  // for as long as it can.
  if (stored.lastEvent != kNeedsInput && sequence < std::numeric_limits<std::int64_t>::max()) ++sequence;
  return WaitDecision{sequence, toolName};
}

SessionPointer nextSessionPointer(const RoundDecision& round, const WaitDecision& wait, const SessionPointer& stored,
                                  const std::string& hookEventName, const std::string& timestamp) {
  SessionPointer next;
  next.roundID = round.newRound;
  next.lastTimestamp = timestamp;
  if (round.event == EventWord::needsInput && round.currentRound) {
    next.lastEvent = std::string(kNeedsInput);
    next.waitingTool = wait.waitingTool;
    next.waitSequence = wait.waitSequence;
  } else if (round.event != EventWord::needsInput &&
             (round.currentRound || isLifecycleHook(hookEventName) || round.event == EventWord::unknown)) {
    next.lastEvent = std::string(eventWordText(round.event));
    next.waitSequence = stored.waitSequence;
  } else {
    next.lastEvent = stored.lastEvent;
    next.waitingTool = stored.waitingTool;
    next.waitSequence = stored.waitSequence;
  }
  return next;
}

}  // namespace tolvane
