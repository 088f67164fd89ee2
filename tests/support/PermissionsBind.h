// Makes file permissions bind the calling thread while it lives, as they bind every user but the
// superuser, so that a file made unreadable with chmod 000 cannot be read now (EACCES) for as long
// as the test wants: when the test runs as the superuser (CI does), the two capabilities that
// override permissions leave the thread's effective set, and come back afterwards. Capabilities
// are a thread's own: other threads of the process keep theirs.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

class PermissionsBind {
 public:
  PermissionsBind() {
    if (geteuid() != 0) {
      binds_ = true;  // they already bind
      return;
    }
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    changed_ = syscall(SYS_capset, &header_, lowered) == 0;
    binds_ = changed_;
  }
  ~PermissionsBind() {
    if (changed_) syscall(SYS_capset, &header_, saved_);
  }
  PermissionsBind(const PermissionsBind&) = delete;
  PermissionsBind& operator=(const PermissionsBind&) = delete;

  // False when the superuser's capabilities could not be set aside.
  bool binds() const { return binds_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool changed_ = false;
  bool binds_ = false;
};

}  // namespace testsupport
