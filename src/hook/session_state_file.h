// The session state file: read back under the session lock, replaced by
// each recording run.
#pragma once

#include <string>

#include "base/result.h"
#include "records/random_source.h"
#include "records/records.h"
#include "storage/atomic_write.h"
#include "storage/file_system.h"
#include "storage/private_directory.h"

namespace tolvane {

inline constexpr std::size_t kSessionStateLimit = 4096;

// The record in `name` of the state directory when the file is a private
// file of the real user's (storage/guarded_read.h), at most 4096 bytes and
// a valid record whose every text is a bounded text of at most the
// identifier limit (records/text.h: the rule and the limit a payload's
// turn ID and tool name are held to); the empty pointer otherwise. Never
// fails.
SessionPointer readSessionPointer(FileSystem& fs, const PrivateDirectory& stateDirectory, const std::string& name);

// Encodes the record and stages it for `name`, created with mode 0600 less
// the process's mask (0400 under a mask of 0200; storage/creation_mask.h)
// by storage/atomic_write.h: nothing is in place until its commit().
Result<StagedFile> stageSessionPointer(FileSystem& fs, RandomSource& random, const PrivateDirectory& stateDirectory,
                                       const std::string& name, const SessionPointer& pointer);

}  // namespace tolvane
