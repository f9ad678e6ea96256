/*
 * Refuses a mask that shares even one bit with those needed: 0177 against 0500 leaves 0100.
 */
#include "storage/creation_mask.h"

namespace tolvane {

Status checkCreationMask(FileSystem& fs, mode_t needed) {
  if (const mode_t mask = fs.fileCreationMask(); (mask & needed) != 0) {
    return Failure::of(Reason::maskTooStrict).withMask(mask);
  }
  return Status::success();
}

}  // namespace tolvane
