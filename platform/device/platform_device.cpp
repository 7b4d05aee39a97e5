// Device flavour of the platform seam: the plain Linux calls on the meter's board.
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace {

const std::string kEmptyRoot;

std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
    std::vector<char*> ptrs;
    ptrs.reserve(argv.size() + 1);
    for (const auto& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
    ptrs.push_back(nullptr);
    return ptrs;
}

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

int plat_init(const char*) {
    return 0;
}
std::string plat_path(const std::string& device_path) {
    return device_path;
}
const std::string& plat_root() {
    return kEmptyRoot;
}
std::string plat_device_path(const std::string& argument) {
    return argument;
}
std::string plat_root_note() {
    return "";
}

int plat_open(const std::string& path, int flags, mode_t mode) {
    return ::open(path.c_str(), flags, mode);
}
int plat_ioctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}
ssize_t plat_read(int fd, void* buf, size_t count) {
    return ::read(fd, buf, count);
}
ssize_t plat_write(int fd, const void* buf, size_t count) {
    return ::write(fd, buf, count);
}
int plat_close(int fd) {
    return ::close(fd);
}
FILE* plat_fopen(const std::string& path, const char* mode) {
    return ::fopen(path.c_str(), mode);
}
void* plat_mmap(int fd, size_t length, off_t offset) {
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
}
int plat_munmap(void* address, size_t length) {
    return ::munmap(address, length);
}

int plat_stat(const std::string& path, struct stat* st) {
    return ::stat(path.c_str(), st);
}
int plat_lstat(const std::string& path, struct stat* st) {
    return ::lstat(path.c_str(), st);
}
int plat_mkdir(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode);
}
int plat_rmdir(const std::string& path) {
    return ::rmdir(path.c_str());
}
int plat_unlink(const std::string& path) {
    return ::unlink(path.c_str());
}
int plat_rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str());
}
int plat_rename_noreplace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}
int plat_chmod(const std::string& path, mode_t mode) {
    return ::chmod(path.c_str(), mode);
}
int plat_check_writable(const std::string&) {
    return 0;
}

int plat_mount(const char* source, const char* target, const char* fstype, unsigned long flags,
               const char* data) {
    return ::mount(source, target, fstype, flags, data);
}
int plat_umount(const char* target) {
    return ::umount(target);
}
std::string plat_mount_table_path() {
    return "/proc/mounts";
}

int plat_run(const std::vector<std::string>& argv, std::string* output, size_t output_limit) {
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    int pipefd[2] = {-1, -1};
    if (output && pipe2(pipefd, O_CLOEXEC) < 0) return -1;
    // The child only calls what is safe after fork in a threaded program: no allocation there.
    const auto ptrs = argv_pointers(argv);
    pid_t pid = fork();
    if (pid < 0) {
        if (output) {
            close(pipefd[0]);
            close(pipefd[1]);
        }
        return -1;
    }
    if (pid == 0) {
        if (output) dup2(pipefd[1], STDOUT_FILENO);
        execvp(ptrs[0], ptrs.data());
        _exit(127);
    }
    if (output) {
        close(pipefd[1]);
        output->clear();
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            size_t room = output_limit > output->size() ? output_limit - output->size() : 0;
            output->append(buf, std::min(room, static_cast<size_t>(n)));
        }
        close(pipefd[0]);
    }
    return wait_status(pid);
}

pid_t plat_spawn(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    // The child only calls what is safe after fork in a threaded program: no allocation there.
    const auto ptrs = argv_pointers(argv);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir("/") != 0) _exit(126);
        execvp(ptrs[0], ptrs.data());
        _exit(127);
    }
    return pid;
}

int plat_exec_self(char** argv) {
    return execv("/proc/self/exe", argv);
}

pid_t plat_spawn_exec(const std::string& program, const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment) {
    // The child only calls what is safe after fork in a threaded program: no allocation there.
    const auto args = argv_pointers(argv);
    const auto env = argv_pointers(environment);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir("/") != 0) _exit(1);
        execve(program.c_str(), args.data(), env.data());
        _exit(1);
    }
    return pid;
}

uint64_t plat_monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}
void plat_wall_time(struct timeval* tv) {
    gettimeofday(tv, nullptr);
}
int plat_set_wall_time(const struct timeval* tv) {
    return settimeofday(tv, nullptr);
}
int plat_nanosleep(const struct timespec* req, struct timespec* rem) {
    return ::nanosleep(req, rem);
}
bool plat_cond_wait_ms(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned ms,
                       const std::function<bool()>& ready) {
    return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}
void plat_cond_timedwait_ms(pthread_cond_t* cond, pthread_mutex_t* mutex, unsigned ms) {
    const timespec deadline = plat_realtime_deadline_us(ms * 1000ull);
    pthread_cond_timedwait(cond, mutex, &deadline);
}
clock_t plat_times() {
    struct tms t {};
    return ::times(&t);
}
long plat_ticks_per_second() {
    return sysconf(_SC_CLK_TCK);
}
long plat_uptime() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return -1;
    return info.uptime;
}

const char* plat_override(const char*) {
    return nullptr;
}

bool plat_fft_measures_plans() {
    return true;
}

int plat_net_control_socket() {
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

void plat_display_prepare() {}
void plat_display_opened() {}
void plat_display_closing() {}
bool plat_display_present() {
    return false;
}
void plat_display_refresh() {}
