// utils: the helpers every program links, on the platform seam.
#include "core/utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

// Dates past 2038, files over 2 GiB and folders with 64-bit entry offsets need both at 64 bits on
// the board's 32-bit system too (the build asks for them).
static_assert(sizeof(time_t) == 8, "time_t must be 64-bit (_TIME_BITS=64)");
static_assert(sizeof(off_t) == 8, "off_t must be 64-bit (_FILE_OFFSET_BITS=64)");

// ---- files and directories ----------------------------------------------------------------------

int file_write(const char* path, const void* buffer, size_t length) {
    int fd = plat_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (fd < 0) return -1;
    ssize_t n = plat_write(fd, buffer, length);
    plat_close(fd);
    return static_cast<int>(n);
}

int file_read(const char* path, void* buffer, size_t length) {
    int fd = plat_open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = plat_read(fd, buffer, length);
    plat_close(fd);
    return static_cast<int>(n);
}

int file_read_at(const char* path, void* buffer, size_t length, off_t offset) {
    int fd = plat_open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (lseek(fd, offset, SEEK_SET) < 0) {
        plat_close(fd);
        return -1;
    }
    ssize_t n = plat_read(fd, buffer, length);
    plat_close(fd);
    return static_cast<int>(n);
}

int file_write_at(const char* path, const void* buffer, size_t length, off_t offset) {
    int fd = plat_open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (lseek(fd, offset, SEEK_SET) < 0) {
        plat_close(fd);
        return -1;
    }
    ssize_t n = plat_write(fd, buffer, length);
    fsync(fd);
    plat_close(fd);
    return static_cast<int>(n);
}

