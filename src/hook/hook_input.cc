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
  const auto unreadable = [] { return Failure::at(Reason::cannotRead, PathRole::standardInput, "", errno); };
  ssize_t got = readUpTo(fs, fd, bytes.data_.get(), 0, kReadPieceSize, kReadPieceSize);
  if (got < 0) return unreadable();
  if (static_cast<std::size_t>(got) == kReadPieceSize) {
    std::unique_ptr<char[]> larger(new char[kPayloadLimit + 1]);
    std::memcpy(larger.get(), bytes.data_.get(), kReadPieceSize);
    bytes.data_ = std::move(larger);
    got = readUpTo(fs, fd, bytes.data_.get(), kReadPieceSize, kPayloadLimit + 1, kReadPieceSize);
    if (got < 0) return unreadable();
  }
  bytes.size_ = static_cast<std::size_t>(got);
  if (bytes.size_ > kPayloadLimit) return Failure::of(Reason::payloadTooLarge).withLimit(kPayloadLimit);
  return bytes;
}

namespace {

// A required member as bounded text, or what keeps it from being one.
[[gnu::hot]] Result<std::string> requiredText(const Payload& payload, PayloadKey key, std::size_t limit) {
  const PayloadValue* value = payload.find(key);
  const auto refused = [key](Reason why) { return Failure::member(why, std::string(payloadKeyText(key))); };
  if (value == nullptr) return refused(Reason::memberMissing);
  if (value->type != PayloadType::string) return refused(Reason::notAString).withJsonType(payloadTypeName(value->type));
  if (const std::optional<Reason> problem = boundedTextProblem(value->text, limit)) {
    return refused(*problem).withLimit(limit);
  }
  return value->text;
}

}  // namespace

[[gnu::hot]] Result<HookInput> makeHookInput(std::string tool, Payload payload) {
  Result<std::string> sessionID = requiredText(payload, PayloadKey::sessionId, kIdentifierLimit);
  if (!sessionID.ok()) return sessionID.failure();
  Result<std::string> hookEventName = requiredText(payload, PayloadKey::hookEventName, kHookEventNameLimit);
  if (!hookEventName.ok()) return hookEventName.failure();
  const HookEvent event = parseHookEvent(hookEventName.value());
  return HookInput(std::move(tool), std::move(payload), std::move(sessionID).value(), std::move(hookEventName).value(),
                   event);
}

}  // namespace tolvane
