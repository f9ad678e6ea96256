#include "records/random_source.h"

#include <sodium/randombytes.h>

#include <cstdint>

namespace tolvane {

// A version 4 UUID (RFC 9562): 122 random bits from the system's source
// through libsodium, then the version and the variant; not util-linux's
// uuid_generate_random, which reseeds the C library's random() on every
// call.
Uuid SystemRandomSource::randomUuid() {
  Uuid uuid{};
  randombytes_buf(uuid.data(), uuid.size());
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

}  // namespace tolvane
