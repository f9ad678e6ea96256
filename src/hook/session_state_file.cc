#include "hook/session_state_file.h"

#include "base/vocabulary.h"
#include "records/text.h"
#include "storage/atomic_write.h"
#include "storage/guarded_read.h"

namespace tolvane {

namespace {

// Each text of the record held to the rule its source is held to: the
// round is a turn ID and the waiting tool a tool name, both taken from a
// payload as identifiers; the event word and the timestamp are the
// program's own, far shorter than that. A text the payload could not have
// given (a line feed, an escape, a direction override) would otherwise
// reach an event record as it stands.
bool holdsOnlyBoundedTexts(const SessionPointer& pointer) {
  for (const std::optional<std::string>* text :
       {&pointer.roundID, &pointer.lastTimestamp, &pointer.lastEvent, &pointer.waitingTool}) {
    if (*text && boundedTextProblem(**text, kIdentifierLimit)) return false;
  }
  return true;
}

}  // namespace

SessionPointer readSessionPointer(FileSystem& fs, const PrivateDirectory& stateDirectory, const std::string& name) {
  const std::optional<std::string> content = readGuardedFile(fs, stateDirectory, name, kSessionStateLimit);
  if (!content) return {};
  Result<SessionPointer> decoded = decodeSessionPointer(*content);
  if (!decoded.ok() || !holdsOnlyBoundedTexts(decoded.value())) return {};
  return decoded.value();
}

Result<StagedFile> stageSessionPointer(FileSystem& fs, RandomSource& random, const PrivateDirectory& stateDirectory,
                                       const std::string& name, const SessionPointer& pointer) {
  Result<std::string> encoded = encodeSessionPointer(pointer);
  if (!encoded.ok()) return encoded.failure();
  return stageAtomically(fs, random, encoded.value(), stateDirectory, name, kJsonFileMode);
}

}  // namespace tolvane
