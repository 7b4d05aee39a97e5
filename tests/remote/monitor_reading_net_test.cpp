// The remote-control service against clients that misbehave: one that dribbles bytes must not hold
// the service from the next client, a flood of malformed frames leaves it serving, and requests sent
// back to back are all answered in order.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "remote/monitor.h"
#include "remote/monitor_link.h"
#include "tests/remote/monitor_client.h"
#include "tests/support/bench_root.h"

namespace {

constexpr int kPort = 1111;
// CMD_GETCHANNEL-free probe: code 0x68 answers 0x98 0x01 without any hook.
const bytes kProbe = {0x68};
const bytes kProbeReply = frame({0x98, 0x01});

class MonitorReadingTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        pthread_mutex_init(&mutex_, nullptr);
        pthread_cond_init(&cond_, nullptr);
        ASSERT_EQ(start_test_monitor(monitor_hooks{}, &mutex_, &cond_), 1);
    }
    void TearDown() override {
        qv7_monitor_stop();
        BenchRootTest::TearDown();
    }

    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
};

int connect_meter() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(kPort);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    return -1;
}

// Waits up to ms for the peer to close the connection (or reset it), dropping what comes.
bool peer_closes_within(int fd, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        uint8_t sink[256];
        if (recv(fd, sink, sizeof sink, 0) <= 0) return true;
    }
    return false;
}

// A client that is served (its probe answered), then sends one byte a second, each well within the
// 4-s limit, until the meter closes the connection or 20 s have passed.
class dribbler {
  public:
    explicit dribbler(bytes pattern) : pattern_(std::move(pattern)) {
        fd_ = connect_meter();
        connected_ = fd_ >= 0 && probe_answered();
        if (connected_) thread_ = std::thread([this] { run(); });
    }
    ~dribbler() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool connected() const { return connected_; }
    // True once the meter has closed the connection, waiting up to ms for it.
    bool dropped_within(int ms) {
        for (int waited = 0; !dropped_ && waited < ms; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return dropped_;
    }

  private:
    bool probe_answered() {
        const bytes request = frame(kProbe);
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return false;
        bytes got;
        for (int i = 0; i < 100 && got.size() < kProbeReply.size(); ++i) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            uint8_t buffer[64];
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got == kProbeReply;
    }

    void run() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (size_t i = 0; !stop_ && std::chrono::steady_clock::now() < end; ++i) {
            const uint8_t b = pattern_[i % pattern_.size()];
            if (::send(fd_, &b, 1, MSG_NOSIGNAL) != 1) break;
            // Sleep a second in small steps, watching for the meter's close.
            for (int step = 0; step < 100 && !stop_; ++step) {
                pollfd p{fd_, POLLIN, 0};
                uint8_t sink[64];
                if (poll(&p, 1, 10) == 1 && recv(fd_, sink, sizeof sink, 0) <= 0) {
                    dropped_ = true;
                    return;
                }
            }
        }
    }

    bytes pattern_;
    int fd_ = -1;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> dropped_{false};
    std::thread thread_;
};

