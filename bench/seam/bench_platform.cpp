// Bench flavour of the platform seam: paths under the bench root, device models, the mount table
// under the root, commands with stubs, and a clock that tests can run.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "bench/control_client.h"
#include "bench/seam/bench.h"
#include "bench/seam/skipping_clock.h"
#include "platform/platform.h"

namespace {

// ---- state ------------------------------------------------------------------------------------

std::string g_root;  // canonical bench root, no trailing slash

struct device_tables {
    std::shared_mutex lock;
    std::map<std::string, std::shared_ptr<bench_device>> by_path;
    std::map<int, std::shared_ptr<bench_device>> by_fd;
    std::map<void*, std::shared_ptr<bench_device>> by_mapping;
};
device_tables& devices() {
    static device_tables tables;
    return tables;
}

struct board_part {
    const char* name;
    bench_board_part_fn fn;
};
std::vector<board_part>& board_parts() {
    static std::vector<board_part> parts;
    return parts;
}

// ---- paths ------------------------------------------------------------------------------------

// Lexical clean-up of an absolute device path: no ".", "..", or doubled slashes; ".." stops at "/".
std::string normalise_device_path(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream ss(path);
    std::string item;
    while (std::getline(ss, item, '/')) {
        if (item.empty() || item == ".") continue;
        if (item == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(item);
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
    if (path.size() > 1 && path.back() == '/' && out != "/") out += "/";
    return out;
}

// The device path of a real path under the root, or "" when it is not under the root.
std::string device_path_of_real(const std::string& real) {
    if (g_root.empty()) return "";
    if (real == g_root) return "/";
    if (real.compare(0, g_root.size() + 1, g_root + "/") == 0) return real.substr(g_root.size());
    return "";
}

std::string strip_root(std::string text) {
    if (g_root.empty()) return text;
    size_t pos;
    while ((pos = text.find(g_root)) != std::string::npos) text.erase(pos, g_root.size());
    return text;
}

// ---- mount table ------------------------------------------------------------------------------

struct mount_entry {
    std::string source, target, fstype, options;
};

std::string mounts_file() {
    return g_root + "/proc/mounts";
}

std::vector<mount_entry> read_mounts() {
    std::vector<mount_entry> entries;
    std::ifstream in(mounts_file());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        mount_entry e;
        if (ls >> e.source >> e.target >> e.fstype >> e.options) entries.push_back(e);
    }
    return entries;
}

bool write_mounts(const std::vector<mount_entry>& entries) {
    std::string tmp = mounts_file() + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& e : entries)
            out << e.source << ' ' << e.target << ' ' << e.fstype << ' ' << e.options << " 0 0\n";
        if (!out) return false;
    }
    return ::rename(tmp.c_str(), mounts_file().c_str()) == 0;
}

