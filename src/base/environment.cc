/*
 * Locates each variable's name and value inside the process's own environment block, then answers
 * lookups by scanning those views first and the copied entries second.
 */
#include "base/environment.h"

#include <cstring>

namespace tolvane {

[[gnu::hot]] EnvironmentSnapshot EnvironmentSnapshot::ofProcess(char** environment) {
  EnvironmentSnapshot snapshot;
  std::size_t count = 0;
  // Counted first, so the vector allocates once.
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) ++count;
  snapshot.process_.reserve(count);
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    // The first '=' splits the entry, so "A=b=c" is A with the value "b=c".
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    snapshot.process_.emplace_back(std::string_view(*entry, static_cast<std::size_t>(equals - *entry)),
                                   std::string_view(equals + 1));
  }
  return snapshot;
}

[[gnu::hot]] std::optional<std::string> EnvironmentSnapshot::lookup(std::string_view name) const {
  for (const auto& [key, value] : process_) {
    if (key == name) return std::string(value);
  }
  for (const auto& [key, value] : owned_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace tolvane
