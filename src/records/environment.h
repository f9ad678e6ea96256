// The process environment, copied once at start; every lookup of a
// variable reads this copy, never the live environment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

using EnvironmentSnapshot = std::map<std::string, std::string>;

// The value of exactly that name (no case folding), or absent.
inline std::optional<std::string> lookupEnvironment(const EnvironmentSnapshot& snapshot, std::string_view name) {
  const auto found = snapshot.find(std::string(name));
  if (found == snapshot.end()) return std::nullopt;
  return found->second;
}

}  // namespace tolvane
