// The hook run's intake: standard input read in bounded pieces, checked as
// one JSON object, and the two required fields taken.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/vocabulary.h"
#include "hook/payload.h"
#include "storage/file_system.h"

namespace tolvane {

inline constexpr std::size_t kPayloadLimit = 1048576;
inline constexpr std::size_t kReadPieceSize = 16384;

struct HookInput {
  // Every field given: there is no default event to fall back to.
  HookInput(std::string tool, Payload payload, std::string sessionID, std::string hookEventName, HookEvent hookEvent)
      : tool(std::move(tool)),
        payload(std::move(payload)),
        sessionID(std::move(sessionID)),
        hookEventName(std::move(hookEventName)),
        hookEvent(hookEvent) {}

  std::string tool;
  Payload payload;  // only the members the run reads
  std::string sessionID;
  std::string hookEventName;  // as the payload spells it: it enters the event ID
  HookEvent hookEvent;        // the same, parsed once for every decision
};

// The bytes read from standard input, read straight into place.
class PayloadBytes {
 public:
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  friend Result<PayloadBytes> readPayloadBytes(FileSystem& fs, int fd);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// All of standard input, up to 1,048,576 bytes (more is invalidPayload).
// Reads interrupted by a signal are repeated; a failed read (not its end)
// fails with that read's system error.
Result<PayloadBytes> readPayloadBytes(FileSystem& fs, int fd);

// Builds the HookInput from a read payload: "session_id" as bounded text
// (160), "hook_event_name" as bounded text (80) and its HookEvent; either
// missing or unusable is invalidPayload, naming the member and what is
// wrong with it.
Result<HookInput> makeHookInput(std::string tool, Payload payload);

}  // namespace tolvane
