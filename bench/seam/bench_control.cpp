// The bench control channel: a Unix socket under the root through which qv7-bench acts on a running
// QV7 (keys, power button, battery, scene, screenshots).
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "bench/seam/bench.h"
#include "bench/seam/skipping_clock.h"
#include "platform/platform.h"

namespace {

std::map<std::string, bench_control_fn>& handlers() {
    static std::map<std::string, bench_control_fn> table;
    return table;
}

struct control_server {
    std::mutex lock;
    int listen_fd = -1;
    std::string socket_path;
    std::string pid_path;  // the serving process, for a second terminal to join its namespaces
    std::thread thread;
};
control_server& server() {
    static control_server s;
    return s;
}

std::string read_request(int fd) {
    std::string line;
    char c;
    while (line.size() < 4096 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

void serve(int listen_fd) {
    pthread_setname_np(pthread_self(), "bench_ctl");
    // The requests are the tests' (and a user's) own time: the test clock skips while one is served.
    skipping_clock::serves_outside();
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the socket was shut down
        }
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string reply = bench_control_dispatch(read_request(fd)) + "\n";
        // A client that gave up waiting must not end the program with SIGPIPE.
        ssize_t ignored = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        (void)ignored;
        ::close(fd);
    }
}

}  // namespace

int bench_control_add(const char* name, bench_control_fn fn) {
    handlers()[name] = fn;
    return 0;
}

std::string bench_control_dispatch(const std::string& line) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    auto it = handlers().find(name);
    if (it == handlers().end()) return "error unknown request '" + name + "'";
    std::string reply;
    int status = it->second(args, &reply);
    std::string head = status == 0 ? "ok" : "error";
    return reply.empty() ? head : head + " " + reply;
}

int bench_control_serve() {
    control_server& s = server();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.listen_fd >= 0) return 0;
    if (plat_root().empty()) return -1;
    std::string dir = plat_root() + "/var/run";
    ::mkdir(dir.c_str(), 0755);
    s.socket_path = dir + "/bench.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (s.socket_path.size() >= sizeof addr.sun_path) return -1;
    strncpy(addr.sun_path, s.socket_path.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(s.socket_path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    s.listen_fd = fd;
    s.pid_path = dir + "/bench.pid";
    if (FILE* pid = fopen(s.pid_path.c_str(), "w")) {
        fprintf(pid, "%d\n", static_cast<int>(getpid()));
        fclose(pid);
    }
    s.thread = std::thread(serve, fd);
    // The thread must be joined before the program's static objects go away.
    static const bool registered = (atexit(bench_control_stop), true);
    (void)registered;
    return 0;
}

void bench_control_stop() {
    control_server& s = server();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.listen_fd < 0) return;
    shutdown(s.listen_fd, SHUT_RDWR);
    if (s.thread.joinable()) s.thread.join();
    ::close(s.listen_fd);
    ::unlink(s.socket_path.c_str());
    ::unlink(s.pid_path.c_str());
    s.listen_fd = -1;
}

namespace {
std::atomic<bool (*)()> g_ready{nullptr};
}  // namespace

void bench_control_set_ready(bool (*ready)()) {
    g_ready = ready;
}

// Answers whether the program is up (or still starting) and which process it is.
BENCH_CONTROL(ping) {
    (void)args;
    bool (*ready)() = g_ready.load();
    if (ready && !ready()) {
        *reply = "starting, pid " + std::to_string(getpid());
        return 1;
    }
    *reply = "pid " + std::to_string(getpid());
    return 0;
}
