#include "records/uuid_text.h"

#include <uuid/uuid.h>

#include <cstring>

namespace tolvane {

std::optional<Uuid> parseUuidText(std::string_view text) {
  // uuid_parse takes a terminated string of exactly 36 characters, hyphens
  // at the four group boundaries and hex digits everywhere else; a NUL
  // inside the text makes it shorter and so refused.
  if (text.size() != kUuidTextLength) return std::nullopt;
  char terminated[kUuidTextLength + 1];
  std::memcpy(terminated, text.data(), kUuidTextLength);
  terminated[kUuidTextLength] = '\0';
  Uuid uuid{};
  if (uuid_parse(terminated, uuid.data()) != 0) return std::nullopt;
  return uuid;
}

std::string upperUuidText(const Uuid& uuid) {
  char text[kUuidTextLength + 1];
  uuid_unparse_upper(uuid.data(), text);
  return std::string(text, kUuidTextLength);
}

std::optional<std::string> canonicalUuidText(std::string_view text) {
  const auto uuid = parseUuidText(text);
  if (!uuid) return std::nullopt;
  return upperUuidText(*uuid);
}

}  // namespace tolvane