// Serialises changes of the table across threads and processes.
class mount_table_lock {
  public:
    mount_table_lock() {
        mutex().lock();
        fd_ = ::open((g_root + "/proc/.mounts.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~mount_table_lock() {
        if (fd_ >= 0) ::close(fd_);
        mutex().unlock();
    }
    mount_table_lock(const mount_table_lock&) = delete;
    mount_table_lock& operator=(const mount_table_lock&) = delete;

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    int fd_ = -1;
};

bool option_read_only(const std::string& options) {
    return options == "ro" || options.rfind("ro,", 0) == 0 || options.find(",ro,") != std::string::npos ||
           (options.size() >= 3 && options.compare(options.size() - 3, 3, ",ro") == 0);
}

// True when the device path lies on a file system mounted read-only.
bool on_read_only_mount(const std::string& device_path) {
    const mount_entry* best = nullptr;
    auto entries = read_mounts();
    for (const auto& e : entries) {
        const std::string& t = e.target;
        bool covers = t == "/" || device_path == t || device_path.compare(0, t.size() + 1, t + "/") == 0;
        if (covers && (!best || t.size() > best->target.size())) best = &e;
    }
    return best && option_read_only(best->options);
}

const char* errno_name(int e) {
    switch (e) {
        case EINVAL:
            return "EINVAL";
        case EBUSY:
            return "EBUSY";
        case ENOENT:
            return "ENOENT";
        case EIO:
            return "EIO";
        default:
            return "ERROR";
    }
}

// ---- commands ---------------------------------------------------------------------------------

std::string join_args(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv) {
        if (!out.empty()) out += ' ';
        bool quote = a.empty() || a.find_first_of(" \t'\"") != std::string::npos;
        out += quote ? "'" + a + "'" : a;
    }
    return strip_root(out);
}

bool is_executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool has_dot_dot(const std::string& path) {
    return path == ".." || path.find("/../") != std::string::npos || path.rfind("../", 0) == 0 ||
           (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
}

// A real path that a command may name: under the root, or /dev/null.
bool path_allowed(const std::string& path) {
    if (path == "/dev/null") return true;
    return !has_dot_dot(path) && !device_path_of_real(path).empty();
}

// Resolves the program of a command: a path under the root, a stub under the root found by name,
// or one of the host's common tools. "" with the reason set when it may not run.
std::string resolve_program(const std::string& name, std::string& reason) {
    if (name.empty()) {
        reason = "empty-program";
        return "";
    }
    if (name[0] == '/') {
        if (!path_allowed(name)) {
            reason = "outside-root " + name;
            return "";
        }
        if (!is_executable(name)) {
            reason = "not-executable " + strip_root(name);
            return "";
        }
        return name;
    }
    if (name.find('/') != std::string::npos) {
        reason = "relative-program " + name;
        return "";
    }
    for (const char* dir : {"/usr/local/bin", "/usr/local/sbin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        std::string candidate = g_root + dir + "/" + name;
        if (is_executable(candidate)) return candidate;
    }
    const auto& tools = bench_host_tools();
    if (std::find(tools.begin(), tools.end(), name) != tools.end()) {
        for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
            std::string candidate = std::string(dir) + name;
            if (is_executable(candidate)) return candidate;
        }
    }
    reason = "unknown-program " + name;
    return "";
}

// Checks every argument that names a path (a leading '/' or a "key=/path" form).
bool arguments_allowed(const std::vector<std::string>& argv, std::string& reason) {
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        std::string path;
        if (!a.empty() && a[0] == '/') {
            path = a;
        } else if (auto eq = a.find("=/"); eq != std::string::npos) {
            path = a.substr(eq + 1);
        } else if (has_dot_dot(a) && a.find('/') != std::string::npos) {
            reason = "traversal " + a;
            return false;
        }
        if (!path.empty() && !path_allowed(path)) {
            reason = "outside-root " + path;
            return false;
        }
    }
    return true;
}

std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
    std::vector<char*> ptrs;
    for (const auto& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
    ptrs.push_back(nullptr);
    return ptrs;
}

// Checks and resolves a command; logs a refusal. The program path, or "" when refused.
std::string admit_command(const std::vector<std::string>& argv) {
    std::string reason;
    std::string program = argv.empty() ? "" : resolve_program(argv[0], reason);
    if (!program.empty() && !arguments_allowed(argv, reason)) program.clear();
    if (program.empty()) {
        bench_log("commands.log", "refused " + strip_root(reason) + " : " + join_args(argv));
        errno = EACCES;
    }
    return program;
}

// ---- crash points -----------------------------------------------------------------------------

// Changes of files left before the process is killed; 0: not armed.
std::atomic<long> g_crash_countdown{0};

// True (and logged) when this change is the one the process dies at.
bool crash_due(const char* what, const std::string& path) {
    long left = g_crash_countdown.load();
    while (left > 0 && !g_crash_countdown.compare_exchange_weak(left, left - 1)) {
    }
    if (left != 1) return false;
    bench_log("crash.log", std::string("crash at ") + what + " " + strip_root(path));
    return true;
}

[[noreturn]] void crash_now() {
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

// Dies here when this change is due.
void crash_point(const char* what, const std::string& path) {
    if (crash_due(what, path)) crash_now();
}

// ---- clock ------------------------------------------------------------------------------------

std::atomic<bool> g_virtual_clock{false};
std::atomic<uint64_t> g_virtual_us{0};     // test clock, monotonic microseconds
std::atomic<int64_t> g_wall_offset_us{0};  // wall clock = host wall clock + offset
uint64_t g_virtual_wall_base_us = 0;       // host wall clock when the test clock started
uint64_t g_virtual_mono_base_us = 0;       // test clock reading when it started
std::atomic<bool> g_single_driver{false};  // only g_clock_driver's sleeps move the test clock
pthread_t g_clock_driver{};

uint64_t real_monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}
uint64_t real_wall_us() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

void attach_board() {
    {
        std::unique_lock lock(devices().lock);
        devices().by_path.clear();
    }
    for (const auto& part : board_parts()) part.fn();
}

}  // namespace

// ---- bench_device defaults ---------------------------------------------------------------------

int bench_device::open_fd(int flags) {
    return ::open("/dev/null", (flags & O_NONBLOCK) | O_RDWR | O_CLOEXEC);
}
int bench_device::ioctl(int, unsigned long, void*) {
    errno = ENOTTY;
    return -1;
}
ssize_t bench_device::read(int, void*, size_t) {
    errno = EINVAL;
    return -1;
}
ssize_t bench_device::write(int, const void*, size_t) {
    errno = EINVAL;
    return -1;
}
void* bench_device::mmap(int, size_t, off_t) {
    errno = ENODEV;
    return MAP_FAILED;
}

// ---- bench API ----------------------------------------------------------------------------------

