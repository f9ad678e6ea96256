#include "storage/extended_acl.h"

#include <cerrno>

#if defined(__APPLE__)
#include <sys/acl.h>
#endif

namespace tolvane {

#if defined(__APPLE__)
int clearExtendedAcl(int fd) {
  acl_t acl = acl_get_fd_np(fd, ACL_TYPE_EXTENDED);
  if (acl == nullptr) return errno == ENOENT ? 0 : -1;  // none at all
  acl_entry_t entry = nullptr;
  const bool hasEntries = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) == 0;
  acl_free(acl);
  if (!hasEntries) return 0;
  acl_t empty = acl_init(0);
  if (empty == nullptr) return -1;
  const int set = acl_set_fd_np(fd, empty, ACL_TYPE_EXTENDED);
  const int error = errno;
  acl_free(empty);
  errno = error;
  return set;
}
#else
int clearExtendedAcl(int /*fd*/) { return 0; }
#endif

}  // namespace tolvane
