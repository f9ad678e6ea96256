#include "records/digests.h"

#include <sodium/crypto_hash_sha256.h>

#include <array>

namespace tolvane {

std::string sha256Hex(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0f]);
  }
  return hex;
}

std::string deterministicID(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    joined += std::to_string(part.size());
    joined += ':';
    joined += part;
  }
  const std::string hex = sha256Hex(joined);
  std::string id;
  id.reserve(36);
  std::size_t offset = 0;
  for (const std::size_t group : {8, 4, 4, 4, 12}) {
    if (offset != 0) id.push_back('-');
    id.append(hex, offset, group);
    offset += group;
  }
  return id;
}

}  // namespace tolvane