int bench_set_root(const std::string& root) {
    char real[PATH_MAX];
    struct stat st {};
    if (root.empty() || !realpath(root.c_str(), real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = ENOENT;
        return -1;
    }
    g_root = real;
    if (g_root == "/") {  // the host's own root can never be a bench root
        g_root.clear();
        errno = EINVAL;
        return -1;
    }
    attach_board();
    return 0;
}

namespace {

// The logs this process writes stay open between lines (an open and a close a line cost more than
// the write itself at thousands of lines a second). A log past its cap is renamed NAME.1, replacing
// the one before, and begun anew, so that no log holds more than twice the cap however long a run
// lasts.
struct open_logs {
    std::mutex lock;
    std::string root;                // the root the descriptors belong to
    std::map<std::string, int> fds;  // by log name
    off_t cap = kBenchLogCapBytes;
};
open_logs& logs() {
    // Never destroyed: threads may log while the program ends.
    static open_logs* l = new open_logs;
    return *l;
}

int open_log(const std::string& dir, const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    ::mkdir((g_root + "/var").c_str(), 0755);
    ::mkdir((g_root + "/var/log").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// The descriptor of a log, ready for a line of `bytes`: opened again when the file was removed (a
// test starts a log afresh) or when another process rotated it, rotated here when the line would
// take it past the cap. -1 when the log cannot be written.
int log_fd(open_logs& l, const std::string& name, size_t bytes) {
    const std::string dir = g_root + "/var/log/bench", path = dir + "/" + name;
    auto [it, added] = l.fds.try_emplace(name, -1);
    int& fd = it->second;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_nlink == 0)) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0 && st.st_size + static_cast<off_t>(bytes) > l.cap && st.st_size > 0) {
        struct stat named {};
        const bool still_named =
            ::stat(path.c_str(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev;
        if (still_named) ::rename(path.c_str(), (path + ".1").c_str());
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) fd = open_log(dir, path);
    return fd;
}

}  // namespace

void bench_log(const std::string& name, const std::string& line) {
    if (g_root.empty()) return;
    const std::string text = line + "\n";
    open_logs& l = logs();
    std::lock_guard guard(l.lock);
    if (l.root != g_root) {
        for (auto& [log, fd] : l.fds)
            if (fd >= 0) ::close(fd);
        l.fds.clear();
        l.root = g_root;
    }
    const int fd = log_fd(l, name, text.size());
    if (fd < 0) return;
    ssize_t ignored = ::write(fd, text.data(), text.size());  // one write: whole lines under O_APPEND
    (void)ignored;
}

void bench_log_set_cap(off_t bytes) {
    open_logs& l = logs();
    std::lock_guard guard(l.lock);
    l.cap = bytes > 0 ? bytes : kBenchLogCapBytes;
}

void bench_device_register(const std::string& device_path, std::shared_ptr<bench_device> device) {
    std::unique_lock lock(devices().lock);
    devices().by_path[device_path] = std::move(device);
}

void bench_device_unregister(const std::string& device_path) {
    std::unique_lock lock(devices().lock);
    devices().by_path.erase(device_path);
}

std::shared_ptr<bench_device> bench_device_find(const std::string& device_path) {
    std::shared_lock lock(devices().lock);
    auto it = devices().by_path.find(device_path);
    return it == devices().by_path.end() ? nullptr : it->second;
}

int bench_board_part_add(const char* name, bench_board_part_fn fn) {
    board_parts().push_back({name, fn});
    return static_cast<int>(board_parts().size());
}

void bench_clock_set_virtual(bool on, bool only_this_thread) {
    g_clock_driver = only_this_thread ? pthread_self() : pthread_t{};
    g_single_driver = on && only_this_thread;
    if (on && !g_virtual_clock) {
        g_virtual_us = real_monotonic_us();
        g_virtual_mono_base_us = g_virtual_us;
        g_virtual_wall_base_us = real_wall_us();
    }
    g_virtual_clock = on;
}
void bench_crash_after(long changes) {
    g_crash_countdown = changes > 0 ? changes : 0;
}

BENCH_CONTROL(crash) {
    if (args.size() != 1 || atol(args[0].c_str()) <= 0) {
        *reply = "usage: crash CHANGES";
        return 1;
    }
    bench_crash_after(atol(args[0].c_str()));
    *reply = "armed " + args[0];
    return 0;
}

bool bench_clock_is_virtual() {
    return g_virtual_clock;
}
void bench_clock_advance_us(uint64_t us) {
    if (g_virtual_clock)
        g_virtual_us += us;
    else if (skipping_clock::on())
        skipping_clock::skip_us(us);
}

void bench_clock_set_skipping(bool on) {
    skipping_clock::set_on(on);
}
bool bench_clock_is_skipping() {
    return skipping_clock::on();
}
uint64_t bench_clock_skipped_us() {
    return skipping_clock::skipped_us();
}

// "clock": how much the test clock has skipped ("skipped US"); "clock skip MS" skips ahead.
BENCH_CONTROL(clock) {
    if (args.size() == 2 && args[0] == "skip" && skipping_clock::on() && atol(args[1].c_str()) > 0)
        skipping_clock::skip_us(static_cast<uint64_t>(atol(args[1].c_str())) * 1000u);
    else if (!args.empty()) {
        *reply = skipping_clock::on() ? "usage: clock [skip MS]" : "the program runs on the real clock";
        return 1;
    }
    *reply = "skipped " + std::to_string(skipping_clock::skipped_us());
    return 0;
}

const std::vector<std::string>& bench_host_tools() {
    static const std::vector<std::string> tools = {
        "tar",     "unzip", "zip",   "md5sum",   "sha1sum", "cp",   "mv",   "rm",    "mkdir",
        "rmdir",   "chmod", "chown", "touch",    "cat",     "ls",   "tail", "head",  "grep",
        "strings", "cut",   "sync",  "fakeroot", "gzip",    "dd",   "true", "false", "echo",
        "sort",    "wc",    "find",  "ln",       "openssl", "sleep"};
    return tools;
}

// ---- platform seam ------------------------------------------------------------------------------

namespace {

// The directory of this program (where the bench's other programs are built beside it).
std::string program_folder() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    self[n] = '\0';
    const char* slash = strrchr(self, '/');
    return slash ? std::string(self, static_cast<size_t>(slash - self)) : ".";
}

// Whether QV7 may run on the root: a bench root (what qv7-bench init made) that no other meter
// holds; this process then holds it. Otherwise says in one line why not and what to do.
bool meter_may_start(const char* name, const char* root) {
    char real[PATH_MAX];
    struct stat st {};
    if (!realpath(root, real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode))
        return true;  // the root's own check says what is wrong
    if (::stat((std::string(real) + "/proc/mounts").c_str(), &st) != 0) {
        fprintf(stderr,
                "%s: QV7_ROOT=%s holds no bench root (no proc/mounts): make one with 'qv7-bench init %s'.\n",
                name, root, root);
        return false;
    }
    const pid_t holder = bench_root_claim(real);
    if (holder == 0) return true;
    if (holder < 0) {
        fprintf(stderr, "%s: cannot lock the bench root %s (%s/%s): %s\n", name, real, real, kBenchRootLock,
                strerror(errno));
        return false;
    }
    fprintf(
        stderr,
        "%s: the bench root %s is in use by the QV7 of process %d (one meter a root); reach it with "
        "QV7_ROOT='%s' '%s/bench/netns-run' --join '%s' '%s/meterlink' -i 127.0.0.1 -v, or qv7-bench COMMAND "
        "%s ...\n",
        name, real, static_cast<int>(holder), real, QV7_SOURCE_DIR, real, program_folder().c_str(), real);
    return false;
}

}  // namespace

int plat_init(const char* program) {
    const char* root = getenv("QV7_ROOT");
    const char* name = program ? program : "QV7";
    if (!root || !*root) {
        fprintf(stderr,
                "%s: QV7_ROOT is not set. On the bench every program runs on a bench root; "
                "make one with 'qv7-bench init DIR' and run with QV7_ROOT=DIR.\n",
                name);
        return -1;
    }
    const char* base = strrchr(name, '/');
    // The meter's main program is the one qv7-bench acts on, one a root.
    const bool meter = strcmp(base ? base + 1 : name, "QV7") == 0;
    if (meter && !meter_may_start(name, root)) return -1;
    if (bench_set_root(root) != 0) {
        fprintf(stderr,
                "%s: QV7_ROOT=%s is not a bench root directory (make one with 'qv7-bench init DIR').\n", name,
                root);
        return -1;
    }
    const char* clock = getenv("QV7_TEST_CLOCK");
    if (clock && strcmp(clock, "1") == 0) bench_clock_set_virtual(true);
    if (clock && strcmp(clock, "skip") == 0) skipping_clock::set_on(true);
    if (const char* crash = getenv("QV7_BENCH_CRASH_AT")) bench_crash_after(atol(crash));
    if (meter && bench_control_serve() != 0)
        fprintf(stderr, "%s: cannot open the bench control socket under %s\n", name, root);
    return 0;
}

std::string plat_path(const std::string& device_path) {
    if (device_path.empty() || device_path[0] != '/') return device_path;
    std::string clean = normalise_device_path(device_path);
    return clean == "/" ? g_root + "/" : g_root + clean;
}

const std::string& plat_root() {
    return g_root;
}

std::string plat_device_path(const std::string& argument) {
    std::string device = device_path_of_real(argument);
    return device.empty() ? argument : device;
}

std::string plat_root_note() {
    return " (looked for under the bench root " + g_root + ")";
}

int plat_check_writable(const std::string& device_path) {
    if (device_path.empty() || device_path[0] != '/') return 0;
    if (on_read_only_mount(normalise_device_path(device_path))) {
        errno = EROFS;
        return -1;
    }
    return 0;
}

// ---- the seam's share of the instruction counts ------------------------------------------------

// What the bench executes for a call of the device side of the seam stands in for the board's
// drivers and is none of the meter's own work: the instruction counts (tests/counts) count it apart.
// Every such call runs inside qv7_bench_seam (callgrind's --toggle-collect) between the markers
// qv7_seam_enter and qv7_seam_leave (the qemu-arm counter's); a call the seam makes from inside
// another runs as it is.
extern "C" [[gnu::noinline]] void qv7_seam_enter() {
    asm volatile("" ::: "memory");
}
extern "C" [[gnu::noinline]] void qv7_seam_leave() {
    asm volatile("" ::: "memory");
}
extern "C" [[gnu::noinline]] void qv7_bench_seam(void (*run)(void*), void* context) {
    qv7_seam_enter();
    run(context);
    qv7_seam_leave();
}

namespace {

template <typename F>
auto in_seam(F&& body) -> decltype(body()) {
    using result_type = decltype(body());
    thread_local bool inside = false;
    if (inside) return body();
    struct call {
        F* body;
        result_type result;
    } c{&body, result_type{}};
    inside = true;
    qv7_bench_seam(
        [](void* context) {
            auto* c = static_cast<call*>(context);
            c->result = (*c->body)();
        },
        &c);
    inside = false;
    return c.result;
}

}  // namespace

int plat_open(const std::string& device_path, int flags, mode_t mode) {
    return in_seam([&] {
        std::string clean =
            device_path.empty() || device_path[0] != '/' ? device_path : normalise_device_path(device_path);
        if (auto dev = bench_device_find(clean)) {
            int fd = dev->open_fd(flags);
            if (fd < 0) return -1;
            std::unique_lock lock(devices().lock);
            devices().by_fd[fd] = dev;
            return fd;
        }
        bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
        if (writes && plat_check_writable(device_path) != 0) return -1;
        if (writes) crash_point("open", device_path);
        return ::open(plat_path(device_path).c_str(), flags, mode);
    });
}

static std::shared_ptr<bench_device> device_of_fd(int fd) {
    std::shared_lock lock(devices().lock);
    if (devices().by_fd.empty()) return nullptr;
    auto it = devices().by_fd.find(fd);
    return it == devices().by_fd.end() ? nullptr : it->second;
}

int plat_ioctl(int fd, unsigned long request, void* arg) {
    return in_seam([&] {
        if (auto dev = device_of_fd(fd)) return dev->ioctl(fd, request, arg);
        errno = ENOTTY;
        return -1;
    });
}

ssize_t plat_read(int fd, void* buf, size_t count) {
    return in_seam([&] {
        if (auto dev = device_of_fd(fd)) return dev->read(fd, buf, count);
        return ::read(fd, buf, count);
    });
}

ssize_t plat_write(int fd, const void* buf, size_t count) {
    return in_seam([&] {
        if (auto dev = device_of_fd(fd)) return dev->write(fd, buf, count);
        if (g_crash_countdown > 0 && crash_due("write", "fd " + std::to_string(fd))) {
            // Power lost in the middle of the write: half of it reached the file.
            ssize_t half = ::write(fd, buf, count / 2);
            (void)half;
            crash_now();
        }
        return ::write(fd, buf, count);
    });
}

int plat_close(int fd) {
    return in_seam([&] {
        std::shared_ptr<bench_device> dev;
        {
            std::unique_lock lock(devices().lock);
            auto it = devices().by_fd.find(fd);
            if (it != devices().by_fd.end()) {
                dev = it->second;
                devices().by_fd.erase(it);
            }
        }
        if (dev) dev->closed(fd);
        return ::close(fd);
    });
}

void* plat_mmap(int fd, size_t length, off_t offset) {
    return in_seam([&] {
        auto dev = device_of_fd(fd);
        if (!dev) return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        void* address = dev->mmap(fd, length, offset);
        if (address != MAP_FAILED) {
            std::unique_lock lock(devices().lock);
            devices().by_mapping[address] = dev;
        }
        return address;
    });
}

int plat_munmap(void* address, size_t length) {
    return in_seam([&] {
        std::shared_ptr<bench_device> dev;
        {
            std::unique_lock lock(devices().lock);
            auto it = devices().by_mapping.find(address);
            if (it != devices().by_mapping.end()) {
                dev = it->second;
                devices().by_mapping.erase(it);
            }
        }
        if (!dev) return ::munmap(address, length);
        dev->munmap(address, length);
        return 0;
    });
}

FILE* plat_fopen(const std::string& device_path, const char* mode) {
    bool writes = mode && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'));
    if (writes && plat_check_writable(device_path) != 0) return nullptr;
    if (writes) crash_point("fopen", device_path);
    return ::fopen(plat_path(device_path).c_str(), mode);
}

int plat_stat(const std::string& p, struct stat* st) {
    return ::stat(plat_path(p).c_str(), st);
}
int plat_lstat(const std::string& p, struct stat* st) {
    return ::lstat(plat_path(p).c_str(), st);
}
int plat_mkdir(const std::string& p, mode_t mode) {
    if (plat_check_writable(p) != 0) return -1;
    crash_point("mkdir", p);
    return ::mkdir(plat_path(p).c_str(), mode);
}
int plat_rmdir(const std::string& p) {
    if (plat_check_writable(p) != 0) return -1;
    crash_point("rmdir", p);
    return ::rmdir(plat_path(p).c_str());
}
int plat_unlink(const std::string& p) {
    if (plat_check_writable(p) != 0) return -1;
    crash_point("unlink", p);
    return ::unlink(plat_path(p).c_str());
}
int plat_rename(const std::string& from, const std::string& to) {
    if (plat_check_writable(from) != 0 || plat_check_writable(to) != 0) return -1;
    crash_point("rename", to);
    return ::rename(plat_path(from).c_str(), plat_path(to).c_str());
}
int plat_rename_noreplace(const std::string& from, const std::string& to) {
    if (plat_check_writable(from) != 0 || plat_check_writable(to) != 0) return -1;
    crash_point("rename", to);
    return ::renameat2(AT_FDCWD, plat_path(from).c_str(), AT_FDCWD, plat_path(to).c_str(), RENAME_NOREPLACE);
}
int plat_chmod(const std::string& p, mode_t mode) {
    if (plat_check_writable(p) != 0) return -1;
    crash_point("chmod", p);
    return ::chmod(plat_path(p).c_str(), mode);
}

int plat_mount(const char* source, const char* target, const char* fstype, unsigned long flags, const char*) {
    constexpr unsigned long kRemount = 32, kReadOnly = 1;  // MS_REMOUNT, MS_RDONLY
    const std::string mode = (flags & kReadOnly) ? "ro" : "rw";
    const std::string tgt = target ? target : "";
    crash_point("mount", tgt);
    mount_table_lock lock;
    auto entries = read_mounts();
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](const mount_entry& e) { return e.target == tgt; });
    int err = 0;
    std::string line;
    if (flags & kRemount) {
        line = "remount " + tgt + " " + mode;
        if (it == entries.end()) {
            err = EINVAL;
        } else {
            it->options = mode;
        }
    } else {
        line = std::string("mount ") + (source ? source : "none") + " " + tgt + " " +
               (fstype ? fstype : "none") + " " + mode;
        struct stat st {};
        if (it != entries.end()) {
            err = EBUSY;
        } else if (::stat(plat_path(tgt).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            err = ENOENT;
        } else {
            entries.push_back({source ? source : "none", tgt, fstype ? fstype : "none", mode});
        }
    }
    if (!err && !write_mounts(entries)) err = EIO;
    bench_log("mounts.log", line + " " + (err ? errno_name(err) : "0"));
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

int plat_umount(const char* target) {
    const std::string tgt = target ? target : "";
    crash_point("umount", tgt);
    mount_table_lock lock;
    auto entries = read_mounts();
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](const mount_entry& e) { return e.target == tgt; });
    int err = 0;
    if (it == entries.end()) {
        err = EINVAL;
    } else {
        entries.erase(it);
        if (!write_mounts(entries)) err = EIO;
    }
    bench_log("mounts.log", "umount " + tgt + " " + (err ? errno_name(err) : "0"));
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

