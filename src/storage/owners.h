// Who the trust rules accept as an owner, and whose write through the mode
// counts as someone else's: plain values, no call made. The rules
// themselves (storage/trust.h), the mount check (storage/mount_trust.h)
// and the reading of an extended ACL (storage/extended_acl.h) ask the same
// questions here.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace tolvane {

// The owners the rules accept for what lies on the way: root, or the real
// user. The same two may have mounted a file system the run goes through,
// or be the subject of an ACL entry that lets someone write.
constexpr bool isRootOrUser(uid_t id, uid_t user) { return id == 0 || id == user; }

// The group whose members may act as root: macOS's admin (gid 80), whom
// Apple's sudoers lets run anything ("%admin ALL = (ALL) ALL", files/sudoers
// of Apple's sudo). Write access of that group is as much as root's: it is
// how Homebrew's installer leaves the directories of its prefix (chmod
// g+rwx, group admin), /opt/homebrew/bin and /usr/local/bin among them. No
// such group on Linux, whose groups sudo trusts are the administrator's
// choice.
#if defined(__APPLE__)
inline constexpr std::optional<gid_t> kRootsGroup = 80;
#else
inline constexpr std::optional<gid_t> kRootsGroup = std::nullopt;
#endif

// Whether anyone but root, the owner and `rootsGroup` may write through the
// mode bits: others' write bit, or the group's for any other group.
constexpr bool writableByOthers(mode_t mode, gid_t group, std::optional<gid_t> rootsGroup = kRootsGroup) {
  if ((mode & S_IWOTH) != 0) return true;
  return (mode & S_IWGRP) != 0 && !(rootsGroup && group == *rootsGroup);
}

}  // namespace tolvane
