// atomic_file: whole-file replacement through a new file and a rename.
#include "core/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace {

bool write_all(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        ssize_t n = plat_write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int file_write_atomic(const char* path, const void* data, size_t length, mode_t mode) {
    const std::string target = path;
    const std::string fresh = target + ".new";
    int fd = plat_open(fresh, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    bool ok = write_all(fd, static_cast<const unsigned char*>(data), length) && fsync(fd) == 0;
    ok = plat_close(fd) == 0 && ok;
    if (!ok || plat_rename(fresh, target) != 0) {
        plat_unlink(fresh);
        return -1;
    }
    int dir = plat_open(folder_of(target), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        plat_close(dir);
    }
    return 1;
}
