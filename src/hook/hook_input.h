// The hook run's intake: standard input read in bounded pieces, parsed as
// one JSON object, and the two required fields taken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/failure.h"
#include "storage/file_system.h"

namespace tolvane {

inline constexpr std::size_t kPayloadLimit = 1048576;
inline constexpr std::size_t kReadPieceSize = 16384;

inline constexpr std::string_view kToolCodex = "codex";
inline constexpr std::string_view kToolClaudeCode = "claude-code";

struct HookInput {
  std::string tool;
  // The payload's top-level members that the run reads. An object or array
  // value is kept as an empty one of the same type: nothing the run decides
  // looks inside it, and no chat content is held in memory longer than the
  // parse.
  nlohmann::json payload;
  std::string sessionID;
  std::string hookEventName;
};

// All of standard input, up to 1,048,576 bytes (more is invalidPayload).
// A failed read (not its end) fails with that read's system error.
Result<std::string> readPayloadBytes(FileSystem& fs, int fd);

// Parses the whole text (every byte must be valid JSON: UTF-8 is checked,
// lone surrogates are refused) and keeps the members the run reads.
// Duplicate keys: the last one wins. Not JSON: the reader's error; JSON
// that is not an object: invalidPayload.
Result<nlohmann::json> parsePayload(std::string_view bytes);

// Builds the HookInput from a parsed payload: "session_id" as bounded text
// (160), "hook_event_name" as bounded text (80); either missing or unusable
// is invalidPayload.
Result<HookInput> makeHookInput(std::string tool, nlohmann::json payload);

}  // namespace tolvane
