// The receiving side of the remote-control protocol over a socket pair: frames arriving in any
// pieces or back to back, every byte kept for the next frame, and the rule that a whole frame must
// arrive within the time-out.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "remote/monitor_link.h"

namespace {

using bytes = std::vector<uint8_t>;
constexpr long kGenerousUs = 10000000;

// Sized at once: GCC 12 at -O3 takes an insert into the three-byte head for a write past its end.
bytes frame_of(const bytes& payload, uint8_t end = MONITOR_FRAME_END) {
    bytes out(payload.size() + 4);
    out[0] = MONITOR_FRAME_START;
    out[1] = static_cast<uint8_t>(payload.size() & 0xFF);
    out[2] = static_cast<uint8_t>(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), out.begin() + 3);
    out.back() = end;
    return out;
}

bytes joined(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class FrameReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    void TearDown() override {
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    void write_all(const bytes& data) {
        ASSERT_EQ(send(fds_[1], data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
    }
    // What receive_frame gives, with the payload when it gave one.
    std::pair<int, bytes> next(frame_reader& reader, long timeout_us = kGenerousUs) {
        uint8_t buffer[MONITOR_REQUEST_SIZE];
        int length = receive_frame(reader, buffer, sizeof buffer, timeout_us);
        return {length, length > 0 ? bytes(buffer, buffer + length) : bytes{}};
    }

    int fds_[2] = {-1, -1};
};

TEST_F(FrameReaderTest, FramesSentBackToBackAreEachReadWholeAndInOrder) {
    bytes big(MONITOR_REQUEST_SIZE, 0x42);
    big[0] = 0x40;
    // Garbage before a frame, an ignored frame, the largest frame, and frames in one write.
    write_all(joined({{'x', 'y'},
                      frame_of({0x23}),
                      frame_of({0x68, 0x01}, 'x'),
                      frame_of(big),
                      frame_of({0x01, 0x02, 0x03}),
                      frame_of({0x05})}));
    frame_reader reader(fds_[0]);
    EXPECT_EQ(next(reader), std::make_pair(1, bytes{0x23}));
    EXPECT_EQ(next(reader).first, 0) << "wrong end byte: ignored";
    EXPECT_EQ(next(reader), std::make_pair(MONITOR_REQUEST_SIZE, big));
    EXPECT_EQ(next(reader), std::make_pair(3, bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(next(reader), std::make_pair(1, bytes{0x05}));
}

TEST_F(FrameReaderTest, AFrameInPiecesIsReadWhateverTheCuts) {
    const bytes whole = frame_of({0x09, 0x46, 0x04, 0x77});
    for (size_t cut1 = 1; cut1 < whole.size(); ++cut1) {
        for (size_t cut2 = cut1; cut2 < whole.size(); ++cut2) {
            frame_reader reader(fds_[0]);
            std::thread writer([&] {
                write_all(bytes(whole.begin(), whole.begin() + static_cast<long>(cut1)));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                write_all(
                    bytes(whole.begin() + static_cast<long>(cut1), whole.begin() + static_cast<long>(cut2)));
                write_all(bytes(whole.begin() + static_cast<long>(cut2), whole.end()));
            });
            EXPECT_EQ(next(reader), std::make_pair(4, bytes{0x09, 0x46, 0x04, 0x77})) << cut1 << " " << cut2;
            writer.join();
        }
    }
}

TEST_F(FrameReaderTest, ZeroOversizeOrCutShortFramesCloseTheConnection) {
    struct refusal {
        const char* what;
        bytes sent;
    };
    const refusal cases[] = {
        {"length 0", {'3', 0x00, 0x00, 'c'}},
        {"length past the buffer", {'3', 0x05, 0x10, 0x00}},
        {"end of connection inside the payload", {'3', 0x04, 0x00, 0x01}},
        {"end of connection before the end byte", {'3', 0x01, 0x00, 0x23}},
        {"end of connection inside garbage", {'x', 'y', 'z'}},
    };
    for (const refusal& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_EQ(send(pair[1], c.sent.data(), c.sent.size(), 0), static_cast<ssize_t>(c.sent.size()));
        shutdown(pair[1], SHUT_WR);
        frame_reader reader(pair[0]);
        uint8_t buffer[MONITOR_REQUEST_SIZE];
        EXPECT_EQ(receive_frame(reader, buffer, sizeof buffer, kGenerousUs), -1) << c.what;
        close(pair[0]);
        close(pair[1]);
    }
}

TEST_F(FrameReaderTest, AFrameDribbledSlowerThanTheLimitAllowsIsRefused) {
    // Every byte comes well within the limit, the whole frame does not.
    const bytes whole = frame_of({0x23, 0x00, 0x00, 0x00});
    frame_reader reader(fds_[0]);
    std::thread writer([&] {
        for (uint8_t b : whole) {
            if (send(fds_[1], &b, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    EXPECT_EQ(next(reader, 300000).first, -1);
    writer.join();
}

TEST_F(FrameReaderTest, TheSilenceBeforeAFrameDoesNotCountAgainstIt) {
    // With a limit of 2 s: 1.5 s of silence, then a frame in pieces half a second apart, whole
    // 2.5 s after the call and 1 s after its first byte.
    const bytes whole = frame_of({0x68, 0x01});
    frame_reader reader(fds_[0]);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        write_all(bytes(whole.begin(), whole.begin() + 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        write_all(bytes(whole.begin() + 2, whole.end() - 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        write_all(bytes(whole.end() - 1, whole.end()));
    });
    EXPECT_EQ(next(reader, 2000000), std::make_pair(2, bytes{0x68, 0x01}));
    writer.join();
}

TEST_F(FrameReaderTest, ASilenceAsLongAsTheLimitClosesTheConnection) {
    frame_reader reader(fds_[0]);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(next(reader, 300000).first, -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(FrameReaderTest, AReplyThePeerDoesNotTakeFailsAtTheLimit) {
    // The peer never reads: once the socket pair's buffers are full, a reply cannot go out whole.
    bytes payload(MONITOR_REPLY_SIZE, 0x5A);
    int result = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10000 && result >= 0; ++i)
        result = send_data(fds_[1], payload.data(), static_cast<int>(payload.size()), 200000);
    EXPECT_EQ(result, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(FrameReaderTest, GarbageDribbledWithoutEndIsRefusedAtTheLimit) {
    frame_reader reader(fds_[0]);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const uint8_t b = 'x';
        while (!stop && send(fds_[1], &b, 1, MSG_NOSIGNAL) == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    EXPECT_EQ(next(reader, 300000).first, -1);
    stop = true;
    writer.join();
}

TEST_F(FrameReaderTest, SendDataWritesTheWholeFrameOfAnySize) {
    for (int size : {1, 2, 100, MONITOR_REPLY_SIZE, MONITOR_REQUEST_SIZE}) {
        bytes payload(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i) payload[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
        frame_reader reader(fds_[0]);
        ASSERT_EQ(send_data(fds_[1], payload.data(), size), size + MONITOR_FRAME_OVERHEAD);
        EXPECT_EQ(next(reader), std::make_pair(size, payload)) << size;
    }
}

}  // namespace
