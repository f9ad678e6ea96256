// The hook payload as the run keeps it: of its top-level members only those
// the run reads, as small typed values (hook/payload_reader.h reads them).
// Nothing else of the payload is kept.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The payload keys the run reads, as the agents spell them.
enum class PayloadKey {
  sessionId,
  hookEventName,
  agentId,
  notificationType,
  status,
  aborted,
  interrupted,
  error,
  turnId,
  promptId,
  toolName,
  cwd,
  toolUseId,
  attemptNumber,
};
inline constexpr std::size_t kPayloadKeyCount = static_cast<std::size_t>(PayloadKey::attemptNumber) + 1;

// The key's text in the payload ("session_id", ...).
std::string_view payloadKeyText(PayloadKey key);

// The key whose text this is, compared exactly; absent for every key the
// run does not read.
std::optional<PayloadKey> payloadKeyNamed(std::string_view text);

enum class PayloadType { null, boolean, number, string, array, object };

// The type's name in JSON's own words ("array"), for explanations.
std::string_view payloadTypeName(PayloadType type);

// One kept member. A string holds its decoded text; a lone surrogate
// escape, which the grammar allows, decodes to bytes that are not UTF-8,
// so that every later text check refuses it. A number holds its text as
// written. Arrays and objects keep only their type: nothing the run
// decides looks inside them.
struct PayloadValue {
  PayloadType type = PayloadType::null;
  bool truth = false;
  std::string text;

  friend bool operator==(const PayloadValue&, const PayloadValue&) = default;
};

class Payload {
 public:
  // The member, of any type (a null included), or nullptr when absent.
  const PayloadValue* find(PayloadKey key) const;
  bool has(PayloadKey key) const { return find(key) != nullptr; }
  // The member's text when it is a JSON string, with no bound; absent for
  // any other type.
  std::optional<std::string> string(PayloadKey key) const;
  // True only for the JSON boolean true.
  bool isTrue(PayloadKey key) const;
  // The member made anew (a null), for the reader to fill in; a later
  // duplicate key replaces an earlier one this way.
  PayloadValue& reset(PayloadKey key);

 private:
  std::array<std::optional<PayloadValue>, kPayloadKeyCount> members_;
};

}  // namespace tolvane
