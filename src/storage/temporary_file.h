// The hidden temporary file that every write goes through, with an owner:
// it is removed on every way out but its rename, including a signal that
// ends the process while it exists: SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF or SIGXCPU (each caught
// once per process at the first file, unless it was ignored from the start,
// as under nohup: then it stays ignored). The process then still ends by
// the signal that came first, so its exit status names it. Only the
// process that created the file removes it: a forked child that a signal
// ends leaves its parent's file alone. Only SIGKILL (or a crash) can leave
// one; readers skip hidden names.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "records/random_source.h"
#include "storage/file_system.h"
#include "storage/private_directory.h"

namespace tolvane {

class TemporaryFile {
 public:
  // Creates ".<UUID>.tmp" in the directory for writing, exclusively,
  // without following a link and closed on exec, with `mode` (the umask
  // applies). One exists at a time in a process: the program writes one
  // file after another, and creating a second while the first exists ends
  // the program (std::abort), in every build. The directory must outlive
  // the file.
  // writeFailed when it cannot be created; nothing is left then.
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

  // The writeFailed of a step on this file that failed with `error`, for
  // the explanation.
  Failure failed(Reason why, int error) const;

  // Renames the file over `destination` in the same directory; from then
  // on it is the destination, and nothing removes it. The descriptor stays
  // open until the owner goes. On failure (writeFailed) the file is still
  // owned and goes with its owner.
  Status renameOver(std::string_view destination);

 private:
  TemporaryFile(FileSystem& fs, const PrivateDirectory& directory, std::string name, int fd);

  FileSystem* fs_;
  const PrivateDirectory* directory_;  // outlives the file: its caller holds it
  std::string name_;
  int fd_;
  bool owned_;
};

}  // namespace tolvane
