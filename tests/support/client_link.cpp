// A client machine on a network link of the meter: its namespace, its cable and its sockets.
#include "tests/support/client_link.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>

#include "tests/support/bench_root.h"

namespace {

// The client's end of the cable, inside its namespace.
constexpr const char* kClientEnd = "cable0";

// A socket closed when it goes out of scope.
struct scoped_fd {
    int fd;
    ~scoped_fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

bool tcp_ingress_reported() {
    // A connection to itself on loopback, accepted by a listener that notes its packets' interface.
    scoped_fd listener{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener.fd < 0 || setsockopt(listener.fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.fd, 1) != 0 ||
        getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return false;
    scoped_fd client{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (client.fd < 0 || connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return false;
    scoped_fd accepted{accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC)};
    alignas(cmsghdr) char options[256];
    socklen_t options_size = sizeof options;
    return accepted.fd >= 0 &&
           getsockopt(accepted.fd, IPPROTO_IP, IP_PKTOPTIONS, options, &options_size) == 0 &&
           options_size > 0;
}

bool service_mode_where_no_ingress_is_told(const std::string& marker_real_path) {
    if (tcp_ingress_reported()) return false;
    std::ofstream marker(marker_real_path);
    return marker.good();
}

client_link::client_link(std::string interface, const std::string& meter_address,
                         const std::string& client_address)
    : interface_(std::move(interface)) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    holder_ = fork();
    if (holder_ == 0) {
        // Only calls that are safe after a fork of a threaded program: gone with the test, a
        // namespace of its own, the word that it is there, then a wait for its end.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        const char made = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
        if (write(ready[1], &made, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char made = 0;
    const bool holder_ready = holder_ > 0 && read(ready[0], &made, 1) == 1 && made == 1;
    close(ready[0]);
    if (!holder_ready) return;
    netns_fd_ = open(("/proc/" + std::to_string(holder_) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    const std::string pid = std::to_string(holder_);
    up_ = netns_fd_ >= 0 &&
          command("ip link add " + interface_ + " type veth peer name " + kClientEnd + " netns " + pid,
                  false) &&
          (meter_address.empty() || command("ip addr add " + meter_address + " dev " + interface_, false)) &&
          command("ip link set " + interface_ + " up", false) && command("ip link set lo up", true) &&
          command(std::string("ip addr add ") + client_address + " dev " + kClientEnd, true) &&
          command(std::string("ip link set ") + kClientEnd + " up", true);
}

client_link::~client_link() {
    // The pair goes at once (a namespace's own end only goes once the kernel has cleaned it up), so
    // that the next test may take the same name.
    if (up_ || holder_ > 0) command("ip link del " + interface_ + " 2>/dev/null", false);
    if (netns_fd_ >= 0) close(netns_fd_);
    if (holder_ > 0) {
        kill(holder_, SIGKILL);
        waitpid(holder_, nullptr, 0);
    }
}

bool client_link::add_meter_address(const std::string& address) {
    return command("ip addr add " + address + " dev " + interface_, false);
}

bool client_link::add_meter_route(const std::string& host) {
    return command("ip route add " + host + "/32 dev " + interface_, false);
}

bool client_link::route_to_meter_loopback(const std::string& meter_address) {
    return command("sysctl -qw net.ipv4.conf." + interface_ + ".route_localnet=1", false) &&
           command("sysctl -qw net.ipv4.conf.all.route_localnet=1", true) &&
           command("ip addr del 127.0.0.1/8 dev lo", true) &&
           command("ip route add 127.0.0.1/32 via " + meter_address + " dev " + kClientEnd, true);
}

int client_link::open_socket(int type) const {
    if (netns_fd_ < 0) return -1;
    // A thread of its own enters the client's namespace; the socket it makes stays there.
    int fd = -1;
    std::thread([&] {
        if (setns(netns_fd_, CLONE_NEWNET) == 0) fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    }).join();
    return fd;
}

int client_link::run(const std::string& line, std::string* output) const {
    std::string quoted = "'";
    for (char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string nsenter = "nsenter --net=/proc/" + std::to_string(holder_) + "/ns/net -- ";
    return run_capture(nsenter + "sh -c " + quoted, output, true);
}

bool client_link::command(const std::string& line, bool on_client) const {
    std::string out;
    const int status = on_client ? run(line, &out) : run_capture(line, &out, true);
    if (status != 0) fprintf(stderr, "client_link: '%s' failed: %s", line.c_str(), out.c_str());
    return status == 0;
}
