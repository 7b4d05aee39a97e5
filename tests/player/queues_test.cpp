// The player's queues and the ring buffer: blocking, time-outs, close and wrap-around.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "player/fifo.h"
#include "player/rb.h"

namespace {

using namespace std::chrono_literals;

void* element(intptr_t n) {
    return reinterpret_cast<void*>(n);
}

TEST(Fifo, FullQueueWaitsForAPopAndCloseEndsTheWait) {
    fifo q;
    fifo_init(&q, 15, nullptr);
    fifo_set_name(&q, "display");
    for (int i = 0; i < 15; ++i) ASSERT_EQ(fifo_push(&q, element(i)), i + 1);
    auto blocked = std::async(std::launch::async, [&] { return fifo_push(&q, element(15)); });
    EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
    void* out = nullptr;
    EXPECT_EQ(fifo_pop(&q, &out), 14);
    EXPECT_EQ(out, element(0));  // index 0 travels as a null pointer and is still an element
    EXPECT_EQ(blocked.get(), 15);
    EXPECT_EQ(q.high_water, 15);

    auto second = std::async(std::launch::async, [&] { return fifo_push(&q, element(16)); });
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    fifo_close(&q);
    EXPECT_EQ(second.get(), -2);
    EXPECT_EQ(fifo_try_pop(&q, &out), -2);
}

TEST(Fifo, PopTimeoutTryPopAndAWaitingPopWokenByClose) {
    fifo q;
    fifo_init(&q, 4, nullptr);
    void* out = nullptr;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fifo_pop_timeout(&q, &out, 1000), -1);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1ms);
    EXPECT_LT(took, 500ms);
    EXPECT_EQ(fifo_try_pop(&q, &out), -1);
    fifo_push(&q, element(7));
    EXPECT_EQ(fifo_pop_timeout(&q, &out, 1000), 0);
    EXPECT_EQ(out, element(7));

    auto waiting = std::async(std::launch::async, [&] {
        void* e;
        return fifo_pop(&q, &e);
    });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    fifo_close(&q);
    EXPECT_EQ(waiting.get(), -2);
}

std::vector<intptr_t> freed;
void record_free(void* e, int) {
    freed.push_back(reinterpret_cast<intptr_t>(e));
}

TEST(Fifo, CloseFreesWhatIsLeftInQueueOrder) {
    fifo q;
    fifo_init(&q, 4, record_free);
    void* out;
    for (int i = 1; i <= 5; ++i) {  // wrap the indices first
        fifo_push(&q, element(i));
        if (i <= 2) fifo_pop(&q, &out);
    }
    freed.clear();
    fifo_close(&q);
    EXPECT_EQ(freed, (std::vector<intptr_t>{3, 4, 5}));
}

TEST(Ring, HoldsSizeMinusOneAndWrapsAcrossTheEnd) {
    rb ring;
    testing::internal::CaptureStdout();
    ASSERT_EQ(rb_init(&ring, 16), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("rb_init: head"), std::string::npos);
    uint8_t data[16];
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(rb_write_nowait(&ring, data, 16), 0);
    EXPECT_EQ(rb_write(&ring, data, 15), 15);
    EXPECT_EQ(rb_space(&ring), 0);
    auto writer = std::async(std::launch::async, [&] { return rb_write(&ring, data, 1); });
    EXPECT_EQ(writer.wait_for(50ms), std::future_status::timeout);
    uint8_t out[16];
    ASSERT_EQ(rb_read(&ring, out, 12), 12);  // tail at 12, head at 15
    EXPECT_EQ(writer.get(), 1);              // head at 0
    EXPECT_EQ(rb_read(&ring, out, 4), 4);    // empty, tail at 0
    // Head 4 bytes before the end: 10 bytes go 4 to the end and 6 to the start.
    rb_write(&ring, data, 12);
    rb_read(&ring, out, 12);
    ASSERT_EQ(ring.head - ring.start, 12);
    EXPECT_EQ(rb_write(&ring, data, 10), 10);
    EXPECT_EQ(ring.head - ring.start, 6);
    EXPECT_EQ(ring.start[15], 4);
    EXPECT_EQ(ring.start[0], 5);
    EXPECT_EQ(rb_used(&ring), 10);
    ASSERT_EQ(rb_read(&ring, out, 10), 10);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(data, data + 10));
}

TEST(Ring, ABlockedReaderEndsAtClose) {
    rb ring;
    rb_init(&ring, 64);
    auto reader = std::async(std::launch::async, [&] {
        uint8_t out[8];
        return rb_read(&ring, out, 8);
    });
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    rb_close(&ring);
    EXPECT_EQ(reader.get(), -1);
    EXPECT_EQ(rb_write(&ring, reinterpret_cast<const uint8_t*>("x"), 1), -1);
    rb_reset(&ring);
    EXPECT_EQ(rb_write(&ring, reinterpret_cast<const uint8_t*>("x"), 1), 1);
}

