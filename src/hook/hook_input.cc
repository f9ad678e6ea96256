#include "hook/hook_input.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "records/text.h"

namespace tolvane {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 13> kKeptMembers = {
    "session_id", "hook_event_name", "agent_id",  "notification_type", "status", "aborted",     "interrupted",
    "error",      "turn_id",         "prompt_id", "tool_name",         "cwd",    "tool_use_id",
};

// Validates the whole text while keeping only the top-level members above.
// The reader's own parser drives it, so what counts as valid JSON is the
// library's, not ours.
class TopLevelMembers final : public nlohmann::json_sax<json> {
 public:
  bool null() override {
    return keep([] { return json(nullptr); });
  }
  bool boolean(bool value) override {
    return keep([value] { return json(value); });
  }
  bool number_integer(number_integer_t value) override {
    return keep([value] { return json(value); });
  }
  bool number_unsigned(number_unsigned_t value) override {
    return keep([value] { return json(value); });
  }
  bool number_float(number_float_t value, const string_t&) override {
    return keep([value] { return json(value); });
  }
  bool string(string_t& value) override {
    return keep([&value] { return json(std::move(value)); });
  }
  bool binary(binary_t&) override {
    return keep([] { return json(nullptr); });
  }

  bool start_object(std::size_t) override {
    if (depth_ == 0)
      isObject_ = true;
    else
      keep([] { return json::object(); });
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      wanted_ = std::find(kKeptMembers.begin(), kKeptMembers.end(), name) != kKeptMembers.end();
      if (wanted_) pendingKey_ = std::move(name);
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ != 0) keep([] { return json::array(); });
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    errorId_ = error.id;
    return false;
  }

  bool isObject() const { return isObject_; }
  int errorId() const { return errorId_; }
  json& members() { return members_; }

 private:
  // Records a value that starts directly inside the top-level object. The
  // value is only made when it is kept: most of a payload is skipped.
  template <typename Make>
  bool keep(Make make) {
    if (depth_ == 1 && isObject_ && wanted_) members_[pendingKey_] = make();  // last duplicate wins
    return true;
  }

  std::size_t depth_ = 0;
  bool isObject_ = false;
  bool wanted_ = false;
  std::string pendingKey_;
  json members_ = json::object();
  int errorId_ = 0;
};

}  // namespace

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

Result<json> parsePayload(std::string_view bytes) {
  // The reader takes a NUL byte for the end of its input and would ignore
  // whatever follows; a raw NUL is never valid JSON text, so refuse it here.
  if (bytes.find('\0') != std::string_view::npos) return Failure::jsonReader(101);
  TopLevelMembers handler;
  const bool parsed = json::sax_parse(bytes.begin(), bytes.end(), &handler, json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed) return Failure::jsonReader(handler.errorId());
  if (!handler.isObject()) return Failure::bridge(BridgeError::invalidPayload);
  return std::move(handler.members());
}

Result<HookInput> makeHookInput(std::string tool, json payload) {
  auto sessionID = boundedString(lookupMember(payload, "session_id"), kIdentifierLimit);
  if (!sessionID) return Failure::bridge(BridgeError::invalidPayload);
  auto hookEventName = boundedString(lookupMember(payload, "hook_event_name"), kHookEventNameLimit);
  if (!hookEventName) return Failure::bridge(BridgeError::invalidPayload);
  return HookInput{std::move(tool), std::move(payload), std::move(*sessionID), std::move(*hookEventName)};
}

}  // namespace tolvane
