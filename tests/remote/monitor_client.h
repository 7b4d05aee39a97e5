// A raw client of the remote-control protocol for the socket tests: frames in, bytes out.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "remote/monitor.h"

using bytes = std::vector<uint8_t>;

// Starts the monitor of this process with these hooks and waits until it listens; monitor_ready().
inline int start_test_monitor(const monitor_hooks& hooks, pthread_mutex_t* mutex, pthread_cond_t* cond) {
    monitor_set_hooks(hooks);
    monitor_start(nullptr, mutex, cond);
    for (int i = 0; i < 200 && !monitor_ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return monitor_ready();
}

// The value of a flag that the monitor raises after its reply has gone out: waits up to ms for it to
// become `value`, then returns what it holds.
inline int eventually(int& flag, int value, int ms = 3000) {
    for (int waited = 0; __atomic_load_n(&flag, __ATOMIC_ACQUIRE) != value && waited < ms; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return __atomic_load_n(&flag, __ATOMIC_ACQUIRE);
}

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
    explicit raw_client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopback(port);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~raw_client() { close(fd_); }
    bool connected() const { return connected_; }
    void send(const bytes& data) { ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL); }
    // Everything that arrives until a whole frame is in, or the peer is quiet for quiet_ms (or
    // closes). The first byte may take longer on a loaded machine: it is awaited for up to 3 s (less
    // than the 4 s after which the meter drops a silent client).
    bytes receive(int quiet_ms = 300) {
        bytes out;
        for (;;) {
            const bool whole_frame = out.size() >= 4 && out.size() >= 4u + (out[1] | (out[2] << 8));
            if (whole_frame) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, out.empty() ? std::max(quiet_ms, 3000) : quiet_ms) != 1) break;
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
    // One request frame, and the bytes that come back.
    bytes exchange(const bytes& payload, int quiet_ms = 300) {
        send(frame(payload));
        return receive(quiet_ms);
    }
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
