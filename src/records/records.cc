#include "records/records.h"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

namespace tolvane {

namespace {

using nlohmann::json;

// The JSON library's own error ids (its parse_error.101 for text that is
// not JSON, type_error.302 for JSON of another shape than the record's).
constexpr int kJsonSyntaxError = 101;
constexpr int kJsonShapeError = 302;

// A record written member by member in the form the JSON library's dump()
// gives a std::map object: compact, keys in byte order (each caller lists
// its members so), "/" bare. A text of printable ASCII with no quotation
// mark or backslash stands for itself in that form; any other goes through
// the library's serializer, whose escaping and refusal of text that is not
// UTF-8 are then the record's.
class RecordWriter {
 public:
  RecordWriter() { out_.reserve(512); }

  void text(std::string_view key, std::string_view value) {
    member(key);
    quoted(value);
  }
  void optionalText(std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  }
  void integer(std::string_view key, std::int64_t value) {
    member(key);
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out_.append(digits.data(), written.ptr);
  }

  // The value alone, quotation marks included.
  void quoted(std::string_view value) {
    if (failed_) return;
    if (standsForItself(value)) {
      out_.push_back('"');
      out_.append(value);
      out_.push_back('"');
      return;
    }
    try {
      escaped_.get_ref<std::string&>().assign(value);
      nlohmann::detail::serializer<json> serializer(nlohmann::detail::output_adapter<char, std::string>(out_), ' ',
                                                    nlohmann::detail::error_handler_t::strict);
      serializer.dump(escaped_, false, false, 0);
    } catch (const json::exception& error) {
      failed_ = error.id;
    }
  }

  Result<std::string> finish() {
    if (failed_) return Failure::jsonWriter(failed_);
    if (out_.empty()) out_.push_back('{');
    out_.push_back('}');
    return std::move(out_);
  }

  Result<std::string> finishValue() {
    if (failed_) return Failure::jsonWriter(failed_);
    return std::move(out_);
  }

 private:
  static bool standsForItself(std::string_view value) {
    for (const char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') return false;
    }
    return true;
  }

  void member(std::string_view key) {
    out_.push_back(out_.empty() ? '{' : ',');
    quoted(key);
    out_.push_back(':');
  }

  std::string out_;
  json escaped_ = std::string();
  int failed_ = 0;
};

Result<json> parseObject(std::string_view bytes) {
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

// The state as the JSON library's document decodes it.
Result<SessionPointer> decodeDocument(std::string_view bytes) {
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

// The state a run itself wrote, read with simdjson's On Demand parser: one
// object of known members, each once, each of its type, and nothing after
// it. On Demand checks only what it is asked to read, so anything else (an
// unknown member, a repeated one, a value of another type, any error) is
// left to the document parser, which then decides, failures included.
constexpr std::size_t kQuickLimit = 4096;

bool takeQuickText(simdjson::ondemand::value value, std::optional<std::string>& out) {
  bool isNull = false;
  if (value.is_null().get(isNull) != simdjson::SUCCESS) return false;
  if (isNull) {
    out.reset();
    return true;
  }
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  out.emplace(text);
  return true;
}

std::optional<SessionPointer> decodeQuickly(std::string_view bytes) {
  if (bytes.size() > kQuickLimit) return std::nullopt;
  // On the heap, beside the run's other small allocations: a buffer of the
  // limit's size on the stack took a page of stack more.
  std::string padded(bytes.size() + simdjson::SIMDJSON_PADDING, '\0');
  std::copy(bytes.begin(), bytes.end(), padded.begin());
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document document;
  if (parser.iterate(padded.data(), bytes.size(), padded.size()).get(document) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  simdjson::ondemand::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  SessionPointer pointer;
  unsigned seen = 0;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return std::nullopt;
    simdjson::ondemand::value value;
    if (field.value().get(value) != simdjson::SUCCESS) return std::nullopt;
    unsigned bit = 0;
    bool taken = false;
    if (key == "waitSequence") {
      bit = 1;
      taken = value.get_int64().get(pointer.waitSequence) == simdjson::SUCCESS;
    } else if (key == "roundID") {
      bit = 2;
      taken = takeQuickText(value, pointer.roundID);
    } else if (key == "lastTimestamp") {
      bit = 4;
      taken = takeQuickText(value, pointer.lastTimestamp);
    } else if (key == "lastEvent") {
      bit = 8;
      taken = takeQuickText(value, pointer.lastEvent);
    } else if (key == "waitingTool") {
      bit = 16;
      taken = takeQuickText(value, pointer.waitingTool);
    }
    if (!taken || (seen & bit) != 0) return std::nullopt;
    seen |= bit;
  }
  // Past the object's end there is nothing left to locate (simdjson 3.0,
  // Debian's, has no document::at_end).
  if ((seen & 1) == 0 || document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
  return pointer;
}

}  // namespace

Result<std::string> encodeBridgeEvent(const BridgeEvent& event) {
  RecordWriter writer;
  writer.text("event", event.event);
  writer.text("eventID", event.eventID);
  writer.optionalText("launchID", event.launchID);
  writer.optionalText("projectKey", event.projectKey);
  writer.optionalText("returnURL", event.returnURL);
  writer.text("roundID", event.roundID);
  writer.text("sessionID", event.sessionID);
  writer.text("source", event.source);
  writer.optionalText("taskID", event.taskID);
  writer.text("timestamp", event.timestamp);
  writer.text("tool", event.tool);
  writer.integer("version", event.version);
  return writer.finish();
}

Result<std::string> encodeSessionPointer(const SessionPointer& pointer) {
  RecordWriter writer;
  writer.optionalText("lastEvent", pointer.lastEvent);
  writer.optionalText("lastTimestamp", pointer.lastTimestamp);
  writer.optionalText("roundID", pointer.roundID);
  writer.integer("waitSequence", pointer.waitSequence);
  writer.optionalText("waitingTool", pointer.waitingTool);
  return writer.finish();
}

Result<std::string> encodeTextMap(const std::map<std::string, std::string>& members) {
  RecordWriter writer;
  for (const auto& [key, value] : members) writer.text(key, value);
  return writer.finish();
}

Result<std::string> jsonQuoted(std::string_view text) {
  RecordWriter writer;
  writer.quoted(text);
  return writer.finishValue();
}

Result<SessionPointer> decodeSessionPointer(std::string_view bytes) {
  // The reader stops at a NUL byte; anything after it must not be ignored.
  if (bytes.find('\0') != std::string_view::npos) return Failure::jsonReader(kJsonSyntaxError);
  if (std::optional<SessionPointer> quick = decodeQuickly(bytes)) return *std::move(quick);
  return decodeDocument(bytes);
}

}  // namespace tolvane
