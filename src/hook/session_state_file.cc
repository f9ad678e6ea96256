/*
 * Loads and stores the record that carries a session from one hook run to the next.
 */
#include "hook/session_state_file.h"

#include "base/vocabulary.h"
#include "storage/atomic_write.h"
#include "storage/guarded_read.h"

namespace tolvane {

SessionPointer readSessionPointer(FileSystem& fs, const PrivateDirectory& stateDirectory, const std::string& name) {
  const std::optional<std::string> content = readGuardedFile(fs, stateDirectory, name, kSessionStateLimit);
  if (!content) return {};
  Result<SessionPointer> decoded = decodeSessionPointer(*content);
  // A damaged record counts as none, so the session starts afresh instead of failing on each run.
  if (!decoded.ok()) return {};
  return decoded.value();
}

Status writeSessionPointer(FileSystem& fs, RandomSource& random, const PrivateDirectory& stateDirectory,
                           const std::string& name, const SessionPointer& pointer) {
  Result<std::string> encoded = encodeSessionPointer(pointer);
  // Encoding comes first, so a record that cannot be encoded never reaches the disk.
  if (!encoded.ok()) return encoded.failure();
  return writeAtomically(fs, random, encoded.value(), stateDirectory, name, kJsonFileMode);
}

}  // namespace tolvane
