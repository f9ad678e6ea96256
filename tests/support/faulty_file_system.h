// A file-system double over the real calls that can fail the N-th call with
// a chosen errno (once, or from then on), shorten writes, or interrupt them.
// Its kinds of call and its methods both come from the one list of the
// interface's calls (support/file_system_calls.h).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <vector>

#include "storage/file_system.h"
#include "support/file_system_calls.h"
#include "support/forwarding_file_system.h"

namespace tolvane::test {

class FaultyFileSystem final : public FileSystem {
 public:
  enum class Call {
#define TOLVANE_CALL_KIND(Type, name, parameters, arguments) name,
    TOLVANE_FILE_SYSTEM_CALLS(TOLVANE_CALL_KIND)
#undef TOLVANE_CALL_KIND
  };

  struct Fault {
    std::optional<Call> only;  // count only calls of this kind; all kinds when absent
    int failAt = 0;            // 1-based index among counted calls
    int error = EIO;
    bool persistent = false;  // keep failing every later counted call
  };

  void inject(Fault fault) { fault_ = fault; }
  // Each write takes at most this many bytes (short writes).
  void limitWrites(std::size_t maxBytes) { shaped_.maxWrite = maxBytes; }
  // The next `count` write (or read) calls fail with EINTR before moving anything.
  void interruptWrites(int count) { shaped_.writeInterruptions = count; }
  void interruptReads(int count) { shaped_.readInterruptions = count; }

  // Every write call reports 0 bytes written.
  void stallWrites() { shaped_.stall = true; }
  // Every unlinkat fails with EIO, besides the injected fault: what a
  // failed clean-up leaves behind.
  void failRemovals() { shaped_.failRemovals = true; }
  bool removalFailed() const { return shaped_.removalFailed; }

  bool faultHit() const { return hit_; }
  // The kind of the call that was failed, once the fault was hit.
  std::optional<Call> failedCall() const { return failed_; }
  // Every call made, in order, failed ones included.
  const std::vector<Call>& calls() const { return calls_; }
  int writeCalls() const { return static_cast<int>(std::count(calls_.begin(), calls_.end(), Call::write)); }

  // Each call is recorded, failed when the fault says so, and otherwise
  // made for real as the settings above shape it.
#define TOLVANE_FAULTY(Type, name, parameters, arguments)                                   \
  Type name parameters override {                                                           \
    return fails(Call::name) ? failed<Call::name, Type> arguments : shaped_.name arguments; \
  }
  TOLVANE_FILE_SYSTEM_CALLS(TOLVANE_FAULTY)
#undef TOLVANE_FAULTY
  uid_t getuid() override { return shaped_.getuid(); }
  uid_t geteuid() override { return shaped_.geteuid(); }

 private:
  // The real calls as the settings shape them: short, interrupted or
  // stalled writes, interrupted reads, failing removals.
  struct Shaped final : ForwardingFileSystem {
    ssize_t read(int fd, void* buffer, std::size_t size) override;
    ssize_t write(int fd, const void* buffer, std::size_t size) override;
    int unlinkat(int directory, const char* name, int flags) override;
    // A failed unlock must still unlock, or the lock would stay held for
    // the rest of the test process.
    void unlockAnyway(int fd, int operation);

    std::size_t maxWrite = 0;
    int writeInterruptions = 0;
    int readInterruptions = 0;
    bool stall = false;
    bool failRemovals = false;
    bool removalFailed = false;
  };

  // True when this call is to fail; errno is then set.
  bool fails(Call call);

  // What a failed call of `kind` returns, errno left as the fault set it:
  // -1, nothing done; but a failed close still releases the descriptor,
  // as POSIX close does on Linux, a failed unlock still unlocks, and the
  // mask query answers a mask that takes the owner's read bit, which the
  // run must refuse.
  template <Call kind, typename Type, typename... Arguments>
  Type failed(Arguments... arguments) {
    if constexpr (kind == Call::fileCreationMask) {
      return mode_t{0477};
    } else {
      const int error = errno;
      if constexpr (kind == Call::close) shaped_.close(arguments...);
      if constexpr (kind == Call::flock) shaped_.unlockAnyway(arguments...);
      errno = error;
      return -1;
    }
  }

  Shaped shaped_;
  std::optional<Fault> fault_;
  bool hit_ = false;
  std::optional<Call> failed_;
  int counted_ = 0;
  std::vector<Call> calls_;
};

}  // namespace tolvane::test
