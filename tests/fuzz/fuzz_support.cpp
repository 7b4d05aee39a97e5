// fuzz_support: the private bench root of a fuzzing run.
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "bench/root_init.h"
#include "bench/seam/bench.h"
#include "core/i2c.h"
#include "platform/platform.h"

namespace {

std::string g_root;
// Path, inode, size and change time of each file of the root as fuzz_root_mark found them.
struct file_state {
    ino_t inode;
    off_t size;
    int64_t changed_ns;
    bool operator==(const file_state&) const = default;
};
std::map<std::string, file_state> g_marked;
bool g_buses = false;
unsigned g_ticks = 0;
constexpr unsigned kTicksPerLogTrim = 256;

std::string kept_root() {
    return g_root + ".kept";
}

void remove_root() {
    std::error_code ec;
    if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

void remove_roots() {
    remove_root();
    std::error_code ec;
    if (!g_root.empty()) std::filesystem::remove_all(kept_root(), ec);
}

void make_root() {
    std::string error;
    if (bench_root_init(g_root, &error) != 0 || bench_set_root(g_root) != 0) {
        // Through the sanitizers' report channel: the fuzzer may have closed stderr.
        std::string summary = "fuzz: no bench root at " + g_root + ": " + error;
        __sanitizer_report_error_summary(summary.c_str());
        exit(1);
    }
}

void close_buses() {
    for (int* fd : {&i2c_bus_keypad, &i2c_bus_power, &i2c_bus_rf}) {
        if (*fd >= 0) plat_close(*fd);
        *fd = -1;
    }
}

void open_buses() {
    i2c_bus_keypad = i2c_open("/dev/i2c-0");
    i2c_bus_power = i2c_open("/dev/i2c-1");
    i2c_bus_rf = i2c_open("/dev/i2c-2");
}

}  // namespace

// The root is private and thrown away: flushing its files to the disk tells the fuzzer nothing and
// cost most of an input's time (a zone change writes and flushes every plan). A descriptor that is
// not open still fails as it would.
extern "C" int fsync(int fd) {
    return fcntl(fd, F_GETFD) < 0 ? -1 : 0;
}

// The default of the targets that need only the root; a target's own definition takes its place.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    return 0;
}

void fuzz_init(bool buses) {
    char pattern[] = "/tmp/qv7-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) {
        perror("fuzz: mkdtemp");
        exit(1);
    }
    g_root = pattern;
    atexit(remove_roots);
    make_root();
    setenv("QV7_ROOT", g_root.c_str(), 1);
    bench_clock_set_virtual(true);
    // A unit switched off by an input is noted, never the end of the run.
    bench_set_power_cut_handler([](const char*) {});
    g_buses = buses;
    if (g_buses) open_buses();
}

const std::string& fuzz_root() {
    return g_root;
}

void fuzz_root_keep() {
    std::error_code ec;
    std::filesystem::remove_all(kept_root(), ec);
    std::filesystem::copy(
        g_root, kept_root(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
    if (ec) {
        std::string summary = "fuzz: cannot keep the root " + g_root + ": " + ec.message();
        __sanitizer_report_error_summary(summary.c_str());
        exit(1);
    }
}

void fuzz_root_renew() {
    if (g_buses) close_buses();
    remove_root();
    std::error_code ec;
    if (std::filesystem::exists(kept_root(), ec)) {
        std::filesystem::copy(
            kept_root(), g_root,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
        if (ec || bench_set_root(g_root) != 0) {
            std::string summary = "fuzz: cannot renew the root " + g_root + ": " + ec.message();
            __sanitizer_report_error_summary(summary.c_str());
            exit(1);
        }
    } else {
        make_root();
    }
    if (g_buses) open_buses();
}

namespace {

std::map<std::string, file_state> root_state() {
    std::map<std::string, file_state> files;
    const std::string logs = g_root + "/var/log/bench";
    std::error_code ec;
    auto it = std::filesystem::recursive_directory_iterator(g_root, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        if (path.compare(0, logs.size(), logs) == 0) continue;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        files[path] = {st.st_ino, st.st_size, int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
    }
    return files;
}

}  // namespace

void fuzz_root_mark() {
    g_marked = root_state();
}

bool fuzz_root_changed() {
    return root_state() != g_marked;
}

void fuzz_tick() {
    if (++g_ticks % kTicksPerLogTrim != 0) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(g_root + "/var/log/bench", ec))
        std::filesystem::remove(entry.path(), ec);
}

void fuzz_write(const std::string& device_path, const uint8_t* data, size_t size) {
    std::string path = plat_path(device_path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size))) {
        perror(path.c_str());
        exit(1);
    }
    ::close(fd);
}

int fuzz_stream(const uint8_t* data, size_t size) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    // Room for the largest input, so that the write never waits for a reader.
    int room = static_cast<int>(size) * 2 + 65536;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    bool written = size == 0 || write(pair[1], data, size) == static_cast<ssize_t>(size);
    close(pair[1]);
    if (!written) {
        close(pair[0]);
        return -1;
    }
    return pair[0];
}

void fuzz_fail(const char* file, int line, const char* what) {
    // Through the sanitizers' report channel, which stays open when the fuzzer closes stderr.
    char summary[512];
    snprintf(summary, sizeof summary, "fuzz check failed at %s:%d: %s", file, line, what);
    __sanitizer_report_error_summary(summary);
    __builtin_trap();
}
