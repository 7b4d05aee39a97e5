// The key pad: key codes from keyboard events (the display library's dummy video driver) and the
// power button on the I/O expander, the repeat acceleration and the key mailbox.
#include "core/keypad.h"

#include <SDL/SDL.h>
#include <gmock/gmock.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench/seam/bench.h"
#include "core/factory.h"
#include "tests/support/board_test.h"

namespace {

class KeypadTest : public BoardTest {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        BoardTest::SetUp();
        keypad_reset();
        factory_mode = 0;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    void TearDown() override {
        factory_mode = 0;
        BoardTest::TearDown();
    }
    static void push(int scancode, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.type = e.type;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = static_cast<Uint8>(scancode);
        e.key.keysym.sym = SDLK_a;  // what the library makes of it does not matter
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    static int key_after(int scancode, bool down, int* period = nullptr) {
        push(scancode, down);
        int p = 0;
        int key = read_key(&p);
        if (period) *period = p;
        return key;
    }
};

TEST_F(KeypadTest, HeldRightSpeedsUpByTheRepeatCount) {
    // Event n is read with the period of the n-1 events before it.
    struct row {
        int first, last, period, code;
    } rows[] = {
        {1, 5, 200, GUI_KEY_RIGHT},       {6, 10, 100, GUI_KEY_RIGHT_10},   {11, 15, 75, GUI_KEY_RIGHT_100},
        {16, 25, 50, GUI_KEY_RIGHT_1000}, {26, 30, 25, GUI_KEY_RIGHT_1000},
    };
    int event = 1;
    for (const auto& r : rows) {
        for (; event <= r.last; ++event) {
            int period = 0;
            EXPECT_EQ(key_after(106, true, &period), r.code) << "event " << event;
            EXPECT_EQ(period, r.period) << "event " << event;
        }
    }
    // Letting go starts again at the slow step; the left key (+8 form) mirrors the right.
    EXPECT_EQ(key_after(106, false), GUI_KEY_NONE);
    EXPECT_EQ(key_after(113, true), GUI_KEY_LEFT);
    for (int i = 0; i < 5; ++i) key_after(113, true);
    EXPECT_EQ(key_after(113, true), GUI_KEY_LEFT_10);
}

TEST_F(KeypadTest, ScanCodesGiveTheirKeys) {
    struct row {
        int scancode, code;
    } rows[] = {{28, GUI_KEY_OK},    {36, GUI_KEY_OK},    {103, GUI_KEY_UP},   {108, GUI_KEY_DOWN},
                {14, GUI_KEY_BACK},  {22, GUI_KEY_BACK},  {102, GUI_KEY_HOME}, {110, GUI_KEY_HOME},
                {107, GUI_KEY_END},  {115, GUI_KEY_END},  {1, GUI_KEY_POWER},  {9, GUI_KEY_POWER},
                {111, GUI_KEY_NONE}, {116, GUI_KEY_NONE}, {50, GUI_KEY_NONE}};
    for (const auto& r : rows) {
        EXPECT_EQ(key_after(r.scancode, true), r.code) << r.scancode;
        key_after(r.scancode, false);
    }
}

TEST_F(KeypadTest, EndInFactoryModeIsEndWhenShortAndScreenshotWhenHeld) {
    factory_mode = 1;
    EXPECT_EQ(key_after(107, true), GUI_KEY_NONE);
    EXPECT_EQ(key_after(107, false), GUI_KEY_END);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(key_after(115, true), GUI_KEY_NONE);
    EXPECT_EQ(key_after(115, false), GUI_KEY_SCREENSHOT);
    factory_mode = 0;
    EXPECT_EQ(key_after(107, true), GUI_KEY_END);
    EXPECT_EQ(key_after(107, false), GUI_KEY_NONE);
}

TEST_F(KeypadTest, KeyboardPowerKeyIsReleasedToo) {
    EXPECT_EQ(key_after(1, true), GUI_KEY_POWER);
    EXPECT_EQ(key_after(1, false), GUI_KEY_POWER_RELEASED);
}

TEST_F(KeypadTest, EventsOfOtherKindsAreSkipped) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    SDL_PushEvent(&e);
    push(28, true);
    int period = 0;
    EXPECT_EQ(read_key(&period), GUI_KEY_OK);
    EXPECT_EQ(read_key(&period), GUI_KEY_NONE);
}

// The thread against a stand-in for the supervisor loop: it takes every key from the mailbox.
class KeypadThreadTest : public KeypadTest {
  protected:
    // Lets the key pad thread run for ms of test clock, however slowly the machine runs it.
    static void run_test_clock(uint64_t ms) {
        const uint64_t end = plat_monotonic_us() + ms * 1000;
        while (plat_monotonic_us() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        qv7_keypad_stop();
        KeypadTest::TearDown();
    }
    void start() { ASSERT_EQ(keypad_thread_start(&mutex, &cond, &mailbox), 0); }
    // Takes the keys that arrive until `enough` says so (or, as a safety net, 10 s of real time).
    template <typename Enough>
    std::vector<int> take_keys_until(Enough enough) {
        std::vector<int> keys;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pthread_mutex_lock(&mutex);
        while (!enough(keys) && std::chrono::steady_clock::now() < end) {
            if (mailbox != -1) {
                keys.push_back(mailbox);
                mailbox = -1;
                continue;
            }
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 5000000;
            if (until.tv_nsec >= 1000000000) {
                until.tv_sec++;
                until.tv_nsec -= 1000000000;
            }
            pthread_cond_timedwait(&cond, &mutex, &until);
        }
        pthread_mutex_unlock(&mutex);
        return keys;
    }
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    std::atomic<int> mailbox{-1};
};

TEST_F(KeypadThreadTest, HeldButtonGivesAPressEveryPassThenOneRelease) {
    start();
    expander->set_power_button(true);
    auto held = take_keys_until([](const std::vector<int>& keys) { return keys.size() >= 3; });
    expander->set_power_button(false);
    auto after = take_keys_until(
        [](const std::vector<int>& keys) { return !keys.empty() && keys.back() == GUI_KEY_POWER_RELEASED; });
    // A press may still be on its way when the button is let go: 6, 6, ..., 6 and one 18.
    held.insert(held.end(), after.begin(), after.end());
    ASSERT_GE(held.size(), 3u);
    EXPECT_EQ(held.back(), GUI_KEY_POWER_RELEASED);
    held.pop_back();
    for (int k : held) EXPECT_EQ(k, GUI_KEY_POWER);
    EXPECT_FALSE(after.empty());
}

TEST_F(KeypadThreadTest, FullMailboxDropsThePressButNotTheRelease) {
    mailbox = GUI_KEY_OK;  // a key the GUI has not taken yet
    start();
    expander->set_power_button(true);
    run_test_clock(2000);
    EXPECT_EQ(mailbox, GUI_KEY_OK);
    expander->set_power_button(false);
    run_test_clock(2000);
    EXPECT_EQ(mailbox, GUI_KEY_POWER_RELEASED);
}

// Keys pressed while the GUI thread is busy (a band change that switches the LNB supply and the
// DiSEqC port) wait for the mailbox and reach the GUI in their order; one that waits longer than
// two seconds is dropped. The test moves the clock itself, so that the key pad's passes follow it.
TEST_F(KeypadThreadTest, KeysPressedWhileTheGuiIsBusyArriveInTheirOrder) {
    bench_clock_set_virtual(true, true);
    auto advance = [](int ms) {
        for (int t = 0; t < ms; t += 20) {
            bench_clock_advance_us(20 * 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    auto mailbox_holds = [this](int key) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (mailbox != key && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return mailbox == key;
    };
    for (int scancode : {28, 108, 108, 14}) {  // OK, DOWN, DOWN, BACK
        push(scancode, true);
        push(scancode, false);
    }
    start();
    ASSERT_TRUE(mailbox_holds(GUI_KEY_OK));
    advance(1500);  // the GUI takes nothing meanwhile
    EXPECT_EQ(mailbox, GUI_KEY_OK);
    auto keys = take_keys_until([](const std::vector<int>& keys) { return keys.size() >= 4; });
    EXPECT_EQ(keys, (std::vector<int>{GUI_KEY_OK, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_BACK}));

    mailbox = GUI_KEY_HOME;
    push(108, true);
    push(108, false);
    push(103, true);  // UP, read once the DOWN before it was dropped
    push(103, false);
    advance(3000);
    EXPECT_EQ(mailbox, GUI_KEY_HOME);
    mailbox = -1;
    keys = take_keys_until([](const std::vector<int>& keys) { return !keys.empty(); });
    EXPECT_EQ(keys, (std::vector<int>{GUI_KEY_UP})) << "the DOWN that waited too long is dropped";
}

TEST_F(KeypadThreadTest, ButtonIsReadAboutEveryHalfSecondWhileReleased) {
    auto button_reads = [this] {
        int reads = 0;
        for (const auto& line : bench_log_lines("i2c.log"))
            if (line.rfind("0 0x3E R", 0) == 0) ++reads;
        return reads;
    };
    start();
    run_test_clock(1000);
    uint64_t t0 = plat_monotonic_us();
    int n0 = button_reads();
    run_test_clock(60000);
    uint64_t t1 = plat_monotonic_us();
    int n1 = button_reads();
    // Passes of 200 ms, a read once more than 500 ms have gone by: one read every 600 ms.
    double seconds = static_cast<double>(t1 - t0) / 1e6;
    ASSERT_GE(seconds, 60.0);
    EXPECT_NEAR((n1 - n0) / seconds, 1.0 / 0.6, 0.15);
    EXPECT_TRUE(mailbox == -1);
}

}  // namespace
