#include "cli/user_names.h"

#include <pwd.h>

#include <cstdio>
#include <vector>

namespace tolvane {

#if defined(__APPLE__)
bool isUnmappedUser(uid_t) { return false; }

std::optional<std::string> userName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  return std::string(found->pw_name);
}
#else
std::optional<std::string> userName(uid_t uid) {
  std::FILE* users = std::fopen("/etc/passwd", "re");
  if (users == nullptr) return std::nullopt;
  std::optional<std::string> name;
  // fgetpwent's entries live in the C library's own buffer until the next call.
  while (const passwd* entry = fgetpwent(users)) {  // NOLINT(concurrency-mt-unsafe): one thread
    if (entry->pw_uid == uid) {
      name = entry->pw_name;
      break;
    }
  }
  (void)std::fclose(users);  // read only: nothing is lost if it fails
  return name;
}

bool isUnmappedUser(uid_t uid) {
  unsigned long overflow = 0;
  std::FILE* file = std::fopen("/proc/sys/kernel/overflowuid", "re");
  if (file == nullptr) return false;
  const bool read = std::fscanf(file, "%lu", &overflow) == 1;
  (void)std::fclose(file);  // read only
  if (!read || overflow != uid) return false;
  // Each line maps `count` IDs from `inside` on; the first namespace's one
  // line maps them all.
  file = std::fopen("/proc/self/uid_map", "re");
  if (file == nullptr) return false;
  bool mapped = false;
  unsigned long inside = 0;
  unsigned long outside = 0;
  unsigned long count = 0;
  while (std::fscanf(file, "%lu %lu %lu", &inside, &outside, &count) == 3) {
    if (uid >= inside && uid - inside < count) mapped = true;
  }
  (void)std::fclose(file);
  return !mapped;
}
#endif

}  // namespace tolvane
