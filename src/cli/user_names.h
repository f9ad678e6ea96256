// The name of a user ID, for an explanation that names another owner.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tolvane {

// The user's name as the system's user database has it, or absent. macOS:
// getpwuid_r, from the system's library like everything else there. Linux:
// the local user file (/etc/passwd) read with fgetpwent, since the
// executable is static and a static C library's getpwuid would set up its
// NSS modules; users from a directory service are then not named. Asked
// only when a failed run explains itself.
std::optional<std::string> userName(uid_t uid);

// Whether `uid` is the ID the kernel shows for every owner that the
// process's user namespace does not map (a run inside `unshare -r`, say,
// where root's files are owned by that ID): Linux reads the overflow ID
// from /proc/sys/kernel/overflowuid and the namespace's map from
// /proc/self/uid_map; false in the first namespace, which maps every ID,
// for an ID the map holds, and when either cannot be read. macOS has no
// user namespaces: always false. Asked only when a failed run explains
// itself.
bool isUnmappedUser(uid_t uid);

}  // namespace tolvane
