// The hidden temporary file that every write goes through, with an owner:
// it is removed on every way out but its rename, and a signal that ends
// the process while it exists does not leave it either: the signal handler
// removes it, or a HeldSignals makes the signal wait until it is gone
// (storage/held_signals.h). What still leaves one is named there: SIGKILL,
// a crash, and the few signals that no program can catch or that a fault
// raises. Readers skip hidden names.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "records/random_source.h"
#include "storage/file_system.h"
#include "storage/held_signals.h"
#include "storage/private_directory.h"

namespace tolvane {

class TemporaryFile {
 public:
  // Creates ".<UUID>.tmp" in the directory for writing, exclusively,
  // without following a link and closed on exec, with `mode` (the umask
  // applies). At most kSignalRemovalSlots exist at a time: one more while
  // they all exist ends the program (std::abort), in every build. The
  // directory must outlive the file.
  // cannotCreate when it cannot be created; nothing is left then.
  static Result<TemporaryFile> create(FileSystem& fs, RandomSource& random, const PrivateDirectory& directory,
                                      mode_t mode);

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  // Closes the descriptor and, unless the file was renamed, removes it.
  ~TemporaryFile();

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // The failure of a step on this file that failed with `error`, for the
  // explanation.
  Failure failed(Reason why, int error) const;

  // Renames the file over `destination` in the same directory; from then
  // on it is the destination, and nothing removes it. The descriptor stays
  // open until the owner goes. On failure the file is still owned and goes
  // with its owner; a directory at `destination` is named as what stands in
  // the way (directoryInTheWay, in the role of the directory's file: state
  // file, event record), not this file, any other failure as this file's
  // (cannotRename).
  Status renameOver(std::string_view destination);

 private:
  TemporaryFile(FileSystem& fs, const PrivateDirectory& directory, std::string name, int fd, int slot);

  FileSystem* fs_;
  const PrivateDirectory* directory_;  // outlives the file: its caller holds it
  std::string name_;
  int fd_;
  int slot_;  // the signal handler's record of the file (armRemovalOnSignal)
  bool owned_;
};

}  // namespace tolvane
