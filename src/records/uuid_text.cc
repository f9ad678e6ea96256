#include "records/uuid_text.h"

#include <sodium/randombytes.h>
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

// A version 4 UUID (RFC 9562): 122 random bits from the system's source
// through libsodium (one getrandom call), then the version and the variant;
// not util-linux's uuid_generate_random, which reseeds the C library's
// random() on every call.
Uuid SystemRandomSource::randomUuid() {
  Uuid uuid{};
  randombytes_buf(uuid.data(), uuid.size());
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

}  // namespace tolvane
