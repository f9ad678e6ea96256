#include "records/text.h"

#include <utf8proc.h>

#include <algorithm>

namespace tolvane {

namespace {

// Walks the code points; returns false on the first ill-formed sequence.
template <typename Visit>
bool forEachCodePoint(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto remaining = static_cast<utf8proc_ssize_t>(text.size());
  while (remaining > 0) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(bytes, remaining, &codePoint);
    if (used <= 0 || codePoint < 0) return false;
    if (!visit(codePoint)) return true;
    bytes += used;
    remaining -= used;
  }
  return true;
}

}  // namespace

bool isWellFormedUtf8(std::string_view text) {
  return forEachCodePoint(text, [](utf8proc_int32_t) { return true; });
}

bool containsControlCharacter(std::string_view text) {
  bool found = false;
  const bool wellFormed = forEachCodePoint(text, [&](utf8proc_int32_t codePoint) {
    const utf8proc_category_t category = utf8proc_category(codePoint);
    found = category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF;
    return !found;
  });
  return found || !wellFormed;
}

std::optional<std::string> boundedString(const std::optional<std::string>& value, std::size_t limit) {
  if (!value || value->empty() || value->size() > limit || containsControlCharacter(*value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> boundedString(const nlohmann::json* value, std::size_t limit) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return boundedString(std::optional<std::string>(value->get_ref<const std::string&>()), limit);
}

std::optional<std::string> lookupEnvironment(const EnvironmentSnapshot& snapshot, std::string_view name) {
  const auto found = snapshot.find(std::string(name));
  if (found == snapshot.end()) return std::nullopt;
  return found->second;
}

const nlohmann::json* lookupMember(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool isOneOf(std::string_view text, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace tolvane