std::string plat_mount_table_path() {
    return "/proc/mounts";
}

int plat_run(const std::vector<std::string>& argv, std::string* output, size_t output_limit) {
    std::string program = admit_command(argv);
    if (program.empty()) return -1;
    if (g_crash_countdown > 0) crash_point("run", join_args(argv));
    int pipefd[2] = {-1, -1};
    if (output && pipe2(pipefd, O_CLOEXEC) < 0) return -1;
    // The child only calls what is safe after fork in a threaded program: no allocation there.
    const bench_launch launch = bench_launch_of(program, argv);
    const auto ptrs = argv_pointers(launch.argv);
    // The command's time is real: the test clock does not skip while it runs.
    skipping_clock::hold running;
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        if (output) {
            ::close(pipefd[0]);
            ::close(pipefd[1]);
        }
        return -1;
    }
    if (pid == 0) {
        if (output) dup2(pipefd[1], STDOUT_FILENO);
        execv(launch.path.c_str(), ptrs.data());
        _exit(127);
    }
    if (output) {
        ::close(pipefd[1]);
        output->clear();
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            size_t room = output_limit > output->size() ? output_limit - output->size() : 0;
            output->append(buf, std::min(room, static_cast<size_t>(n)));
        }
        ::close(pipefd[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    int result = -1;
    if (status >= 0 && WIFEXITED(status))
        result = WEXITSTATUS(status);
    else if (status >= 0 && WIFSIGNALED(status))
        result = 128 + WTERMSIG(status);
    bench_log("commands.log", "run " + std::to_string(result) + " : " + join_args(argv));
    return result;
}

pid_t plat_spawn(const std::vector<std::string>& argv) {
    std::string program = admit_command(argv);
    if (program.empty()) return -1;
    // The child only calls what is safe after fork in a threaded program: no allocation there.
    const bench_launch launch = bench_launch_of(program, argv);
    const auto ptrs = argv_pointers(launch.argv);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // Relative names in the command stay under the root.
        if (chdir(g_root.c_str()) != 0) _exit(126);
        execv(launch.path.c_str(), ptrs.data());
        _exit(127);
    }
    bench_log("commands.log", "spawn " + std::to_string(pid) + " : " + join_args(argv));
    return pid;
}

