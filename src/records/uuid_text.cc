#include "records/uuid_text.h"

#include <uuid/uuid.h>

namespace tolvane {

std::optional<Uuid> parseUuidText(std::string_view text) {
  // uuid_parse_range insists on exactly 36 characters with hyphens at the
  // four group boundaries and hex digits everywhere else.
  Uuid uuid{};
  if (uuid_parse_range(text.data(), text.data() + text.size(), uuid.data()) != 0) return std::nullopt;
  return uuid;
}

std::string upperUuidText(const Uuid& uuid) {
  char text[37];
  uuid_unparse_upper(uuid.data(), text);
  return std::string(text, 36);
}

std::optional<std::string> canonicalUuidText(std::string_view text) {
  const auto uuid = parseUuidText(text);
  if (!uuid) return std::nullopt;
  return upperUuidText(*uuid);
}

Uuid SystemRandomSource::randomUuid() {
  Uuid uuid{};
  uuid_generate_random(uuid.data());
  return uuid;
}

}  // namespace tolvane
