#include "storage/temporary_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstddef>

#include "records/uuid_text.h"
#include "storage/layout.h"
#include "storage/paths.h"

namespace tolvane {

namespace {

// Every temporary file's name: prefix, UUID text, suffix.
constexpr std::size_t kNameLength = kTemporaryPrefix.size() + kUuidTextLength + kTemporarySuffix.size();
static_assert(kNameLength <= kSignalRemovalNameLimit, "the signal handler keeps a temporary file's name whole");

// What a file the program writes in `directory` is to the run.
PathRole fileRole(const PrivateDirectory& directory) {
  switch (directory.role()) {
    case PathRole::stateDirectory:
      return PathRole::stateFile;
    case PathRole::eventsDirectory:
      return PathRole::eventRecord;
    default:
      return PathRole::file;
  }
}

// The failure of a step on the temporary file `name` in `directory`.
Failure stepFailed(const PrivateDirectory& directory, const std::string& name, Reason why, int error) {
  return Failure::at(why, PathRole::temporaryFile, joinPath(directory.path(), name), error);
}

}  // namespace

Result<TemporaryFile> TemporaryFile::create(FileSystem& fs, RandomSource& random, const PrivateDirectory& directory,
                                            mode_t mode) {
  std::string name(kTemporaryPrefix);
  name.append(upperUuidText(random.randomUuid())).append(kTemporarySuffix);
  // Armed before the file exists: a signal right after the creation must
  // find it. Before it, the removal finds nothing (the name is new).
  const int slot = armRemovalOnSignal(directory.handle(), name);
  // O_EXCL|O_NOFOLLOW: never write through a file or link someone planted
  // under our temporary name. O_CLOEXEC: a program this process starts
  // must not inherit a descriptor of a file it may still write.
  const int fd =
      fs.openat(directory.handle(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    disarmRemovalOnSignal(slot);
    return stepFailed(directory, name, Reason::cannotCreate, error);
  }
  TemporaryFile file(fs, directory, std::move(name), fd, slot);
  // An ACL inherited from the directory would grant what the mode does not.
  if (fs.clearExtendedAcl(fd) != 0) return file.failed(Reason::cannotChangeMode, errno);
  return file;
}

TemporaryFile::TemporaryFile(FileSystem& fs, const PrivateDirectory& directory, std::string name, int fd, int slot)
    : fs_(&fs), directory_(&directory), name_(std::move(name)), fd_(fd), slot_(slot), owned_(true) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fs_(other.fs_),
      directory_(other.directory_),
      name_(std::move(other.name_)),
      fd_(other.fd_),
      slot_(other.slot_),
      owned_(other.owned_) {
  other.fd_ = -1;
  other.owned_ = false;
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) fs_->close(fd_);
  if (owned_) {
    fs_->unlinkat(directory_->handle(), name_.c_str(), 0);
    disarmRemovalOnSignal(slot_);
  }
}

Failure TemporaryFile::failed(Reason why, int error) const { return stepFailed(*directory_, name_, why, error); }

Status TemporaryFile::renameOver(std::string_view destination) {
  const std::string target(destination);
  const int dir = directory_->handle();
  if (fs_->renameat(dir, name_.c_str(), dir, target.c_str()) != 0) {
    const int error = errno;
    // A directory at the destination's name, which no rename of a file
    // replaces: the destination is at fault, not this file, which goes.
    if (error == EISDIR)
      return Failure::at(Reason::directoryInTheWay, fileRole(*directory_), joinPath(directory_->path(), target));
    return failed(Reason::cannotRename, error);
  }
  owned_ = false;
  disarmRemovalOnSignal(slot_);
  return Status::success();
}

}  // namespace tolvane
