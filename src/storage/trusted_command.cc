#include "storage/trusted_command.h"

#include <fcntl.h>
#include <limits.h>

#include <cerrno>
#include <string_view>

#include "storage/paths.h"
#include "storage/trust.h"
#include "storage/trusted_path.h"

namespace tolvane {

namespace {

// How the program is held for its examination. Linux: O_PATH, which needs
// no read permission and never opens a device or a fifo for real. Other
// systems open it for reading (a program the user may run but not read is
// refused, cannotOpen), without waiting should it be a fifo.
#if defined(O_PATH)
constexpr int kHoldProgram = O_PATH;
#else
constexpr int kHoldProgram = O_RDONLY | O_NONBLOCK;
#endif

}  // namespace

Result<struct stat> walkTrustedCommand(FileSystem& fs, const std::string& path) {
  std::string pending = path;
  for (int links = 0;; ++links) {
    const std::string name(lastComponent(pending));
    if (name.empty() || name == "." || name == "..") {
      return Failure::at(Reason::notARegularFile, PathRole::program, pending);
    }
    // Not standardised: a ".." in a link's target climbs from where the
    // link lies, which the walk follows as the system's own lookup does.
    const std::string directory = parentDirectory(pending);
    Result<TrustedWalk> walk = walkTrustedPath(fs, directory);
    if (!walk.ok()) return walk.failure();
    if (!walk.value().exists()) return Failure::at(Reason::programMissing, PathRole::program, pending);
    const int held = walk.value().deepest().handle();

    struct stat status {};
    if (fs.fstatat(held, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return Failure::at(Reason::cannotExamine, PathRole::program, pending, errno);
    }
    if (S_ISLNK(status.st_mode)) {
      if (Status trusted = trustLink(fs, status, pending); !trusted.ok()) return trusted.failure();
      if (links == kMaxSymbolicLinks) {
        return Failure::at(Reason::tooManyLinks, PathRole::symbolicLink, pending).withLimit(kMaxSymbolicLinks);
      }
      std::string target(PATH_MAX, '\0');
      const ssize_t length = fs.readlinkat(held, name.c_str(), target.data(), target.size());
      if (length < 0) return Failure::at(Reason::cannotRead, PathRole::symbolicLink, pending, errno);
      if (length == 0 || static_cast<std::size_t>(length) >= target.size()) {
        return Failure::at(length == 0 ? Reason::emptyLinkTarget : Reason::linkTargetTooLong, PathRole::symbolicLink,
                           pending);
      }
      target.resize(static_cast<std::size_t>(length));
      pending = target.front() == '/' ? target : joinPath(directory, target);
      continue;
    }
    if (!S_ISREG(status.st_mode)) return Failure::at(Reason::notARegularFile, PathRole::program, pending);
    // Opened without following a link: the held directory is one nobody
    // else may change, so this is the file just looked at, now examined
    // on its own handle.
    const int fd = fs.openat(held, name.c_str(), kHoldProgram | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return Failure::at(Reason::cannotOpen, PathRole::program, pending, errno);
    const Descriptor program(fs, fd);
    if (fs.fstat(program.fd(), &status) != 0) {
      return Failure::at(Reason::cannotExamine, PathRole::program, pending, errno);
    }
    if (Status trusted = trustProgramFile(fs, program.fd(), status, pending); !trusted.ok()) {
      return trusted.failure();
    }
    return status;
  }
}

}  // namespace tolvane
