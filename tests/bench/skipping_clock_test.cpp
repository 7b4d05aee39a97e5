// The test clock of a whole program: it skips ahead to the end of the first wait on it while the
// program only waits, never while one of its threads computes or a command it started runs; the
// waits on a condition end at their end of that clock, or when what they wait for holds; the
// requests of the control channel, the asker's time, never hold it back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "bench/control_client.h"
#include "bench/seam/bench.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A thread that computes for a real while, as a measuring pass does.
void compute_for(milliseconds real) {
    const auto end = steady_clock::now() + real;
    volatile uint64_t sum = 0;
    while (steady_clock::now() < end) sum = sum + 1;
}

// "spin MS": the control thread computes for MS of real time before it answers.
BENCH_CONTROL(spin) {
    compute_for(milliseconds(args.empty() ? 0 : std::stoi(args[0])));
    *reply = "spun";
    return 0;
}

class SkippingClockTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        bench_clock_set_skipping(true);
    }
    void TearDown() override {
        bench_clock_set_skipping(false);
        bench_control_stop();
        BenchRootTest::TearDown();
    }
    static void sleep_ms(long ms) {
        timespec t{ms / 1000, (ms % 1000) * 1000000L};
        plat_nanosleep(&t, nullptr);
    }
    // The real time a sleep of ms on the platform's clock takes, and that clock's time it took.
    struct timed {
        double real_ms, clock_ms;
    };
    static timed timed_sleep(long ms) {
        const auto start = steady_clock::now();
        const uint64_t clock = plat_monotonic_us();
        sleep_ms(ms);
        return {std::chrono::duration<double, std::milli>(steady_clock::now() - start).count(),
                (plat_monotonic_us() - clock) / 1000.0};
    }
};

// A program that only waits: a 10-s sleep ends at once in real time, and the clock has moved the
// 10 s on, also its wall clock.
TEST_F(SkippingClockTest, AWaitingProgramSkipsToTheEndOfItsSleep) {
    timeval wall_before{};
    plat_wall_time(&wall_before);
    const timed t = timed_sleep(10000);
    timeval wall_after{};
    plat_wall_time(&wall_after);
    EXPECT_LT(t.real_ms, 5000);
    EXPECT_GE(t.clock_ms, 10000);
    EXPECT_LT(t.clock_ms, 10000 + t.real_ms + 100);
    EXPECT_GE(wall_after.tv_sec - wall_before.tv_sec, 9);
}

// Of two sleeps, the shorter one ends first, at its own end: the clock skips to the first end.
TEST_F(SkippingClockTest, TwoSleepersWakeInTheOrderOfTheirEnds) {
    uint64_t short_end = 0, long_end = 0;
    const uint64_t start = plat_monotonic_us();
    std::thread longer([&] {
        sleep_ms(8000);
        long_end = plat_monotonic_us();
    });
    sleep_ms(3000);
    short_end = plat_monotonic_us();
    longer.join();
    EXPECT_GE(short_end - start, 3000000u);
    EXPECT_LT(short_end - start, 8000000u);
    EXPECT_GE(long_end - start, 8000000u);
}

// While a thread computes, the clock runs as the real one: a sleeper wakes after the computation,
// not at the end of its sleep skipped to.
TEST_F(SkippingClockTest, NoSkipWhileAThreadComputes) {
    const auto start = steady_clock::now();
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        sleep_ms(5000);
        woke = true;
    });
    compute_for(milliseconds(600));
    EXPECT_FALSE(woke) << "the clock skipped while a thread computed";
    sleeper.join();
    EXPECT_GE(steady_clock::now() - start, milliseconds(600));
}

// While a command the program started runs, its time is real: no skip until it ends.
TEST_F(SkippingClockTest, NoSkipWhileACommandRuns) {
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        sleep_ms(20000);
        woke = true;
    });
    const auto start = steady_clock::now();
    EXPECT_EQ(plat_run({"sleep", "0.6"}), 0);
    EXPECT_GE(steady_clock::now() - start, milliseconds(550));
    EXPECT_FALSE(woke) << "the clock skipped while a command ran";
    sleeper.join();
}

// A wait on a condition ends at its end of the clock when nothing comes, at once when what it
// waits for comes; its thread's wait is no reason not to skip.
TEST_F(SkippingClockTest, AConditionWaitEndsAtItsEndOrWhenItsConditionHolds) {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    const uint64_t start = plat_monotonic_us();
    {
        std::unique_lock lock(m);
        EXPECT_FALSE(plat_cond_wait_ms(cv, lock, 7000, [&] { return ready; }));
    }
    EXPECT_GE(plat_monotonic_us() - start, 7000000u);
    std::thread setter([&] {
        compute_for(milliseconds(100));
        std::lock_guard guard(m);
        ready = true;
        cv.notify_all();
    });
    const uint64_t before = plat_monotonic_us();
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(plat_cond_wait_ms(cv, lock, 60000, [&] { return ready; }));
    }
    setter.join();
    EXPECT_LT(plat_monotonic_us() - before, 60000000u);
    // The C threads' condition: its wait ends at its end of the clock.
    pthread_mutex_t pm = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t pc = PTHREAD_COND_INITIALIZER;
    const uint64_t c_start = plat_monotonic_us();
    const auto real_start = steady_clock::now();
    pthread_mutex_lock(&pm);
    while (plat_monotonic_us() - c_start < 4000000u) plat_cond_timedwait_ms(&pc, &pm, 4000);
    pthread_mutex_unlock(&pm);
    EXPECT_LT(steady_clock::now() - real_start, milliseconds(3000));
}

// The control channel serves the asker: its work never holds the clock, which the "clock" request
// reads (and moves on with "clock skip MS").
TEST_F(SkippingClockTest, TheControlChannelsWorkNeverHoldsTheClock) {
    ASSERT_EQ(bench_control_serve(), 0);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        sleep_ms(20000);
        woke = true;
    });
    std::string reply;
    EXPECT_EQ(bench_control_request(root_, "spin 1500", &reply), 0) << reply;
    EXPECT_TRUE(woke) << "the control thread's work held the clock back";
    sleeper.join();
    ASSERT_EQ(bench_control_request(root_, "clock", &reply), 0) << reply;
    const long long skipped = std::stoll(reply.substr(std::string("ok skipped ").size()));
    EXPECT_GE(skipped, 18000000);
    ASSERT_EQ(bench_control_request(root_, "clock skip 5000", &reply), 0) << reply;
    EXPECT_GE(std::stoll(reply.substr(std::string("ok skipped ").size())), skipped + 5000000);
}

}  // namespace