namespace {

// Closes a descriptor on every path out of a scope, keeping errno.
class scoped_fd {
  public:
    explicit scoped_fd(int fd) : fd_(fd) {}
    ~scoped_fd() {
        if (fd_ >= 0) {
            int saved = errno;
            plat_close(fd_);
            errno = saved;
        }
    }
    scoped_fd(const scoped_fd&) = delete;
    scoped_fd& operator=(const scoped_fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = plat_write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int file_read_regular(const char* path, std::vector<uint8_t>& bytes) {
    // O_NONBLOCK: an open of a FIFO without a writer returns at once instead of waiting for one.
    scoped_fd fd(plat_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return 0;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return 0;
    }
    std::array<uint8_t, 4096> block{};
    for (;;) {
        ssize_t n = plat_read(fd.get(), block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return 1;
        bytes.insert(bytes.end(), block.begin(), block.begin() + n);
    }
}

int file_copy(const char* destination, const char* source) {
    scoped_fd in(plat_open(source, O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return -1;
    scoped_fd out(plat_open(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0) return -1;
    std::array<char, 4096> block{};
    for (;;) {
        ssize_t n = plat_read(in.get(), block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return fsync(out.get()) == 0 ? 0 : -1;
        if (!write_all(out.get(), block.data(), static_cast<size_t>(n))) return -1;
    }
}

bool file_exist(const char* path) {
    struct stat st {};
    return plat_stat(path, &st) == 0;
}

int64_t file_size(const char* path) {
    struct stat st {};
    return plat_stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool file_stat(const char* path, struct stat* st) {
    return plat_stat(path, st) == 0;
}

int dir_names(const char* directory, std::vector<std::string>& names) {
    DIR* dir = opendir(plat_path(directory).c_str());
    if (!dir) return 0;
    // readdir gives null both at the end and on an error: only errno tells them apart.
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) break;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    const int error = errno;
    closedir(dir);
    errno = error;
    return error == 0 ? 1 : -1;
}

int dir_remove_files(const char* directory, int recurse) {
    std::vector<std::string> names;
    const int listed = dir_names(directory, names);
    if (listed == 0) return 0;
    // A listing that broke off is said; what it gave is still removed.
    if (listed < 0) perror("readdir");
    int deleted = 0;
    for (const std::string& name : names) {
        std::string child = std::string(directory) + "/" + name;
        struct stat st {};
        // lstat: a link is removed as an entry and never followed out of the tree.
        if (plat_lstat(child, &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (recurse == 1) {
                dir_remove_files(child.c_str(), 1);
                plat_rmdir(child);
            }
        } else if (S_ISREG(st.st_mode)) {
            if (plat_unlink(child) == 0) ++deleted;
        } else if (S_ISLNK(st.st_mode)) {
            plat_unlink(child);
        }
    }
    return deleted;
}

int dir_remove(const char* directory) {
    dir_remove_files(directory, 1);
    return plat_rmdir(directory);
}

namespace {

// Calls visit(path, stat) for each entry of a folder (no "." or ".."), walking into sub-folders
// when visit returns true for them; false as soon as a visit or a listing fails.
template <typename Visit>
bool walk_tree(const std::string& directory, Visit visit) {
    std::vector<std::string> names;
    if (dir_names(directory.c_str(), names) != 1) return false;
    for (const std::string& name : names) {
        const std::string child = directory + "/" + name;
        struct stat st {};
        if (plat_lstat(child, &st) != 0 || !visit(child, st)) return false;
        if (S_ISDIR(st.st_mode) && !walk_tree(child, visit)) return false;
    }
    return true;
}

}  // namespace

bool tree_is_plain(const char* directory, std::string* offender) {
    return walk_tree(directory, [&](const std::string& path, const struct stat& st) {
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) return true;
        if (offender) *offender = path;
        return false;
    });
}

bool tree_copy(const char* source, const char* destination, std::string* failed) {
    const std::string from = source, to = destination;
    if (plat_mkdir(to, 0755) != 0) {
        if (failed) *failed = to;
        return false;
    }
    return walk_tree(from, [&](const std::string& path, const struct stat& st) {
        const std::string copy = to + path.substr(from.size());
        bool done = S_ISDIR(st.st_mode)   ? plat_mkdir(copy, 0755) == 0
                    : S_ISREG(st.st_mode) ? file_copy(copy.c_str(), path.c_str()) == 0
                                          : false;
        if (!done && failed) *failed = path;
        return done;
    });
}

// ---- mounts ---------------------------------------------------------------------------------------

namespace {

constexpr unsigned long kMsRdonly = 1;
constexpr unsigned long kMsRemount = 32;

// One mounted file system that writers open for writing around their writes.
struct shared_mount {
    const char* device;
    const char* mount_point;
    const char* fstype;
    std::mutex lock;
    int writers = 0;  // read-write while above zero
};

shared_mount g_datafs{"/dev/mmcblk2p3", "/media/data", "vfat", {}, 0};
shared_mount g_rootfs{"/dev/root", "/", "ext4", {}, 0};

int mount_or_remount_rw(const char* device, const char* mount_point, const char* fstype) {
    if (is_mounted(mount_point)) return plat_mount(device, mount_point, fstype, kMsRemount, "");
    return plat_mount(device, mount_point, fstype, 0, "");
}

int shared_mount_rw(shared_mount& fs, bool may_mount) {
    std::lock_guard<std::mutex> guard(fs.lock);
    if (fs.writers > 0) {
        ++fs.writers;
        return 0;
    }
    int result = may_mount ? mount_or_remount_rw(fs.device, fs.mount_point, fs.fstype)
                           : plat_mount(fs.device, fs.mount_point, fs.fstype, kMsRemount, "");
    if (result == 0) fs.writers = 1;
    return result;
}

int shared_mount_ro(shared_mount& fs) {
    std::lock_guard<std::mutex> guard(fs.lock);
    if (fs.writers > 1) {
        --fs.writers;
        return 0;
    }
    fs.writers = 0;
    return plat_mount(fs.device, fs.mount_point, fs.fstype, kMsRemount | kMsRdonly, "");
}

}  // namespace

int is_mounted(const char* mount_point) {
    FILE* table = plat_fopen(plat_mount_table_path(), "r");
    if (!table) return 0;
    char line[512];
    int found = 0;
    while (!found && fgets(line, sizeof line, table)) {
        char source[256], target[256];
        if (sscanf(line, "%255s %255s", source, target) == 2 && strcmp(target, mount_point) == 0) found = 1;
    }
    fclose(table);
    return found;
}

int mount_datafs_rw() {
    return shared_mount_rw(g_datafs, true);
}
int mount_datafs_ro() {
    return shared_mount_ro(g_datafs);
}
int mount_rootfs_rw() {
    return shared_mount_rw(g_rootfs, false);
}
int mount_rootfs_ro() {
    return shared_mount_ro(g_rootfs);
}
int mount_bootfs_rw() {
    return mount_or_remount_rw("/dev/mmcblk2p1", "/media/boot", "vfat");
}
int umount_bootfs() {
    return plat_umount("/media/boot");
}

// ---- time -------------------------------------------------------------------------------------------

uint64_t monotonic_ms() {
    return plat_monotonic_us() / 1000u;
}

timespec realtime_deadline_in(unsigned ms) {
    return plat_realtime_deadline_us(ms * 1000ull);
}

void sleep_ms(unsigned int ms) {
    timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec remaining{};
    while (plat_nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        perror("Nanosleep Interrupt");
        request = remaining;
    }
}

time_t time_ms_get(uint32_t* ms) {
    uint64_t us = plat_monotonic_us();
    if (ms) *ms = static_cast<uint32_t>(us / 1000u);
    return static_cast<time_t>(us / 1000000u);
}

uint32_t time_ms_elapsed(uint32_t start) {
    uint32_t now = 0;
    time_ms_get(&now);
    return now - start;
}

int time_ms_wait_period(uint32_t start, uint32_t period) {
    uint32_t elapsed = time_ms_elapsed(start);
    if (elapsed < period) {
        sleep_ms(period - elapsed);
        return 1;
    }
    sched_yield();
    return 0;
}

uint32_t ticks_to_ms(clock_t a, clock_t b) {
    uint32_t rate = static_cast<uint32_t>(plat_ticks_per_second());
    if (rate == 0) rate = 100;
    return static_cast<uint32_t>(a - b) * 1000u / rate;
}

uint32_t elapsed_ms_ticks(clock_t ticks) {
    return ticks_to_ms(plat_times(), ticks);
}

std::string wall_time_text(const char* format) {
    timeval now{};
    plat_wall_time(&now);
    time_t seconds = now.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    if (strftime(text, sizeof text, format, &local) == 0) text[0] = '\0';
    return text;
}

long elapsed_ms_tv(const struct timeval* t0) {
    timeval now{};
    plat_wall_time(&now);
    long seconds, part;
    // Borrow a second only when the microseconds are smaller: equal ones mean a whole second (or
    // none), never an extra 1000 ms.
    if (now.tv_usec - t0->tv_usec < 0) {
        seconds = now.tv_sec - 1;
        part = (now.tv_usec + 1000000 - t0->tv_usec) / 1000;
    } else {
        seconds = now.tv_sec;
        part = (now.tv_usec - t0->tv_usec) / 1000;
    }
    long result = part;
    if (seconds - t0->tv_sec > 0) result += 1000 * (seconds - t0->tv_sec);
    return result < 1 ? 1 : result;
}

long uptime_get() {
    return plat_uptime();
}

int rand_range(int low, int high) {
    int64_t r = random();
    return low + static_cast<int>((static_cast<int64_t>(high - low) * r) / 2147483647LL);
}

// ---- descriptors ------------------------------------------------------------------------------------

namespace {

int wait_readable(int fd, long timeout_us) {
    pollfd p{fd, POLLIN, 0};
    int timeout_ms = timeout_us <= 0 ? 0 : static_cast<int>((timeout_us + 999) / 1000);
    for (;;) {
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0 && !(p.revents & (POLLIN | POLLHUP | POLLERR))) return -1;
        return r > 0 ? 1 : r;
    }
}

}  // namespace

int read_full_timeout(int fd, void* buffer, int count, long timeout_us) {
    if (count < 1) return count;
    auto* out = static_cast<char*>(buffer);
    int have = 0;
    while (have < count) {
        int ready = wait_readable(fd, timeout_us);
        if (ready == 0) return 0;
        if (ready < 0) return -1;
        ssize_t n = plat_read(fd, out + have, static_cast<size_t>(count - have));
        if (n == 0) return -1;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -2;
        }
        have += static_cast<int>(n);
    }
    return count;
}

int fd_readable(int fd) {
    return wait_readable(fd, 0);
}
int fd_wait_readable(int fd, long timeout_us) {
    return wait_readable(fd, timeout_us);
}

int fd_set_blocking(int fd, int flag) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    flags = flag ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags);
}

bool fd_send_all(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// ---- strings ----------------------------------------------------------------------------------------

char* trim(char* text) {
    while (*text && isspace(static_cast<unsigned char>(*text))) ++text;
    size_t len = strlen(text);
    while (len > 0 && isspace(static_cast<unsigned char>(text[len - 1]))) text[--len] = '\0';
    return text;
}

void char2Upper(char* text) {
    for (; *text; ++text) *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

int strlen_utf8_string(const char* text) {
    int count = 0;
    for (; *text; ++text)
        if ((static_cast<unsigned char>(*text) & 0xC0) != 0x80) ++count;
    return count;
}

size_t utf8_fit(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

int utf8_strlen(const char* text, size_t byte_length) {
    int count = 0;
    size_t i = 0;
    while (i < byte_length && text[i]) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t step = (lead & 0xF8) == 0xF0 ? 4 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xE0) == 0xC0 ? 2 : 1;
        // A character cut by the terminator still counts once; the walk never passes the terminator.
        for (size_t k = 1; k < step && i + 1 < byte_length && text[i + 1]; ++k) ++i;
        ++i;
        ++count;
    }
    return count;
}

void strip_c2_chars(char* text) {
    char* out = text;
    for (const char* in = text; *in;) {
        auto byte = static_cast<unsigned char>(in[0]);
        auto next = static_cast<unsigned char>(in[1]);
        // Only the C1 controls U+0080..U+009F; printable U+00A0..U+00BF (°, µ, £) stay.
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            in += 2;
            continue;
        }
        *out++ = *in++;
    }
    *out = '\0';
}

std::string str_replace_all(const std::string& text, const std::string& pattern,
                            const std::string& replacement) {
    if (pattern.empty()) return text;
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(pattern, pos)) != std::string::npos; pos = hit + pattern.size()) {
        out.append(text, pos, hit - pos);
        out += replacement;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

int num_digits(int value) {
    int digits = 1;
    for (long long v = value; v >= 10; v /= 10) ++digits;
    return digits;
}

uint32_t pow10i(int n) {
    uint32_t result = 1;
    for (int i = 0; i < n; ++i) result *= 10u;
    return result;
}

const char* pad_spaces(int n) {
    static char blanks[256];
    if (n < 0) n = 0;
    if (n > 255) n = 255;
    memset(blanks, ' ', static_cast<size_t>(n));
    blanks[n] = '\0';
    return blanks;
}

void hex_dump(const void* buffer, size_t length) {
    if (!buffer || length == 0) return;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    for (size_t line = 0; line < length; line += 16) {
        printf("\n  %04zx:  ", line);
        for (size_t i = 0; i < 16; ++i) {
            if (line + i < length)
                printf("%02x ", bytes[line + i]);
            else
                printf("   ");
            if (i == 7 || i == 15) putchar(' ');
        }
        for (size_t i = 0; i < 16 && line + i < length; ++i)
            putchar(isprint(bytes[line + i]) ? bytes[line + i] : '.');
    }
    putchar('\n');
}

void print_mac(const uint8_t* mac) {
    for (int i = 0; i < 5; ++i) printf("%02x:", mac[i]);
    printf("%02x", mac[5]);
}

// ---- commands ---------------------------------------------------------------------------------------

namespace {

bool is_redirection(const std::string& word) {
    return word == ">/dev/null" || word == "2>/dev/null" || word == "2>&1" || word == "&>/dev/null" ||
           word == "1>/dev/null" || word == ">>/dev/null";
}

void expand_glob(const std::string& word, std::vector<std::string>& words) {
    glob_t g{};
    if (glob(word.c_str(), 0, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; ++i) words.emplace_back(g.gl_pathv[i]);
    } else {
        words.push_back(word);  // as the shell does when nothing matches
    }
    globfree(&g);
}

int command_result(int status) {
    if (status < 0) return -1;
    return status == 0 ? 1 : -status;
}

}  // namespace

namespace {

// Splits a command line; *quiet is set when its output goes to /dev/null.
bool parse_command(const std::string& line, std::vector<std::string>& words, bool* quiet,
                   std::string& reason) {
    words.clear();
    *quiet = false;
    std::string word;
    bool in_word = false, pattern = false;
    char quote = 0;
    auto finish = [&]() {
        if (!in_word) return;
        if (pattern)
            expand_glob(word, words);
        else
            words.push_back(word);
        word.clear();
        in_word = pattern = false;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '&' && line.compare(i, 12, "&> /dev/null") == 0) {
            finish();
            i += 11;
        } else if (c == '>' || c == '<' || c == '|' || c == ';' || c == '&' || c == '`' || c == '$' ||
                   c == '\\' || c == '(' || c == ')') {
            // Redirections to /dev/null are words of their own; anything else needs a shell.
            size_t end = line.find_first_of(" \t\n", i);
            std::string rest = word + line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            if (is_redirection(rest)) {
                if (rest != "2>&1" && rest != "2>/dev/null") *quiet = true;
                word.clear();
                in_word = false;
                i = end == std::string::npos ? line.size() : end;
                continue;
            }
            reason = std::string("needs a shell: '") + c + "'";
            return false;
        } else {
            if (c == '*' || c == '?') pattern = true;
            word += c;
            in_word = true;
        }
    }
    if (quote) {
        reason = "unterminated quote";
        return false;
    }
    finish();
    if (words.empty()) {
        reason = "empty command";
        return false;
    }
    return true;
}

}  // namespace

bool command_words(const std::string& line, std::vector<std::string>& words, std::string& reason) {
    bool quiet = false;
    return parse_command(line, words, &quiet, reason);
}

int shell_run_args(const std::vector<std::string>& argv) {
    return command_result(plat_run(argv));
}

int shell_run(const char* command_line) {
    std::vector<std::string> words;
    std::string reason, dropped;
    bool quiet = false;
    if (!command_line || !parse_command(command_line, words, &quiet, reason)) {
        printf("%s: %s\n", command_line ? command_line : "(null)", reason.c_str());
        return -1;
    }
    return command_result(plat_run(words, quiet ? &dropped : nullptr, 0));
}

int shell_read_line(const char* command_line, char* buffer, size_t size) {
    std::vector<std::string> words;
    std::string reason;
    std::string output;
    bool quiet = false;
    if (!command_line || size == 0 || !parse_command(command_line, words, &quiet, reason) ||
        plat_run(words, &output) < 0) {
        printf("Error ejecutando %s\n", command_line ? command_line : "");
        return -1;
    }
    if (output.empty()) return -1;
    size_t line_end = output.find('\n');
    size_t take = line_end == std::string::npos ? output.size() : line_end + 1;
    if (take > size - 1) take = size - 1;
    memcpy(buffer, output.data(), take);
    buffer[take] = '\0';
    return 0;
}

int zip_add(const char* archive, const char* files) {
    std::string line = std::string("zip  ") + archive + " " + files + " >/dev/null 2>&1";
    return shell_run(line.c_str());
}
