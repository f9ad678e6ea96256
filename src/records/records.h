// The two records that leave the process as JSON files, and the record
// writer they share: compact, keys sorted, "/" unescaped, no trailing
// newline. A record's bytes are the whole content of its file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvane {

// One lifecycle event for the desktop application. Built complete, once.
struct BridgeEvent {
  std::int64_t version = 1;
  std::string tool;
  std::string sessionID;
  std::string roundID;
  std::string event;
  std::string eventID;
  std::string timestamp;
  std::optional<std::string> projectKey;
  std::optional<std::string> returnURL;
  std::optional<std::string> taskID;
  std::optional<std::string> launchID;
  std::string source;

  friend bool operator==(const BridgeEvent&, const BridgeEvent&) = default;
};

// The per-session state a hook run reads, updates and stores again. The
// default value is the empty pointer a new session starts from.
struct SessionPointer {
  std::optional<std::string> roundID;
  std::optional<std::string> lastTimestamp;
  std::optional<std::string> lastEvent;
  std::optional<std::string> waitingTool;
  std::int64_t waitSequence = 0;

  friend bool operator==(const SessionPointer&, const SessionPointer&) = default;
};

// Encoding fails only when the JSON writer does (a text that is not UTF-8).
Result<std::string> encodeBridgeEvent(const BridgeEvent& event);
Result<std::string> encodeSessionPointer(const SessionPointer& pointer);
Result<std::string> encodeTextMap(const std::map<std::string, std::string>& members);

// Decoding the state a run reads back: one JSON object; unknown members
// ignored; required members of the right type; optional members a string,
// null or missing. No defaults.
Result<SessionPointer> decodeSessionPointer(std::string_view bytes);

// The JSON string value of a text, quotation marks included.
Result<std::string> jsonQuoted(std::string_view text);

}  // namespace tolvane
