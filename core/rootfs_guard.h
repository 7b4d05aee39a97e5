// rootfs_guard: the root file system writable for one scope, read-only again when it ends.
#pragma once

#include "core/utils.h"

class rootfs_writable {
  public:
    rootfs_writable() : ok_(mount_rootfs_rw() == 0) {}
    ~rootfs_writable() {
        if (ok_) mount_rootfs_ro();
    }
    rootfs_writable(const rootfs_writable&) = delete;
    rootfs_writable& operator=(const rootfs_writable&) = delete;
    // True when the remount succeeded.
    bool ok() const { return ok_; }

  private:
    bool ok_;
};
