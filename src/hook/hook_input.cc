#include "hook/hook_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/text.h"
#include "storage/bounded_read.h"

namespace tolvane {

[[gnu::hot]] Result<PayloadBytes> readPayloadBytes(FileSystem& fs, int fd) {
  // Most payloads are a few KiB and fit the first piece's room. A larger one
  // gets room for the whole limit at once, so that it is copied only once
  // (the first piece) and only the pages it fills are ever touched. One
  // byte more than the limit: that byte over it is seen, and nothing past
  // it is ever read.
  PayloadBytes bytes;
  bytes.data_.reset(new char[kReadPieceSize]);
  ssize_t got = readUpTo(fs, fd, bytes.data_.get(), 0, kReadPieceSize, kReadPieceSize);
  if (got < 0) return Failure::system(errno);
  if (static_cast<std::size_t>(got) == kReadPieceSize) {
    std::unique_ptr<char[]> larger(new char[kPayloadLimit + 1]);
    std::memcpy(larger.get(), bytes.data_.get(), kReadPieceSize);
    bytes.data_ = std::move(larger);
    got = readUpTo(fs, fd, bytes.data_.get(), kReadPieceSize, kPayloadLimit + 1, kReadPieceSize);
    if (got < 0) return Failure::system(errno);
  }
  bytes.size_ = static_cast<std::size_t>(got);
  if (bytes.size_ > kPayloadLimit) return Failure::bridge(BridgeError::invalidPayload);
  return bytes;
}

[[gnu::hot]] Result<HookInput> makeHookInput(std::string tool, Payload payload) {
  auto sessionID = boundedString(payload.string(PayloadKey::sessionId), kIdentifierLimit);
  if (!sessionID) return Failure::bridge(BridgeError::invalidPayload);
  auto hookEventName = boundedString(payload.string(PayloadKey::hookEventName), kHookEventNameLimit);
  if (!hookEventName) return Failure::bridge(BridgeError::invalidPayload);
  const HookEvent event = parseHookEvent(*hookEventName);
  return HookInput{std::move(tool), std::move(payload), std::move(*sessionID), std::move(*hookEventName), event};
}

}  // namespace tolvane