pid_t plat_spawn_exec(const std::string& program, const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment) {
    // The program and the arguments after argv[0] are admitted as any command's are.
    std::vector<std::string> command = argv;
    if (command.empty()) command.emplace_back();
    command[0] = program;
    const std::string resolved = admit_command(command);
    if (resolved.empty()) return -1;
    const bench_launch launch = bench_launch_of(resolved, argv);
    const auto args = argv_pointers(launch.argv);
    const auto env = argv_pointers(environment);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // Relative names stay under the root.
        if (chdir(g_root.c_str()) != 0) _exit(1);
        execve(launch.path.c_str(), args.data(), env.data());
        _exit(1);
    }
    bench_log("commands.log", "spawn " + std::to_string(pid) + " : " + join_args(command));
    return pid;
}

int plat_exec_self(char** argv) {
    if (bench_emulator().empty()) return execv("/proc/self/exe", argv);
    // Under an emulator the host cannot start the program's file itself: it starts again by its own
    // path, through the emulator.
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return -1;
    std::vector<std::string> words;
    for (char** word = argv; word && *word; ++word) words.emplace_back(*word);
    const bench_launch launch = bench_launch_of(std::string(self, static_cast<size_t>(length)), words);
    const auto pointers = argv_pointers(launch.argv);
    return execv(launch.path.c_str(), pointers.data());
}

