/*
 * Makes a bind mount in the constructor, keeping errno for why(), and detaches it lazily in the
 * destructor only if mounting succeeded.
 */
#include "support/bind_mount.h"

#include <errno.h>
#include <string.h>
#include <sys/mount.h>

BindMount::BindMount(const std::string &source, const std::string &target) : target_(target) {
  mounted_ = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  error_ = mounted_ ? 0 : errno;
}

BindMount::~BindMount() {
  if (mounted_) {
    umount2(target_.c_str(), MNT_DETACH);
  }
}

std::string BindMount::why() const {
  return std::string("no bind mount can be made here: ") + strerror(error_);
}