TEST_F(MonitorReadingTest, ADribblingClientIsDroppedAndTheNextClientAnsweredWithinFiveSeconds) {
    struct slow_case {
        const char* what;
        bytes pattern;
    };
    const slow_case cases[] = {
        {"garbage, a byte a second", {'x'}},
        {"a frame, a byte a second", frame({0x68, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
    };
    for (const slow_case& c : cases) {
        dribbler slow(c.pattern);
        ASSERT_TRUE(slow.connected()) << c.what << ": the slow client is the one being served";
        raw_client next(kPort);
        ASSERT_TRUE(next.connected()) << c.what;
        const auto asked = std::chrono::steady_clock::now();
        next.send(frame(kProbe));
        EXPECT_EQ(next.receive(5000), kProbeReply) << c.what;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        EXPECT_LT(waited, 5.0) << c.what;
        EXPECT_TRUE(slow.dropped_within(5000)) << c.what;
    }
}

TEST_F(MonitorReadingTest, AFrameSentInPiecesAfterASilenceIsServed) {
    raw_client client(kPort);
    ASSERT_EQ(client.exchange(kProbe), kProbeReply) << "the client is the one being served";
    // 2.5 s of silence, then a frame in pieces a second apart: it ends 4.5 s after the last reply,
    // within 4 s of its own first byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (const bytes& piece : {bytes{'3', 0x01}, bytes{0x00, kProbe[0]}, bytes{'c'}}) {
        if (piece[0] != '3') std::this_thread::sleep_for(std::chrono::seconds(1));
        client.send(piece);
    }
    EXPECT_EQ(client.receive(5000), kProbeReply);
}

TEST_F(MonitorReadingTest, AClientThatNeverReadsIsDroppedAndTheNextAnsweredWithinFiveSeconds) {
    // A small receive buffer, so that its unread replies soon fill the connection.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr = loopback(kPort);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    pollfd connected{fd, POLLOUT, 0};
    ASSERT_EQ(poll(&connected, 1, kEventWaitMs), 1);
    bytes flood;
    for (int i = 0; i < 1000; ++i) {
        const bytes request = frame(kProbe);
        flood.insert(flood.end(), request.begin(), request.end());
    }
    // Requests until the meter has taken none for half a second: it is held by a reply that cannot
    // go out (within a minute at most).
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto last_taken = start;
    size_t at = 0, taken = 0;
    while (clock::now() - last_taken < std::chrono::milliseconds(500) &&
           clock::now() - start < std::chrono::seconds(60)) {
        const ssize_t n = ::send(fd, flood.data() + at, flood.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at = (at + static_cast<size_t>(n)) % flood.size();
            taken += static_cast<size_t>(n);
            last_taken = clock::now();
            continue;
        }
        ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "the meter closed first";
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 50);
    }
    ASSERT_GT(taken, 0u);
    raw_client next(kPort);
    ASSERT_TRUE(next.connected());
    const auto asked = clock::now();
    next.send(frame(kProbe));
    EXPECT_EQ(next.receive(10000), kProbeReply);
    const double waited = std::chrono::duration<double>(clock::now() - asked).count();
    EXPECT_LT(waited, 5.0);
    EXPECT_TRUE(peer_closes_within(fd, 5000)) << "the client that never reads is dropped";
    close(fd);
}

TEST_F(MonitorReadingTest, AThousandMalformedFramesLeaveTheMonitorServing) {
    struct malformed {
        const char* what;
        bytes sent;
        bool meter_closes;  // else the client gives up and closes
    };
    const malformed kinds[] = {
        {"length 0", {'3', 0x00, 0x00, 'c'}, true},
        {"length past the buffer", {'3', 0xFF, 0xFF, 0x40, 0x00}, true},
        {"cut short", {'3', 0x10, 0x00, 0x40, 0x01}, false},
        {"garbage only", {0x00, 0xFF, 'c', 0x7F}, false},
    };
    constexpr int kFrames = 1000;
    {
        // A quarter of them, with a wrong end byte, on one connection that stays open.
        raw_client keeps(kPort);
        bytes flood;
        for (int i = 0; i < kFrames / 4; ++i) {
            const bytes f = frame({0x68, static_cast<uint8_t>(i)});
            flood.insert(flood.end(), f.begin(), f.end() - 1);
            flood.push_back('x');
        }
        keeps.send(flood);
        EXPECT_EQ(keeps.exchange(kProbe, 1000), kProbeReply) << "only the good frame is answered";
    }
    // The rest, each on a connection of its own that the meter closes.
    for (int i = 0; i < kFrames * 3 / 4; ++i) {
        const malformed& m = kinds[i % 4];
        const int fd = connect_meter();
        ASSERT_GE(fd, 0) << m.what << " " << i;
        ASSERT_EQ(::send(fd, m.sent.data(), m.sent.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(m.sent.size()));
        if (!m.meter_closes) shutdown(fd, SHUT_WR);
        const bool closed = peer_closes_within(fd, 10000);
        close(fd);
        ASSERT_TRUE(closed) << m.what << " " << i;
    }
    raw_client after(kPort);
    EXPECT_EQ(after.exchange(kProbe, 1000), kProbeReply);
}

TEST_F(MonitorReadingTest, RequestsSentBackToBackAreAllAnsweredInOrder) {
    raw_client client(kPort);
    bytes burst;
    const bytes requests[] = {{0x68}, {0x40}, {0x06}, {0x06, 0x00}, {0x68}};
    for (const bytes& r : requests) {
        const bytes f = frame(r);
        burst.insert(burst.end(), f.begin(), f.end());
    }
    client.send(burst);
    // The refused request (wrong length) gets no reply at all; the others in order.
    bytes expected;
    for (const bytes& reply : {kProbeReply, frame({0x71}), frame({0x36, 0x00}), kProbeReply})
        expected.insert(expected.end(), reply.begin(), reply.end());
    bytes got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < end) {
        const bytes more = client.receive(200);
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got, expected);
}

}  // namespace