uint64_t plat_monotonic_us() {
    return g_virtual_clock ? g_virtual_us.load() : real_monotonic_us() + skipping_clock::skipped_us();
}

void plat_wall_time(struct timeval* tv) {
    // Under the test clock the wall clock is its start plus the virtual time run since.
    uint64_t now = g_virtual_clock ? g_virtual_wall_base_us + (g_virtual_us.load() - g_virtual_mono_base_us)
                                   : real_wall_us() + skipping_clock::skipped_us();
    int64_t t = static_cast<int64_t>(now) + g_wall_offset_us.load();
    tv->tv_sec = static_cast<time_t>(t / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(t % 1000000);
}

int plat_set_wall_time(const struct timeval* tv) {
    // As Linux's settimeofday: a time before 1970, beyond what the clock can count in nanoseconds
    // (less 30 years of uptime), or with a bad microsecond part is refused with EINVAL.
    constexpr int64_t kLastSettableSecond = INT64_MAX / 1000000000 - 30LL * 365 * 24 * 3600;
    if (tv->tv_sec < 0 || tv->tv_sec > kLastSettableSecond || tv->tv_usec < 0 || tv->tv_usec >= 1000000) {
        bench_log("clock.log", "refused " + std::to_string(tv->tv_sec));
        errno = EINVAL;
        return -1;
    }
    timeval current{};
    g_wall_offset_us = 0;
    plat_wall_time(&current);
    int64_t wanted = static_cast<int64_t>(tv->tv_sec) * 1000000 + tv->tv_usec;
    int64_t have = static_cast<int64_t>(current.tv_sec) * 1000000 + current.tv_usec;
    g_wall_offset_us = wanted - have;
    bench_log("clock.log", "set " + std::to_string(tv->tv_sec));
    return 0;
}

int plat_nanosleep(const struct timespec* req, struct timespec* rem) {
    return in_seam([&] {
        const uint64_t duration =
            static_cast<uint64_t>(req->tv_sec) * 1000000u + static_cast<uint64_t>(req->tv_nsec) / 1000u;
        if (!g_virtual_clock && skipping_clock::on()) {
            skipping_clock::sleep_us(duration);
            if (rem) *rem = {0, 0};
            return 0;
        }
        if (!g_virtual_clock) return ::nanosleep(req, rem);
        if (g_single_driver && !pthread_equal(pthread_self(), g_clock_driver)) {
            // A passenger: wait for the clock to get there, but never longer than the real duration.
            const uint64_t wake = g_virtual_us.load() + duration;
            const uint64_t real_end = real_monotonic_us() + duration;
            while (g_virtual_clock && g_virtual_us.load() < wake && real_monotonic_us() < real_end) {
                timespec step{0, 1000000};
                ::nanosleep(&step, nullptr);
            }
            if (rem) *rem = {0, 0};
            return 0;
        }
        g_virtual_us += duration;
        // Let the other threads run, as a real sleep would.
        timespec tiny{0, 20000};
        ::nanosleep(&tiny, nullptr);
        if (rem) *rem = {0, 0};
        return 0;
    });
}

bool plat_cond_wait_ms(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned ms,
                       const std::function<bool()>& ready) {
    if (!g_virtual_clock && skipping_clock::on()) return skipping_clock::wait_ms(cv, lock, ms, ready);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

void plat_cond_timedwait_ms(pthread_cond_t* cond, pthread_mutex_t* mutex, unsigned ms) {
    if (!g_virtual_clock && skipping_clock::on()) return skipping_clock::wait_ms(cond, mutex, ms);
    const timespec deadline = plat_realtime_deadline_us(ms * 1000ull);
    pthread_cond_timedwait(cond, mutex, &deadline);
}

clock_t plat_times() {
    if (!g_virtual_clock) {
        struct tms t {};
        const uint64_t skipped = skipping_clock::skipped_us();
        return ::times(&t) +
               static_cast<clock_t>(skipped * static_cast<uint64_t>(sysconf(_SC_CLK_TCK)) / 1000000u);
    }
    return static_cast<clock_t>(g_virtual_us.load() * static_cast<uint64_t>(sysconf(_SC_CLK_TCK)) / 1000000u);
}

long plat_ticks_per_second() {
    return sysconf(_SC_CLK_TCK);
}

long plat_uptime() {
    // The bench board starts when its root is made (or when a test touches ROOT/proc/boot).
    struct stat st {};
    if (::stat((g_root + "/proc/boot").c_str(), &st) != 0) return -1;
    timeval now{};
    plat_wall_time(&now);
    long up = static_cast<long>(now.tv_sec - st.st_mtime);
    return up < 0 ? 0 : up;
}

const char* plat_override(const char* name) {
    return getenv(name);
}

bool plat_fft_measures_plans() {
    return false;
}

int plat_net_control_socket() {
    return plat_open("/dev/bench-net", O_RDWR | O_CLOEXEC, 0);
}

void plat_display_prepare() {
    // Headless on the bench unless a display is there.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The device's picture goes to a framebuffer. In a window the display library would present it
    // through GL, whose software rasteriser's threads write into the dead window's buffers when the
    // display connection is lost; its own shared-memory framebuffer, drawn by the GUI thread, is the
    // framebuffer's counterpart and ends cleanly with the connection.
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    // Without a session bus the display library's D-Bus client would launch one: a fork of this
    // threaded program (whose child can hang on a lock another thread held) and a daemon outside
    // the bench. An address under the root where no bus listens makes it do without.
    if (!getenv("DBUS_SESSION_BUS_ADDRESS") && !g_root.empty())
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + g_root + "/var/run/no-session-bus").c_str(), 0);
}

