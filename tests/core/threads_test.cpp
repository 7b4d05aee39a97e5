// The key mailbox, the redraw limiter and the worker threads' stop.
#include "core/threads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bench/seam/bench.h"
#include "core/key_codes.h"
#include "core/key_mailbox.h"
#include "core/refresh.h"
#include "gui/gui.h"
#include "tests/support/bench_root.h"

namespace {

TEST(KeyMailbox, AFullMailboxDropsEveryKeyButThePowerRelease) {
    struct {
        int waiting;
        int delivered;
        int result;
        int after;
    } cases[] = {
        {-1, GUI_KEY_OK, 1, GUI_KEY_OK},
        {GUI_KEY_UP, GUI_KEY_OK, 0, GUI_KEY_UP},
        {GUI_KEY_POWER, GUI_KEY_POWER, 0, GUI_KEY_POWER},
        {GUI_KEY_UP, GUI_KEY_POWER_RELEASED, 1, GUI_KEY_POWER_RELEASED},
    };
    for (const auto& c : cases) {
        key_mailbox = c.waiting;
        EXPECT_EQ(key_mailbox_deliver(c.delivered), c.result) << c.waiting << " <- " << c.delivered;
        EXPECT_EQ(key_mailbox, c.after);
    }
    key_mailbox = -1;
}

class RefreshTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        bench_clock_set_virtual(true);
        gui_request_refresh_reset();
        gui_context = gui_context_t{};
        window = gui_object_create("window", GUI_TYPE_SCREEN, nullptr);
        other = gui_object_create("other", GUI_TYPE_SCREEN, nullptr);
        gui_context.focus = window;
        refresh_set_hooks({gui_object_mark_dirty, [] { return gui_context.focus.load(); }});
    }
    void TearDown() override {
        refresh_set_hooks({});
        refresh_slow_screen = nullptr;
        gui_context = gui_context_t{};
        gui_object_destroy(window);
        gui_object_destroy(other);
        bench_clock_set_virtual(false);
        BenchRootTest::TearDown();
    }
    void advance_to(uint64_t ms) {
        bench_clock_advance_us((ms - elapsed_) * 1000);
        elapsed_ = ms;
    }
    // Asks for a redraw at a time (ms after the start) and says whether it was honoured.
    int request_at(uint64_t ms, unsigned period, gui_object* target = nullptr) {
        advance_to(ms);
        gui_object* w = target ? target : window;
        w->dirty = 0;
        int honoured = gui_request_refresh(w, period);
        EXPECT_EQ(w->dirty, honoured);
        return honoured;
    }
    gui_object* window = nullptr;
    gui_object* other = nullptr;
    uint64_t elapsed_ = 0;
};

TEST_F(RefreshTest, DefaultPeriodDropsRequestsCloserThan150Ms) {
    EXPECT_EQ(request_at(0, 0), 1);
    EXPECT_EQ(request_at(100, 0), 0);
    EXPECT_EQ(request_at(160, 0), 1);
    EXPECT_EQ(request_at(309, 0), 0);
    EXPECT_EQ(request_at(310, 0), 1);  // at least the period: honoured
}

TEST_F(RefreshTest, OneCallersRequestHoldsBackAnothersAndChannelInfoLimitsTo400) {
    EXPECT_EQ(request_at(0, 1500), 1);
    EXPECT_EQ(request_at(200, 0, other), 1);  // the last honoured time is shared: 200 >= 150
    EXPECT_EQ(request_at(1600, 1500), 0);     // held back by the other caller's request at 200
    EXPECT_EQ(request_at(1700, 1500), 1);
    EXPECT_EQ(request_at(1800, 0, other), 0);

    refresh_slow_screen = window;          // the Channel Info screen has the focus
    EXPECT_EQ(request_at(2100, 1500), 1);  // 1500 is limited to 400
    EXPECT_EQ(request_at(2450, 0), 0);     // and 150 is raised to 400
    EXPECT_EQ(request_at(2500, 0), 1);
}

TEST_F(RefreshTest, TheWaitForAnHonouredRequestCountsFromTheLastHonouredOne) {
    EXPECT_EQ(request_at(0, 1500), 1);
    advance_to(100);
    EXPECT_EQ(gui_refresh_wait_ms(0), 50u);
    EXPECT_EQ(gui_refresh_wait_ms(1500), 1400u);
    refresh_slow_screen = window;  // on Channel Info every period is 400 ms
    EXPECT_EQ(gui_refresh_wait_ms(0), 300u);
    refresh_slow_screen = nullptr;
    EXPECT_EQ(request_at(140, 0), 0);  // a dropped request leaves the wait as it was
    EXPECT_EQ(gui_refresh_wait_ms(0), 10u);
    advance_to(150);
    EXPECT_EQ(gui_refresh_wait_ms(0), 0u);
    EXPECT_EQ(request_at(150, 0), 1);
}

