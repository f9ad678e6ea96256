#include "records/digests.h"

#include <sodium/crypto_hash_sha256.h>
#include <sodium/utils.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <array>

namespace tolvane {

namespace {

using Digest = std::array<unsigned char, crypto_hash_sha256_BYTES>;

Digest sha256(std::string_view text) {
  Digest digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return digest;
}

}  // namespace

std::string sha256Hex(std::string_view text) {
  const Digest digest = sha256(text);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest.data(), digest.size());
  return std::string(hex, crypto_hash_sha256_BYTES * 2);
}

std::string deterministicID(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    joined += std::to_string(part.size());
    joined += ':';
    joined += part;
  }
  // The first 16 digest bytes in the 8-4-4-4-12 layout of UUID text, lower
  // case: the shape of a UUID, with no version or variant bits of its own.
  const Digest digest = sha256(joined);
  uuid_t first{};
  static_assert(sizeof first <= crypto_hash_sha256_BYTES);
  std::copy_n(digest.begin(), sizeof first, first);
  char text[37];
  uuid_unparse_lower(first, text);
  return std::string(text, sizeof text - 1);
}

}  // namespace tolvane
