// The frame format and the sockets of the remote-control protocol.
#include "remote/monitor_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

bool send_all(int fd, const uint8_t* data, size_t size) {
    return fd_send_all(fd, data, size);
}

// read_full_timeout reports a time-out as 0: for the protocol every short read ends the connection.
bool read_exact(int fd, void* buffer, int count, long timeout_us) {
    return read_full_timeout(fd, buffer, count, timeout_us) == count;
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

int send_data(int fd, const uint8_t* payload, int length) {
    const uint8_t header[3] = {MONITOR_FRAME_START, static_cast<uint8_t>(length & 0xFF),
                               static_cast<uint8_t>((length >> 8) & 0xFF)};
    if (!send_all(fd, header, sizeof header) || !send_all(fd, payload, static_cast<size_t>(length))) {
        perror("send_data");
        return -1;
    }
    const uint8_t end = MONITOR_FRAME_END;
    if (!send_all(fd, &end, 1)) return -1;
    return length + MONITOR_FRAME_OVERHEAD;
}

int receive_frame(int fd, uint8_t* buffer, int capacity, long timeout_us) {
    uint8_t byte = 0;
    do {
        if (!read_exact(fd, &byte, 1, timeout_us)) return -1;
    } while (byte != MONITOR_FRAME_START);
    uint8_t size[2];
    if (!read_exact(fd, size, 2, timeout_us)) return -1;
    int length = size[0] | (size[1] << 8);
    // A frame that does not fit is refused: its payload is never read into the buffer.
    if (length == 0 || length > capacity) return -1;
    if (!read_exact(fd, buffer, length, timeout_us)) return -1;
    if (!read_exact(fd, &byte, 1, timeout_us)) return -1;
    return byte == MONITOR_FRAME_END ? length : 0;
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

int tcp_listen(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("socket");
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = any_address(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        perror("bind");
        close(fd);
        return -1;
    }
    if (listen(fd, 0) < 0) {
        perror("listen");
        close(fd);
        return -1;
    }
    return fd;
}

int open_udp_socket_server(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("socket");
        return -1;
    }
    sockaddr_in addr = any_address(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        perror("bind");
        close(fd);
        return -1;
    }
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
    return fd;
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
