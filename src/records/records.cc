#include "records/records.h"

#include <nlohmann/json.hpp>

namespace tolvane {

namespace {

using nlohmann::json;

// The JSON library's own error ids (its parse_error.101 for text that is
// not JSON, type_error.302 for JSON of another shape than the record's).
constexpr int kJsonSyntaxError = 101;
constexpr int kJsonShapeError = 302;

// nlohmann's default object is a std::map, so members come out sorted by
// key byte order; dump() with no indent is compact and leaves "/" bare.
Result<std::string> dumpCompact(const json& value) {
  try {
    return value.dump();
  } catch (const json::exception& error) {
    return Failure::jsonWriter(error.id);
  }
}

void putOptional(json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

Result<json> parseObject(std::string_view bytes) {
  // The reader stops at a NUL byte; anything after it must not be ignored.
  if (bytes.find('\0') != std::string_view::npos) return Failure::jsonReader(kJsonSyntaxError);
  json value = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Failure::jsonReader(kJsonSyntaxError);
  if (!value.is_object()) return Failure::jsonReader(kJsonShapeError);
  return value;
}

// Optional text member: missing or null is absent, any other non-string fails.
bool takeOptionalText(const json& object, const char* key, std::optional<std::string>& out) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    out.reset();
    return true;
  }
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// Required integer that fits signed 64 bits. Integral JSON numbers only: a
// float such as 3.0 is refused, and unsigned values above INT64_MAX too.
bool takeInteger(const json& object, const char* key, std::int64_t& out) {
  const auto found = object.find(key);
  if (found == object.end()) return false;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(value);
    return true;
  }
  if (!found->is_number_integer()) return false;
  out = found->get<std::int64_t>();
  return true;
}

Failure undecodable() { return Failure::jsonReader(kJsonShapeError); }

}  // namespace

Result<std::string> encodeBridgeEvent(const BridgeEvent& event) {
  json object = json::object();
  object["version"] = event.version;
  object["tool"] = event.tool;
  object["sessionID"] = event.sessionID;
  object["roundID"] = event.roundID;
  object["event"] = event.event;
  object["eventID"] = event.eventID;
  object["timestamp"] = event.timestamp;
  putOptional(object, "projectKey", event.projectKey);
  putOptional(object, "returnURL", event.returnURL);
  putOptional(object, "taskID", event.taskID);
  putOptional(object, "launchID", event.launchID);
  object["source"] = event.source;
  return dumpCompact(object);
}

Result<std::string> encodeSessionPointer(const SessionPointer& pointer) {
  json object = json::object();
  putOptional(object, "roundID", pointer.roundID);
  putOptional(object, "lastTimestamp", pointer.lastTimestamp);
  putOptional(object, "lastEvent", pointer.lastEvent);
  putOptional(object, "waitingTool", pointer.waitingTool);
  object["waitSequence"] = pointer.waitSequence;
  return dumpCompact(object);
}

Result<std::string> encodeTextMap(const std::map<std::string, std::string>& members) {
  json object = json::object();
  for (const auto& [key, value] : members) object[key] = value;
  return dumpCompact(object);
}

Result<std::string> jsonQuoted(std::string_view text) { return dumpCompact(json(std::string(text))); }

Result<SessionPointer> decodeSessionPointer(std::string_view bytes) {
  Result<json> parsed = parseObject(bytes);
  if (!parsed.ok()) return parsed.failure();
  const json& object = parsed.value();
  SessionPointer pointer;
  const bool complete = takeInteger(object, "waitSequence", pointer.waitSequence) &&
                        takeOptionalText(object, "roundID", pointer.roundID) &&
                        takeOptionalText(object, "lastTimestamp", pointer.lastTimestamp) &&
                        takeOptionalText(object, "lastEvent", pointer.lastEvent) &&
                        takeOptionalText(object, "waitingTool", pointer.waitingTool);
  if (!complete) return undecodable();
  return pointer;
}

}  // namespace tolvane
