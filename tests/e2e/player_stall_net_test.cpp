// The Mpeg screen of a running QV7 playing a service through stalls: the whole meter is stopped
// for a while (as a busy processor stops it) and goes on, and the stream it missed comes in a burst
// behind the stall. The meter must catch up with the stream again: its resident size after the
// later stalls stays where it was after the first ones. A meter that played the missed stretch on at
// the card's rate kept each stall's sound and pictures in its queues for good and grew with every
// stall.
//
// Not in the sanitizer flavours: their allocators keep freed memory aside, so that the resident
// size is theirs, and their meter need not play in real time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/remote_meter.h"
#include "tests/e2e/stored_start.h"

namespace {

constexpr int kItemMpeg = 2;
constexpr int kStalls = 7;
constexpr auto kStall = std::chrono::seconds(2);
// How long the meter plays between two stalls.
constexpr auto kPlaying = std::chrono::seconds(6);
// The most the resident size may grow from the end of the second stall's play to the end of the
// last one's (each stall left about 500 kB more behind before the meter caught up).
constexpr long kGrowthBoundKb = 1024;

struct played_service {
    const char* label;
    uint32_t frequency_hz;
    const char* service;
};
const played_service kServices[] = {
    {"MPEG2_SD", 474000000, "Canal Uno"},
    {"H264_720p", 522000000, "Uno HD"},
};

long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

class PlayerStallE2ETest : public RemoteMeterTest, public testing::WithParamInterface<played_service> {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a sanitizer's allocator keeps freed memory: the resident size is its own";
#endif
        RemoteMeterTest::SetUp();
        ASSERT_TRUE(store_ccir_start(real("/dev/mtdblock3"), kItemMpeg, GetParam().frequency_hz));
        start_on_file(std::string(QV7_SOURCE_DIR) + "/bench/scenes/default.json");
    }

    // Plays the service: its row chosen on the Mpeg screen, OK, and the screen playing.
    void play(const std::string& name) {
        shown_screen s = showing([&](const shown_screen& s) {
            for (const shown_service& service : s.services)
                if (service.name == name) return s.name == "Mpeg";
            return false;
        });
        int row = -1;
        for (size_t i = 0; i < s.services.size(); ++i)
            if (s.services[i].name == name) row = static_cast<int>(i);
        ASSERT_GE(row, 0) << name << " is not listed";
        for (int i = std::max(0, s.value("selected")); i < row; ++i) keys("DOWN");
        keys("OK");
        s = showing(
            [&](const shown_screen& s) { return s.value("selected") == row && s.value("playing") == 1; });
        ASSERT_EQ(s.value("playing"), 1) << name << " does not play";
    }

    // Stops the whole meter for the stall and lets it go on; it answers and plays again.
    void stall() {
        ASSERT_TRUE(signal_qv7(SIGSTOP));
        std::this_thread::sleep_for(kStall);
        ASSERT_TRUE(signal_qv7(SIGCONT));
        ASSERT_EQ(showing([](const shown_screen& s) { return s.value("playing") == 1; }).value("playing"), 1)
            << "the meter does not play after the stall";
    }
};

TEST_P(PlayerStallE2ETest, ResidentSizeSettlesThroughStalls) {
    play(GetParam().service);
    std::this_thread::sleep_for(kPlaying);
    long settled_kb = 0;
    for (int k = 1; k <= kStalls; ++k) {
        stall();
        if (HasFatalFailure()) return;
        std::this_thread::sleep_for(kPlaying);
        const long kb = resident_kb(pid_);
        ASSERT_GT(kb, 0) << "the meter ended after stall " << k;
        if (k == 2) settled_kb = kb;
        if (k > 2) {
            EXPECT_LE(kb - settled_kb, kGrowthBoundKb)
                << "after stall " << k << ": " << kb << " kB resident, " << settled_kb << " after the second";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Services, PlayerStallE2ETest, testing::ValuesIn(kServices),
                         [](const testing::TestParamInfo<played_service>& info) { return info.param.label; });

}  // namespace
