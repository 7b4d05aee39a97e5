// atomic_file: whole-file replacement through a private temporary file and a rename.
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr int kNameAttempts = 16;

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
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden name beside the file that nobody can guess: ".NAME.XXXXXXXX".
std::string fresh_name(const std::string& path) {
    uint32_t random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random) random ^= static_cast<uint32_t>(getpid());
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%08x", random);
    return folder + "." + base + suffix;
}

int write_whole(const char* path, const void* data, size_t length, mode_t mode, bool must_be_new) {
    atomic_file file(path, mode);
    if (!file.ok() || !file.write(data, length)) return -1;
    return file.commit(must_be_new) ? 1 : -1;
}

}  // namespace

atomic_file::atomic_file(const std::string& device_path, mode_t mode) : path_(device_path) {
    for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
        temporary_ = fresh_name(path_);
        // Made exclusively: an existing name, a link among them, is never opened.
        fd_ = plat_open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) temporary_.clear();
}

atomic_file::~atomic_file() {
    if (fd_ >= 0) plat_close(fd_);
    if (!temporary_.empty()) plat_unlink(temporary_);
}

bool atomic_file::write(const void* data, size_t length) {
    return fd_ >= 0 && write_all(fd_, static_cast<const unsigned char*>(data), length);
}

bool atomic_file::commit(bool must_be_new) {
    if (fd_ < 0) return false;
    // The descriptor flushes what was written through it or by name (same file).
    bool ok = fsync(fd_) == 0;
    ok = plat_close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok) {
        int renamed = must_be_new ? plat_rename_noreplace(temporary_, path_) : plat_rename(temporary_, path_);
        ok = renamed == 0;
    }
    if (!ok) {
        const int error = errno;
        plat_unlink(temporary_);
        temporary_.clear();
        errno = error;
        return false;
    }
    temporary_.clear();
    dir_flush(folder_of(path_));
    return true;
}

int file_write_atomic(const char* path, const void* data, size_t length, mode_t mode) {
    return write_whole(path, data, length, mode, false);
}

int file_write_atomic_new(const char* path, const void* data, size_t length, mode_t mode) {
    return write_whole(path, data, length, mode, true);
}

int dir_flush(const std::string& device_path) {
    int dir = plat_open(device_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    int result = fsync(dir);
    plat_close(dir);
    return result;
}
