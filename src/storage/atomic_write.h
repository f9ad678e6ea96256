// Writing a file so that a reader sees either the old file or the complete
// new one, and never a file in a directory that is not private.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "records/random_source.h"
#include "storage/file_system.h"
#include "storage/private_directory.h"
#include "storage/temporary_file.h"

namespace tolvane {

// The new content of a file, written and flushed under its hidden
// temporary name in the destination's directory, not yet in place. Until
// commit() it changes nothing a reader looks at, and its owner going
// removes it (a signal too, as storage/temporary_file.h says).
class StagedFile {
 public:
  // Renames the file over its destination in the same directory: a reader
  // sees the old file or this one. On failure the destination is untouched,
  // the temporary file goes with its owner, and the failure is what
  // TemporaryFile::renameOver says (storage/temporary_file.h).
  Status commit() { return file_.renameOver(destination_); }

 private:
  friend Result<StagedFile> stageAtomically(FileSystem&, RandomSource&, std::string_view, const PrivateDirectory&,
                                            std::string_view, mode_t);
  StagedFile(TemporaryFile file, std::string destination)
      : file_(std::move(file)), destination_(std::move(destination)) {}

  TemporaryFile file_;
  std::string destination_;
};

// Checks the held directory again, writes the bytes to a hidden
// ".<UUID>.tmp" in it and flushes it, all relative to the directory's
// handle; `name` is the destination commit() renames it over. `mode` is
// handed to the create call, so the umask applies. Fails as
// recheckPrivateDirectory does when the directory is no longer private,
// otherwise with the reason of the step that failed, naming the file;
// after a failure nothing is left. Staging two files and
// then committing them makes two writes that land together: a failed
// write (a full disk, a file-size limit) fails before either is renamed.
Result<StagedFile> stageAtomically(FileSystem& fs, RandomSource& random, std::string_view bytes,
                                   const PrivateDirectory& directory, std::string_view name, mode_t mode);

// stageAtomically, then commit(). After a failure the temporary file is
// removed and `name` is untouched; so it is when a signal ends the process
// during the write, but for the few that storage/temporary_file.h names
// (SIGKILL, a crash, ...). Inside a HeldSignals the signals wait until the
// write is done.
Status writeAtomically(FileSystem& fs, RandomSource& random, std::string_view bytes, const PrivateDirectory& directory,
                       std::string_view name, mode_t mode);

}  // namespace tolvane
