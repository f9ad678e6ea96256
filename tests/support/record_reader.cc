/*
 * Parses bytes into an event record, or gives nothing at the first rule they break. The whole text
 * must be one JSON object; members are then checked by type and copied into a local event, which
 * is returned once all checks have passed.
 */
#include "support/record_reader.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace tolvane::test {

namespace {

using json = nlohmann::json;

bool text(const json& object, const char* key, std::string& out) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// Optional: missing or null is absent.
bool optionalText(const json& object, const char* key, std::optional<std::string>& out) {
  // Absence succeeds and leaves out untouched, so null reads as no value, while a number such as 5
  // fails the record.
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

}  // namespace

std::optional<BridgeEvent> readBridgeEvent(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so fails
  // the next check.
  const json object = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  BridgeEvent event;
  const auto version = object.find("version");
  // A version written 1.0 is a floating-point number and is refused; 1 is accepted.
  if (version == object.end() || !version->is_number_integer()) return std::nullopt;
  event.version = version->get<std::int64_t>();
  // Stops at the first failing member; the half-filled event is then dropped.
  const bool complete = text(object, "tool", event.tool) && text(object, "sessionID", event.sessionID) &&
                        text(object, "roundID", event.roundID) && text(object, "event", event.event) &&
                        text(object, "eventID", event.eventID) && text(object, "timestamp", event.timestamp) &&
                        optionalText(object, "projectKey", event.projectKey) &&
                        optionalText(object, "returnURL", event.returnURL) &&
                        optionalText(object, "taskID", event.taskID) &&
                        optionalText(object, "launchID", event.launchID) && text(object, "source", event.source);
  if (!complete) return std::nullopt;
  return event;
}

}  // namespace tolvane::test
