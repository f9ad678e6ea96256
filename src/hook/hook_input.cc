#include "hook/hook_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/text.h"

namespace tolvane {

[[gnu::hot]] Result<PayloadBytes> readPayloadBytes(FileSystem& fs, int fd) {
  // Most payloads are a few KiB and fit the first piece's room. A larger one
  // gets room for the whole limit at once, so that it is copied only once
  // (the first piece) and only the pages it fills are ever touched. One
  // piece more than the limit: that one byte over it is seen.
  PayloadBytes bytes;
  std::size_t capacity = kReadPieceSize;
  bytes.data_.reset(new char[capacity]);
  for (;;) {
    if (bytes.size_ == capacity) {
      capacity = kPayloadLimit + kReadPieceSize;
      std::unique_ptr<char[]> larger(new char[capacity]);
      std::memcpy(larger.get(), bytes.data_.get(), bytes.size_);
      bytes.data_ = std::move(larger);
    }
    const std::size_t room = std::min(kReadPieceSize, capacity - bytes.size_);
    const ssize_t got = fs.read(fd, bytes.data_.get() + bytes.size_, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure::system(errno);
    }
    if (got == 0) return bytes;
    bytes.size_ += static_cast<std::size_t>(got);
    // The rest is left unread: nothing past the limit is ever looked at.
    if (bytes.size_ > kPayloadLimit) return Failure::bridge(BridgeError::invalidPayload);
  }
}

[[gnu::hot]] Result<HookInput> makeHookInput(std::string tool, Payload payload) {
  auto sessionID = boundedString(payload.string(PayloadKey::sessionId), kIdentifierLimit);
  if (!sessionID) return Failure::bridge(BridgeError::invalidPayload);
  auto hookEventName = boundedString(payload.string(PayloadKey::hookEventName), kHookEventNameLimit);
  if (!hookEventName) return Failure::bridge(BridgeError::invalidPayload);
  return HookInput{std::move(tool), std::move(payload), std::move(*sessionID), std::move(*hookEventName)};
}

}  // namespace tolvane
