// The frame format and the sockets of the remote-control protocol.
#include "remote/monitor_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/utils.h"
#include "platform/platform.h"

namespace {

// How long tcp_connect waits for an answer before it gives up on an address.
constexpr int kConnectTimeoutMs = 5000;

// A port the bench may give in place of the protocol's.
int port_setting(const char* name, int fallback) {
    const char* text = plat_override(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (*end || value < 1 || value > 65535) return fallback;
    return static_cast<int>(value);
}

sockaddr_in any_address(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// How many clients may wait in the accept queue while one is served; a full queue would make a
// connecting client retransmit its first packet a second later.
constexpr int kListenBacklog = 16;
// A receive time-out programmed up to this much longer than a read needs is left as it is, so that
// the usual frame costs one read and no set-up.
constexpr long kTimeoutSlackUs = 10000;

// Waits until the socket takes more bytes or the deadline passes: true when it does (errno
// ETIMEDOUT otherwise).
bool wait_writable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n > 0) return true;
    }
}

}  // namespace

int monitor_port_get() {
    return port_setting("QV7_REMOTE_PORT", MONITOR_DEFAULT_PORT);
}

std::string monitor_discovery_address_get() {
    const char* text = plat_override("QV7_DISCOVERY_ADDR");
    if (text && *text) return text;
    return "255.255.255.255";
}

int send_data(int fd, const uint8_t* payload, int length, long timeout_us) {
    uint8_t header[3] = {MONITOR_FRAME_START, static_cast<uint8_t>(length & 0xFF),
                         static_cast<uint8_t>((length >> 8) & 0xFF)};
    uint8_t end = MONITOR_FRAME_END;
    iovec pieces[3] = {
        {header, sizeof header}, {const_cast<uint8_t*>(payload), static_cast<size_t>(length)}, {&end, 1}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = 3;
    const size_t total = static_cast<size_t>(length) + MONITOR_FRAME_OVERHEAD;
    // The whole frame must be taken by the peer within the time: one that does not read cannot
    // hold the sender.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout_us);
    size_t sent = 0;
    while (sent < total) {
        ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_writable(fd, deadline)) break;
            continue;
        }
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
        // A partial send: go on from the first byte not sent.
        while (message.msg_iovlen > 0 && static_cast<size_t>(n) >= message.msg_iov->iov_len) {
            n -= static_cast<ssize_t>(message.msg_iov->iov_len);
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<uint8_t*>(message.msg_iov->iov_base) + n;
            message.msg_iov->iov_len -= static_cast<size_t>(n);
        }
    }
    if (sent < total - 1) {
        perror("send_data");
        return -1;
    }
    if (sent < total) return -1;
    return static_cast<int>(total);
}

frame_reader::frame_reader(int fd) : fd_(fd), bytes_(new uint8_t[kCapacity]) {}

bool frame_reader::fill(clock::time_point deadline) {
    for (;;) {
        const long remaining_us = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now()).count());
        if (remaining_us <= 0) return false;
        // The socket's own receive time-out bounds the read: no readiness wait of its own. It never
        // ends a read before the deadline, and at most the slack after it.
        if (programmed_timeout_us_ < remaining_us ||
            programmed_timeout_us_ > remaining_us + kTimeoutSlackUs) {
            // Half the slack on top, so that the next frames' deadlines fall within it too.
            const long programmed = remaining_us + kTimeoutSlackUs / 2;
            timeval limit{programmed / 1000000, programmed % 1000000};
            if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return false;
            programmed_timeout_us_ = programmed;
        }
        ssize_t n = recv(fd_, bytes_.get() + end_, kCapacity - end_, 0);
        if (n > 0) {
            end_ += static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;  // end of the connection, its time-out (EAGAIN) or an error
    }
}