TEST(Ring, OneWriterOneReaderKeepEveryByteInOrder) {
    rb ring;
    rb_init(&ring, 1000);
    constexpr int kTotal = 200000;
    std::thread writer([&] {
        uint8_t chunk[377];
        for (int sent = 0; sent < kTotal; sent += 377) {
            int n = std::min(377, kTotal - sent);
            for (int i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((sent + i) * 7);
            rb_write(&ring, chunk, n);
        }
    });
    std::vector<uint8_t> got(kTotal);
    for (int at = 0; at < kTotal; at += 500) rb_read(&ring, got.data() + at, std::min(500, kTotal - at));
    writer.join();
    for (int i = 0; i < kTotal; ++i) ASSERT_EQ(got[i], static_cast<uint8_t>(i * 7)) << i;
}

// The pages of the ring's memory that are resident, in bytes.
size_t resident_bytes(const rb& ring) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((static_cast<size_t>(ring.size) + page - 1) / page);
    if (mincore(ring.start, static_cast<size_t>(ring.size), pages.data()) != 0) return 0;
    size_t resident = 0;
    for (unsigned char p : pages) resident += (p & 1) ? page : 0;
    return resident;
}

TEST(Ring, TakesMemoryForWhatItHoldsNotForAllItEverHeld) {
    rb ring;
    ASSERT_EQ(rb_init(&ring, 4 << 20), 0);
    // A live stream through it, its reader keeping up: 10 rounds of the ring in pieces of 256 packets,
    // every byte checked.
    std::vector<uint8_t> piece(48128), out(48128);
    for (long sent = 0, round = 0; sent < 10L * ring.size; sent += 48128, ++round) {
        for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(round + i);
        ASSERT_EQ(rb_write_nowait(&ring, piece.data(), 48128), 48128);
        ASSERT_EQ(rb_read(&ring, out.data(), 48128), 48128);
        ASSERT_EQ(out, piece);
    }
    EXPECT_LT(resident_bytes(ring), 1u << 20) << "of a ring of 4 MB holding nothing";
    // What it holds stays; a reset gives everything back.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(rb_write_nowait(&ring, piece.data(), 48128), 48128);
    EXPECT_GE(resident_bytes(ring), 40u * 48128);
    rb_reset(&ring);
    EXPECT_EQ(resident_bytes(ring), 0u);
}

TEST(Ring, GivesBackWhatItHeldWhateverTheSizesOfTheReads) {
    // The demultiplexer takes what has come: a few packets at a time while it keeps up, more after
    // a stall, pieces that seldom hold a whole page. Each size runs a live stream through 3 rounds of
    // the ring, every byte checked; at the end the ring holds nothing, and keeps at most the pages
    // that its last read ended in and its writer is in.
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (int read_size : {188, 1316, 4095, 4097, 20000, 48128}) {
        rb ring;
        ASSERT_EQ(rb_init(&ring, 1 << 20), 0);
        std::vector<uint8_t> piece(48128), out(48128);
        long sent = 0, taken = 0;
        for (int round = 0; sent < 3L * ring.size; ++round) {
            for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(round * 31 + i);
            ASSERT_EQ(rb_write_nowait(&ring, piece.data(), 48128), 48128);
            sent += 48128;
            for (int at = 0; at < 48128; at += read_size) {
                const int n = std::min(read_size, 48128 - at);
                ASSERT_EQ(rb_read(&ring, out.data() + at, n), n);
            }
            taken += 48128;
            ASSERT_EQ(out, piece) << "reads of " << read_size;
        }
        EXPECT_EQ(taken, sent);
        EXPECT_LE(resident_bytes(ring), 2 * page)
            << "reads of " << read_size << " from a ring holding nothing";
    }
}

TEST(Ring, AFullRingKeepsThePageItsWriterHasComeRoundTo) {
    // A ring of a few pages that its writer keeps full: the writer writes just below the tail, in
    // the page the reader's next read starts in; every byte must come through in order.
    const auto page = static_cast<int>(sysconf(_SC_PAGESIZE));
    rb ring;
    ASSERT_EQ(rb_init(&ring, 3 * page + 100), 0);
    constexpr int kTotal = 2000000;
    std::thread writer([&] {
        uint8_t chunk[377];
        for (int sent = 0; sent < kTotal; sent += 377) {
            const int n = std::min(377, kTotal - sent);
            for (int i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((sent + i) * 13 + 1);
            rb_write(&ring, chunk, n);
        }
    });
    std::vector<uint8_t> got(kTotal);
    for (int at = 0; at < kTotal; at += 1000) rb_read(&ring, got.data() + at, std::min(1000, kTotal - at));
    writer.join();
    for (int i = 0; i < kTotal; ++i) ASSERT_EQ(got[i], static_cast<uint8_t>(i * 13 + 1)) << i;
}

}  // namespace
