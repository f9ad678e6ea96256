// Tests that hand files to another user or run as one need root; run as
// anyone else they skip and say why.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tolvane::test {

inline bool isRoot() { return ::geteuid() == 0; }

// The unprivileged account that stands for "another user": nobody, whose
// ID differs between systems (65534 on Debian, -2 on macOS).
inline uid_t otherUser() {
  const passwd* entry = ::getpwnam("nobody");
  return entry != nullptr ? entry->pw_uid : 65534;
}
inline gid_t otherGroup() {
  const passwd* entry = ::getpwnam("nobody");
  return entry != nullptr ? entry->pw_gid : 65534;
}

// The other user as an explanation names an owner: "65534 (nobody)".
inline std::string otherUserShown() {
  const passwd* entry = ::getpwuid(otherUser());
  std::string shown = std::to_string(otherUser());
  if (entry != nullptr) shown.append(" (").append(entry->pw_name).append(")");
  return shown;
}

// For a row of a table that needs root: true (and says so) when the row
// is to be skipped.
inline bool skipRowWithoutRoot(const char* row) {
  if (isRoot()) return false;
  std::printf("row \"%s\" needs root: skipped\n", row);
  return true;
}

// Hands the file to the other user; only root can.
inline void giveToOtherUser(const std::string& path) {
  if (::chown(path.c_str(), otherUser(), otherGroup()) != 0) ADD_FAILURE() << "cannot give away " << path;
}

}  // namespace tolvane::test

// Skips the test, with the reason, unless it runs as root.
#define TOLVANE_REQUIRE_ROOT(why)                                              \
  do {                                                                         \
    if (!::tolvane::test::isRoot()) GTEST_SKIP() << "needs root to " << (why); \
  } while (false)
