#include "hook/hook_input.h"

#include <cerrno>

#include "records/text.h"

namespace tolvane {

Result<std::string> readPayloadBytes(FileSystem& fs, int fd) {
  std::string buffer;
  char piece[kReadPieceSize];
  for (;;) {
    const ssize_t got = fs.read(fd, piece, sizeof piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure::system(errno);
    }
    if (got == 0) return buffer;
    buffer.append(piece, static_cast<std::size_t>(got));
    // The rest is left unread: nothing past the limit is ever looked at.
    if (buffer.size() > kPayloadLimit) return Failure::bridge(BridgeError::invalidPayload);
  }
}

Result<HookInput> makeHookInput(std::string tool, Payload payload) {
  auto sessionID = boundedString(payload.string(PayloadKey::sessionId), kIdentifierLimit);
  if (!sessionID) return Failure::bridge(BridgeError::invalidPayload);
  auto hookEventName = boundedString(payload.string(PayloadKey::hookEventName), kHookEventNameLimit);
  if (!hookEventName) return Failure::bridge(BridgeError::invalidPayload);
  return HookInput{std::move(tool), std::move(payload), std::move(*sessionID), std::move(*hookEventName)};
}

}  // namespace tolvane
