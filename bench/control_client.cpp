// Client side of the bench control channel.
#include "bench/control_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

int bench_control_request(const std::string& root, const std::string& line, std::string* reply) {
    std::string path = root + "/var/run/bench.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    timeval tv{kBenchControlReplySeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string request = line + "\n";
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return -1;
    }
    std::string answer;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') answer += c;
    close(fd);
    if (reply) *reply = answer;
    if (answer.rfind("ok", 0) == 0) return 0;
    if (answer.rfind("error", 0) == 0) return 1;
    return -1;
}

namespace {

// The holder of the lock on an open lock file (whole-file, record locks: owned by a process, kept
// across its exec, not inherited by the processes it forks, released when it ends however it ends).
pid_t lock_holder(int fd, const std::string& root) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
    if (probe.l_pid > 0) return probe.l_pid;
    // A holder in another process namespace has no number here: the one it noted.
    std::ifstream noted(root + "/var/run/bench.pid");
    pid_t pid = 0;
    return noted >> pid && pid > 0 ? pid : 1;
}

}  // namespace

pid_t bench_root_holder(const std::string& root) {
    const int fd = open((root + "/" + kBenchRootLock).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const pid_t holder = lock_holder(fd, root);
    close(fd);
    return holder;
}

pid_t bench_root_claim(const std::string& root) {
    mkdir((root + "/var").c_str(), 0755);
    mkdir((root + "/var/run").c_str(), 0755);
    // Without close-on-exec: a restart of the program (exec in the same process) keeps the lock.
    const int fd = open((root + "/" + kBenchRootLock).c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) return -1;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    pid_t holder = -1;
    // A holder that ends between the two calls leaves the lock free for the next try.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (fcntl(fd, F_SETLK, &whole) == 0) return 0;  // the descriptor stays open: the lock with it
        if (errno != EAGAIN && errno != EACCES) break;
        if ((holder = lock_holder(fd, root)) != 0) break;
        holder = -1;
    }
    close(fd);
    return holder;
}