bool frame_reader::need(size_t count, clock::time_point deadline) {
    if (begin_ + count > kCapacity) {
        memmove(bytes_.get(), bytes_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ - begin_ < count)
        if (!fill(deadline)) return false;
    return true;
}

int frame_reader::receive(uint8_t* buffer, int capacity, long timeout_us) {
    const auto limit = std::chrono::microseconds(timeout_us);
    // Between frames the connection may be idle for the whole limit; the frame's own time starts at
    // its first byte (now, when bytes are already here or have just come).
    if (begin_ == end_) {
        begin_ = end_ = 0;
        if (!fill(clock::now() + limit)) return -1;
    }
    const clock::time_point deadline = clock::now() + limit;
    capacity = std::min(capacity, MONITOR_REQUEST_SIZE);
    for (;;) {
        const uint8_t* from = bytes_.get() + begin_;
        const void* start = memchr(from, MONITOR_FRAME_START, end_ - begin_);
        if (start) {
            begin_ += static_cast<size_t>(static_cast<const uint8_t*>(start) - from);
            break;
        }
        begin_ = end_ = 0;  // every byte before '3' is skipped
        if (!fill(deadline)) return -1;
    }
    if (!need(3, deadline)) return -1;
    const uint8_t* header = bytes_.get() + begin_;
    const int length = header[1] | (header[2] << 8);
    // A frame that does not fit is refused: its payload is never read into the buffer.
    if (length == 0 || length > capacity) return -1;
    const size_t whole = static_cast<size_t>(length) + MONITOR_FRAME_OVERHEAD;
    if (!need(whole, deadline)) return -1;
    const uint8_t* frame = bytes_.get() + begin_;
    memcpy(buffer, frame + 3, static_cast<size_t>(length));
    const bool ended = frame[whole - 1] == MONITOR_FRAME_END;
    begin_ += whole;
    return ended ? length : 0;
}

int receive_frame(frame_reader& reader, uint8_t* buffer, int capacity, long timeout_us) {
    return reader.receive(buffer, capacity, timeout_us);
}

bool frame_check_datagram(const uint8_t* datagram, size_t size, const uint8_t** payload, int* length) {
    if (size < static_cast<size_t>(MONITOR_FRAME_OVERHEAD) || datagram[0] != MONITOR_FRAME_START)
        return false;
    int l = datagram[1] | (datagram[2] << 8);
    if (size != static_cast<size_t>(l + MONITOR_FRAME_OVERHEAD) || datagram[3 + l] != MONITOR_FRAME_END)
        return false;
    *payload = datagram + 3;
    *length = l;
    return true;
}

int frame_build(const uint8_t* payload, int length, uint8_t* out, int capacity) {
    if (length < 0 || length > 0xFFFF || length + MONITOR_FRAME_OVERHEAD > capacity) return -1;
    out[0] = MONITOR_FRAME_START;
    out[1] = static_cast<uint8_t>(length & 0xFF);
    out[2] = static_cast<uint8_t>(length >> 8);
    if (length > 0) memcpy(out + 3, payload, static_cast<size_t>(length));
    out[3 + length] = MONITOR_FRAME_END;
    return length + MONITOR_FRAME_OVERHEAD;
}

namespace {

// Reports the failed call, closes the socket and leaves errno as the call set it, so that the
// caller's own message names the real cause.
int fail_socket(const char* call, int fd) {
    const int error = errno;
    perror(call);
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

int tcp_listen(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("socket");
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = any_address(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return fail_socket("bind", fd);
    if (listen(fd, kListenBacklog) < 0) return fail_socket("listen", fd);
    return fd;
}

int tcp_note_ingress(int listen_fd) {
    int on = 1;
    return setsockopt(listen_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0 ? 0 : -1;
}

bool tcp_ingress_interface(int fd, std::string* out) {
    // A TCP socket keeps, as its packet options, the interface that the segment which completed its
    // handshake arrived on: the link the peer is on, whatever addresses either side uses.
    alignas(cmsghdr) char options[256];
    socklen_t size = sizeof options;
    if (getsockopt(fd, IPPROTO_IP, IP_PKTOPTIONS, options, &size) != 0) return false;
    msghdr message{};
    message.msg_control = options;
    message.msg_controllen = size;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info{};
        memcpy(&info, CMSG_DATA(header), sizeof info);
        char name[IF_NAMESIZE] = {};
        if (info.ipi_ifindex <= 0 || !if_indextoname(static_cast<unsigned>(info.ipi_ifindex), name))
            return false;
        *out = name;
        return true;
    }
    return false;
}

int open_udp_socket_server(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("socket");
        return -1;
    }
    sockaddr_in addr = any_address(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return fail_socket("bind", fd);
    return fd;
}

int socket_on_device(int type, int protocol, const char* device) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        perror("socket");
        return -1;
    }
    if (device &&
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, static_cast<socklen_t>(strlen(device) + 1)) < 0) {
        perror("setsockopt SO_BINDTODEVICE");
        close(fd);
        return -1;
    }
    return fd;
}

int tcp_connect(const char* address, int port) {
    return tcp_connect_device(address, port, nullptr);
}

int tcp_connect_device(const char* address, int port, const char* device) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address, &addr.sin_addr) != 1) return -1;
    int fd = socket_on_device(SOCK_STREAM | SOCK_NONBLOCK, 0, device);
    if (fd < 0) return -1;
    // A bounded wait, so that an address without a meter gives an error instead of a long hang.
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = ETIMEDOUT;
        socklen_t len = sizeof error;
        if (poll(&p, 1, kConnectTimeoutMs) == 1) getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        rc = error == 0 ? 0 : -1;
    }
    if (rc < 0) {
        close(fd);
        return -1;
    }
    fd_set_blocking(fd, 1);
    tcp_no_delay(fd);
    return fd;
}

int tcp_no_delay(int fd) {
    int on = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : -1;
}

int udp_broadcast_socket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        perror("socket");
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0) {
        perror("setsockopt");
        close(fd);
        return -1;
    }
    return fd;
}
