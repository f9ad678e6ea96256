#include "cli/user_names.h"

#include <pwd.h>

#include <cstdio>
#include <vector>

namespace tolvane {

#if defined(__APPLE__)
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
#endif

}  // namespace tolvane