const worker_stop_texts kSoundStopTexts = {"qv7_sound_stop: cancelling thread ...", "pthread_join",
                                           "\nWarning: sound thread not responding. Force kill!!", true};
const worker_stop_texts kSpectrumStopTexts = {"qv7_spectrum_stop: cancelling thread ...", "pthread_join",
                                              "\nWarning: spectrum thread not responding. Force kill!!",
                                              true};

worker_thread g_polite{"test_polite"};
worker_thread g_stubborn{"test_stubborn"};

void* polite_body(void*) {
    worker_name_self(g_polite.name);
    while (!worker_idle(g_polite, 10000)) {
    }
    return nullptr;
}

// Ignores its flag, blocked in a system call (a cancellation point).
void* stubborn_body(void*) {
    worker_name_self(g_stubborn.name);
    for (;;) pause();
    return nullptr;
}

// Busy in a long step that asks between its parts whether its own stop is requested.
worker_thread g_stepper_a{"test_step_a"};
worker_thread g_stepper_b{"test_step_b"};
std::atomic<int> g_steppers_ended{0};

void* stepper_body(void*) {
    while (!worker_stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++g_steppers_ended;
    return nullptr;
}

// The timed lock: held, another thread's bounded wait gives up (and takes it once it is free); the
// holder's writes are seen by the next holder.
TEST(TimedLock, ABoundedWaitGivesUpWhileHeldAndTakesItOnceFree) {
    timed_lock lock;
    int shared = 0;
    lock.lock();
    shared = 1;
    bool timed_out = false;
    std::thread other([&] { timed_out = !lock.try_lock_for(std::chrono::milliseconds(50)); });
    other.join();
    EXPECT_TRUE(timed_out);
    EXPECT_FALSE(lock.try_lock());
    int seen = 0;
    std::thread waiter([&] {
        if (lock.try_lock_for(std::chrono::milliseconds(kEventWaitMs))) {
            seen = shared;
            lock.unlock();
        }
    });
    lock.unlock();
    waiter.join();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(WorkerThreads, NamedThreadStopsOnItsFlagAtOnce) {
    ASSERT_EQ(worker_create(g_polite, polite_body), 0);
    // The thread is found by its name among the tasks of this process, once it has named itself.
    std::string out;
    EXPECT_TRUE(wait_until([&] {
        run_capture("cat /proc/" + std::to_string(getpid()) + "/task/*/comm", &out);
        return out.find("test_polite\n") != std::string::npos;
    })) << out;

    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    worker_stop(g_polite, kSoundStopTexts);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "qv7_sound_stop: cancelling thread ...OK\n");
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_FALSE(g_polite.running);
}

TEST(WorkerThreads, ThreadThatIgnoresItsFlagIsCancelledAfterTheJoinLimit) {
    ASSERT_EQ(worker_create(g_stubborn, stubborn_body), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    worker_stop(g_stubborn, kSpectrumStopTexts);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        out,
        "qv7_spectrum_stop: cancelling thread ...\nWarning: spectrum thread not responding. Force kill!!\n");
    EXPECT_NE(err.find("pthread_join"), std::string::npos);
    EXPECT_GE(took, std::chrono::milliseconds(worker_join_limit_ms));
    EXPECT_LT(took, std::chrono::milliseconds(2 * worker_join_limit_ms + 500));
    EXPECT_FALSE(g_stubborn.running);
}

// A worker's step sees its own stop request only: another worker's stop leaves it busy, and a
// thread that worker_create did not make never sees one.
TEST(WorkerThreads, AStepSeesTheStopOfItsOwnWorkerOnly) {
    ASSERT_EQ(worker_create(g_stepper_a, stepper_body), 0);
    ASSERT_EQ(worker_create(g_stepper_b, stepper_body), 0);
    testing::internal::CaptureStdout();
    worker_stop(g_stepper_a, kSoundStopTexts);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "qv7_sound_stop: cancelling thread ...OK\n");
    EXPECT_EQ(g_steppers_ended, 1);
    EXPECT_FALSE(worker_stop_requested());
    testing::internal::CaptureStdout();
    worker_stop(g_stepper_b, kSoundStopTexts);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "qv7_sound_stop: cancelling thread ...OK\n");
    EXPECT_EQ(g_steppers_ended, 2);
}

}  // namespace
