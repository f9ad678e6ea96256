#include "storage/extended_acl.h"

#include <cerrno>

#if defined(__APPLE__)
#include <sys/acl.h>
#if __has_include(<membership.h>)
#include <membership.h>
#else
// The SDK's declaration (membership.h), for toolchains that carry the
// system's libraries but not that header.
extern "C" int mbr_uuid_to_id(const unsigned char uuid[16], id_t* id, int* idType);
#define ID_TYPE_UID 0
#endif
#endif

#include "storage/owners.h"

namespace tolvane {

#if defined(__APPLE__)
namespace {

// An ACL, freed exactly once, leaving errno as the last call set it.
class OwnedAcl {
 public:
  explicit OwnedAcl(acl_t acl) : acl_(acl) {}
  OwnedAcl(const OwnedAcl&) = delete;
  OwnedAcl& operator=(const OwnedAcl&) = delete;
  ~OwnedAcl() {
    const int error = errno;
    if (acl_ != nullptr) acl_free(acl_);
    errno = error;
  }
  acl_t get() const { return acl_; }

 private:
  acl_t acl_;
};

// Whether the entry's subject is root or `user` themselves: a user, not a
// group, of one of those two IDs.
bool namesRootOrUser(acl_entry_t entry, uid_t user) {
  void* qualifier = acl_get_qualifier(entry);
  if (qualifier == nullptr) return false;
  id_t id = 0;
  int type = -1;
  const bool known = mbr_uuid_to_id(static_cast<const unsigned char*>(qualifier), &id, &type) == 0;
  acl_free(qualifier);
  return known && type == ID_TYPE_UID && isRootOrUser(id, user);
}

}  // namespace

int clearExtendedAcl(int fd) {
  const OwnedAcl acl(acl_get_fd_np(fd, ACL_TYPE_EXTENDED));
  if (acl.get() == nullptr) return errno == ENOENT ? 0 : -1;  // none at all
  acl_entry_t entry = nullptr;
  if (acl_get_entry(acl.get(), ACL_FIRST_ENTRY, &entry) != 0) return 0;  // an empty one
  const OwnedAcl empty(acl_init(0));
  if (empty.get() == nullptr) return -1;
  return acl_set_fd_np(fd, empty.get(), ACL_TYPE_EXTENDED);
}

int aclGrantsWriteToOthers(int fd, uid_t user) {
  const OwnedAcl acl(acl_get_fd_np(fd, ACL_TYPE_EXTENDED));
  if (acl.get() == nullptr) return errno == ENOENT ? 0 : -1;  // none at all
  constexpr acl_perm_t kWrites[] = {ACL_ADD_FILE, ACL_ADD_SUBDIRECTORY, ACL_DELETE_CHILD, ACL_WRITE_SECURITY,
                                    ACL_CHANGE_OWNER};
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl.get(), which, &entry) == 0; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag{};
    acl_permset_t permissions = nullptr;
    if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &permissions) != 0) return -1;
    if (tag != ACL_EXTENDED_ALLOW) continue;  // a deny entry takes away, never grants
    bool writes = false;
    for (const acl_perm_t permission : kWrites) writes = writes || acl_get_perm_np(permissions, permission) == 1;
    if (writes && !namesRootOrUser(entry, user)) return 1;
  }
  return 0;
}
#else
int clearExtendedAcl(int /*fd*/) { return 0; }
int aclGrantsWriteToOthers(int /*fd*/, uid_t /*user*/) { return 0; }
#endif

}  // namespace tolvane