namespace {

std::vector<bench_display_hook_fn>& display_hooks() {
    static std::vector<bench_display_hook_fn> hooks;
    return hooks;
}

}  // namespace

int bench_display_hook_add(bench_display_hook_fn fn) {
    display_hooks().push_back(fn);
    return static_cast<int>(display_hooks().size());
}

namespace {

// The display's state for the control requests that use it from their own threads.
struct display_users {
    std::mutex lock;
    std::condition_variable gone;
    int holders = 0;
    bool open = false;
    std::atomic<bool> closing{false};
};
display_users& users() {
    static display_users u;
    return u;
}

}  // namespace

bench_display_use::bench_display_use() {
    display_users& u = users();
    std::lock_guard guard(u.lock);
    held_ = u.open;
    if (held_) ++u.holders;
}

bench_display_use::~bench_display_use() {
    if (!held_) return;
    display_users& u = users();
    std::lock_guard guard(u.lock);
    if (--u.holders == 0) u.gone.notify_all();
}

bool bench_display_use::closing() {
    return users().closing.load();
}

void plat_display_opened() {
    {
        display_users& u = users();
        std::lock_guard guard(u.lock);
        u.open = true;
        u.closing = false;
    }
    for (bench_display_hook_fn fn : display_hooks()) fn();
}

void plat_display_closing() {
    display_users& u = users();
    std::unique_lock guard(u.lock);
    u.open = false;
    u.closing = true;
    u.gone.wait(guard, [&] { return u.holders == 0; });
}

namespace {
bench_display_presenter g_presenter{};
}  // namespace

void bench_display_set_presenter(const bench_display_presenter& presenter) {
    g_presenter = presenter;
}

bool plat_display_present() {
    return g_presenter.present && g_presenter.present();
}

void plat_display_refresh() {
    if (g_presenter.refresh) g_presenter.refresh();
}
