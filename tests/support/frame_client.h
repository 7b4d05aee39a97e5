// A raw client of the remote-control protocol for the socket tests: frames in, bytes out.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bench_root.h"

using bytes = std::vector<uint8_t>;

// The frame around a payload.
inline bytes frame(const bytes& payload) {
    bytes out(payload.size() + 4);
    out[0] = '3';
    out[1] = static_cast<uint8_t>(payload.size() & 0xFF);
    out[2] = static_cast<uint8_t>(payload.size() >> 8);
    for (size_t i = 0; i < payload.size(); ++i) out[3 + i] = payload[i];
    out[3 + payload.size()] = 'c';
    return out;
}

inline sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

class raw_client {
  public:
    // A request that is always answered (code 0x68 answers the byte 1).
    static inline const bytes kProbe{0x68};
    static inline const bytes kProbeReply{0x98, 0x01};

    // Connects to the port on the loopback interface, from the given source address when one is
    // given (an address the test put on the interface: a client that the meter sees as on another
    // network).
    explicit raw_client(int port, const char* source = nullptr) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
                bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
                return;
        }
        sockaddr_in addr = loopback(port);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    // Connects a socket the test made (one of a client machine on a link of the meter, say) to the
    // port at the address.
    raw_client(int fd, const char* address, int port) : fd_(fd) {
        sockaddr_in addr = loopback(port);
        connected_ = fd_ >= 0 && inet_pton(AF_INET, address, &addr.sin_addr) == 1 &&
                     connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~raw_client() { close(fd_); }
    bool connected() const { return connected_; }
    void send(const bytes& data) { ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL); }
    // Everything that arrives until a whole frame is in, or nothing comes for wait_ms (or the peer
    // closes).
    bytes receive(int wait_ms = kEventWaitMs) {
        bytes out;
        for (;;) {
            const bool whole_frame = out.size() >= 4 && out.size() >= 4u + (out[1] | (out[2] << 8));
            if (whole_frame) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, wait_ms) != 1) break;
            uint8_t buffer[8192];
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }
    // One request frame, and the reply frame that comes back.
    bytes exchange(const bytes& payload, int wait_ms = kEventWaitMs) {
        send(frame(payload));
        return receive(wait_ms);
    }
    // True when these bytes get no reply at all. The meter answers one request after the other, so
    // when the reply to a probe sent after them is the first thing to come back, they got none.
    bool unanswered(const bytes& raw) {
        send(raw);
        return exchange(kProbe) == frame(kProbeReply);
    }
    // True when the request is refused (no reply).
    bool refuses(const bytes& payload) { return unanswered(frame(payload)); }
    // True when the peer has closed the connection within the time.
    bool closed_within(int ms) {
        receive(ms);
        return closed_;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

// Puts an IPv4 address on the loopback interface of this test's private network namespace, so that
// a client can come from an address that is neither the meter's own nor its USB link's. True when
// the address is there.
inline bool loopback_address_added(const std::string& address) {
    std::string out;
    run_capture("ip addr add " + address + "/32 dev lo 2>/dev/null", &out);
    return run_capture("ip -4 addr show dev lo | grep -q 'inet " + address + "/'", &out) == 0;
}
