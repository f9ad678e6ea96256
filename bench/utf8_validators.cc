// The UTF-8 validators considered for the payload check, each run once over
// one file, so that callgrind counts what each costs. Usage:
// utf8_validators none|utf8proc|unistring|simdjson FILE ("none" only reads
// the file: its count is subtracted from the others).
#include <simdjson.h>
#include <unistr.h>
#include <utf8proc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// One code point at a time, ASCII skipped eight bytes at a time: the check
// the payload reader made before.
bool viaUtf8proc(const unsigned char* p, const unsigned char* end) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      if ((word & kHighBits) != 0) break;
      p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    if (p == end) return true;
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(p, end - p, &codePoint);
    if (used <= 0 || codePoint < 0) return false;
    p += used;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::string which = argv[1];
  bool valid = true;
  if (which == "utf8proc") valid = viaUtf8proc(p, p + text.size());
  if (which == "unistring") valid = u8_check(p, text.size()) == nullptr;
  if (which == "simdjson") valid = simdjson::validate_utf8(text.data(), text.size());
  std::printf("%s\n", valid ? "valid" : "invalid");
  return 0;
}
