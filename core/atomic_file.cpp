// atomic_file: whole-file replacement through a private temporary file and a rename.
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "core/utils.h"
#include "platform/platform.h"

namespace {

constexpr int kNameAttempts = 16;
constexpr size_t kSuffixDigits = 8;
// How deep a recursive look for leftovers goes: deeper than any folder of the stores.
constexpr int kMostFolderDepth = 8;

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
    snprintf(suffix, sizeof suffix, ".%0*x", static_cast<int>(kSuffixDigits), random);
    return folder + "." + base + suffix;
}

// Adds the leftovers in a folder (a device path ending without '/') to found.
void collect_leftovers(const std::string& folder, const std::string& base, int depth_left,
                       std::vector<std::string>& found) {
    std::vector<std::string> names;
    // A listing that breaks off is said; the temporaries it gave are still found.
    if (dir_names(folder.c_str(), names) < 0) perror("readdir");
    std::vector<std::string> subfolders;
    for (const std::string& name : names) {
        const std::string path = (folder == "/" ? "" : folder) + "/" + name;
        struct stat st {};
        if (plat_lstat(path, &st) != 0) continue;
        if (S_ISREG(st.st_mode) && atomic_file_is_temporary(name, base)) found.push_back(path);
        if (S_ISDIR(st.st_mode) && depth_left > 0) subfolders.push_back(path);
    }
    for (const std::string& sub : subfolders) collect_leftovers(sub, base, depth_left - 1, found);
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

bool atomic_file_is_temporary(const std::string& name, const std::string& base) {
    // "." + a non-empty base + "." + the digits.
    if (name.size() < 1 + 1 + 1 + kSuffixDigits || name[0] != '.') return false;
    const size_t dot = name.size() - kSuffixDigits - 1;
    if (name[dot] != '.' || dot < 2) return false;
    for (size_t i = dot + 1; i < name.size(); ++i)
        if (!isxdigit(static_cast<unsigned char>(name[i])) || isupper(static_cast<unsigned char>(name[i])))
            return false;
    return base.empty() || (dot - 1 == base.size() && name.compare(1, dot - 1, base) == 0);
}

std::vector<std::string> atomic_file_leftovers(const std::string& device_folder, bool recursive) {
    std::vector<std::string> found;
    std::string folder = device_folder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    collect_leftovers(folder, "", recursive ? kMostFolderDepth : 0, found);
    return found;
}

std::vector<std::string> atomic_file_leftovers_of(const std::string& device_path) {
    std::vector<std::string> found;
    const size_t slash = device_path.rfind('/');
    const std::string base = slash == std::string::npos ? device_path : device_path.substr(slash + 1);
    if (!base.empty()) collect_leftovers(folder_of(device_path), base, 0, found);
    return found;
}
