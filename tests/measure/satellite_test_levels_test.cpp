// The Satellite Test's levels against the scene, whatever the order of its channel list: three
// transponders on both polarisations and a slot with nothing on it, listed in several orders, run
// through the screen's alternating spectrum and demodulator passes. Every transponder reads its
// level on every pass (the spectrum passes' and the demodulator passes' alike) and locks, and once
// locked reads the scene's C/N on every pass; the empty slot reads no signal, no C/N to speak of,
// and is never locked. With the LNB unpowered every row reads the tuner's own noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/plan_record.h"
#include "frontend/lnb.h"
#include "measure/demod_cycle.h"
#include "measure/scan.h"
#include "measure/screen_link.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

constexpr const char* kScene = R"({"satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 68.0, "cn_db": 14.5, "mer_db": 14.0},
    {"standard": "DVB-S", "frequency_mhz": 10744, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "QPSK", "code_rate": "5/6", "level_dbuv": 55.0, "cn_db": 13.0, "mer_db": 12.6},
    {"standard": "DVB-S", "frequency_mhz": 11156, "polarisation": "V", "symbol_rate_ksps": 22000,
     "constellation": "QPSK", "code_rate": "5/6", "level_dbuv": 60.0, "cn_db": 11.5}]}})";

struct slot {
    uint32_t khz;
    int polarisation_class;  // 1 horizontal, 0 vertical (low band)
    int level;               // the scene's, tenths of a dBuV; 0 for the empty slot
    int cn = 0;              // the scene's, tenths of a dB
};
// The power of a transponder's band (tenths of a dBuV): its carrier's and its noise's.
int band_power(const slot& s) {
    const double carrier = std::pow(10.0, s.level / 100.0), noise = std::pow(10.0, (s.level - s.cn) / 100.0);
    return static_cast<int>(std::lround(100.0 * std::log10(carrier + noise)));
}

constexpr slot kH68{11362000, 1, 680, 145}, kH55{10744000, 1, 550, 130}, kV60{11156000, 0, 600, 115},
    kEmpty{11500000, 0, 0};

channel_record* g_list = nullptr;
std::shared_ptr<channel_record> g_list_held;  // what the list screen would hold
int g_count = 0;
int g_window = WINDOW_SATELLITE_TEST;

class SatelliteTestLevels : public MeasureTest {
  protected:
    void SetUp() override {
        MeasureTest::SetUp();
        load_scene(kScene);
        screen_link_hooks hooks{};
        hooks.focused_window = [] { return g_window; };
        hooks.scan_set_plan = [](int, std::shared_ptr<channel_record> channels, int, int count) {
            g_list = channels.get();
            g_list_held = std::move(channels);
            g_count = count;
        };
        screen_link_set_hooks(hooks);
        config.band = BAND_SATELLITE;
        config.pol_filter = POL_FILTER_ALL;
        lnb_record.mode = LNB_MODE_AUTO;
        captured_stdout([&] { boot_demodulator(); });
    }
    void TearDown() override {
        g_window = WINDOW_SATELLITE_TEST;
        list_screens_left();
        screen_link_set_hooks({});
        g_list_held.reset();
        MeasureTest::TearDown();
    }
    void list(const std::vector<slot>& slots) {
        std::vector<channel_record> channels;
        for (const slot& s : slots)
            channels.push_back(satellite_channel(s.khz, s.polarisation_class, 29700000));
        install_plan(channels);
        config.scan_channels = static_cast<int>(slots.size());
        for (size_t i = 0; i < slots.size(); ++i) config.scan_channel_list[i] = static_cast<int>(i);
    }
};

TEST_F(SatelliteTestLevels, EveryTransponderReadsItsLevelWhateverTheOrderOfTheList) {
    const std::vector<std::vector<slot>> orders = {
        {kH68, kH55, kV60, kEmpty},  // the list ends with an empty slot
        {kH55, kV60, kH68},
        {kV60, kEmpty, kH68, kH55},
        {kEmpty, kH68, kV60, kH55},
    };
    // Two cycles of spectrum and demodulator passes, every one judged: the first spectrum pass too,
    // whose channels are measured by a sweep of their own while the current channel is another
    // (here an empty terrestrial record). A row's level is its band's power, the carrier's and the
    // noise's under it (0.15 to 0.3 dB over the carrier at these C/N), each reading of one trace with
    // its own spread (0.2 dB, up to 0.8 dB on one reading in several hundred): every reading within
    // 1 dB of the band's power, and a row's mean over the passes within 0.3 dB of it.
    constexpr int kPasses = 16, kTolerance = 10, kMeanTolerance = 3, kCnTolerance = 15;
    for (size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE("order " + std::to_string(o));
        list_screens_left();
        list(orders[o]);
        current_channel = channel_record{};
        current_channel.kind = CHANNEL_KIND_DIGITAL;
        const std::vector<slot>& slots = orders[o];
        std::vector<int> locked(slots.size(), 0), level_sum(slots.size(), 0);
        for (int pass = 0; pass < kPasses; ++pass) {
            captured_stdout([] { satellite_test_screen_pass(); });
            ASSERT_EQ(g_count, static_cast<int>(slots.size()));
            for (size_t i = 0; i < slots.size(); ++i) {
                const channel_record& ch = g_list[i];
                locked[i] += ch.lock ? 1 : 0;
                SCOPED_TRACE("pass " + std::to_string(pass) + ", " + std::to_string(slots[i].khz / 1000) +
                             " MHz");
                if (slots[i].level) {
                    EXPECT_NEAR(ch.level, band_power(slots[i]), kTolerance);
                    level_sum[i] += ch.level;
                    // Once locked, on the spectrum passes as on the demodulator's: the C/N of its MER.
                    if (locked[i] > 1) {
                        EXPECT_NEAR(ch.cn, slots[i].cn, kCnTolerance) << "C/N";
                    }
                } else {
                    EXPECT_LT(ch.level, 379) << "nothing on the cable there";
                    EXPECT_LT(ch.cn, 30) << "a C/N on the bare floor";
                }
            }
        }
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].level) {
                EXPECT_GT(locked[i], 0) << slots[i].khz / 1000 << " MHz never locked";
                EXPECT_NEAR(level_sum[i] / kPasses, band_power(slots[i]), kMeanTolerance)
                    << slots[i].khz / 1000 << " MHz, the mean level";
            } else {
                EXPECT_EQ(locked[i], 0);
            }
        }
    }
}

// Twenty passes of the test over a list of the three transponders, a slot half under the strong
// 11362 H transponder's band (its own channel holds no carrier) and, last, a slot with nothing near
// it: every row's C/N holds still within 1 dB from pass to pass (an unlocked row keeps the C/N of its
// own band through its demodulator pass), and the empty slot last in the list ends each cycle of
// demodulator passes as any other, the spectrum passes coming back after it.
TEST_F(SatelliteTestLevels, EveryRowsCnHoldsStillFromPassToPass) {
    constexpr slot kBeside{11347000, 1, 0};
    const std::vector<slot> slots = {kBeside, kH68, kH55, kV60, kEmpty};
    static int cycles = 0;
    cycles = 0;
    screen_link_hooks hooks = screen_link();
    hooks.scan_set_detail = [](int, int) { ++cycles; };
    screen_link_set_hooks(hooks);
    list(slots);
    current_channel = channel_record{};
    current_channel.kind = CHANNEL_KIND_DIGITAL;
    constexpr int kPasses = 20, kSteady = 10;
    std::vector<int> lowest(slots.size(), 10000), highest(slots.size(), -10000);
    for (int pass = 0; pass < kPasses; ++pass) {
        captured_stdout([] { satellite_test_screen_pass(); });
        // The first cycle's passes find the rows' C/N (a transponder's comes from its MER once locked).
        if (cycles == 0) continue;
        for (size_t i = 0; i < slots.size(); ++i) {
            lowest[i] = std::min(lowest[i], g_list[i].cn);
            highest[i] = std::max(highest[i], g_list[i].cn);
        }
    }
    EXPECT_GE(cycles, 2) << "cycles of demodulator passes ended";
    for (size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(std::to_string(slots[i].khz / 1000) + " MHz");
        EXPECT_LE(highest[i] - lowest[i], kSteady) << lowest[i] << " to " << highest[i];
        if (slots[i].level) {
            EXPECT_NEAR((lowest[i] + highest[i]) / 2, slots[i].cn, 15);
        }
    }
}

}  // namespace

// The Learning Plan on the satellite band keeps the transponders, on both polarisations, at their
// level, and drops the slots with nothing on them.
TEST_F(SatelliteTestLevels, LearningKeepsEveryTransponderAtItsLevelAndNoEmptySlot) {
    g_window = WINDOW_LEARNING_PLAN;
    const std::vector<slot> slots = {kEmpty, kH55, kV60, {11400000, 1, 0}, kH68, {12500000, 0, 0}};
    list(slots);
    std::vector<channel_record> learned(slots.size());
    int kept = 0;
    const std::string out = captured_stdout([&] { kept = learn_channels(learned.data()); });
    ASSERT_EQ(kept, 3) << out;
    const slot want[] = {kH55, kV60, kH68};
    for (int i = 0; i < kept; ++i) {
        const channel_record& ch = learned[static_cast<size_t>(i)];
        EXPECT_EQ(ch.frequency, want[i].khz);
        EXPECT_EQ(ch.kind, CHANNEL_KIND_DIGITAL);
        EXPECT_NEAR(ch.level, want[i].level, 5) << want[i].khz;
    }
}

// A list configured anew while the test runs (by the remote side, or while the screen was left and
// shown again between two passes) is the one tested from the next pass on.
TEST_F(SatelliteTestLevels, AListConfiguredAnewIsTestedFromTheNextPass) {
    list({kH68, kH55, kV60, kEmpty});
    captured_stdout([] { satellite_test_screen_pass(); });
    ASSERT_EQ(g_count, 4);
    EXPECT_EQ(g_list[0].frequency, kH68.khz);
    // The same plan's channels, in another order and fewer.
    config.scan_channels = 3;
    config.scan_channel_list[0] = 3;
    config.scan_channel_list[1] = 2;
    config.scan_channel_list[2] = 0;
    captured_stdout([] { satellite_test_screen_pass(); });
    ASSERT_EQ(g_count, 3);
    const slot want[] = {kEmpty, kV60, kH68};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_list[i].frequency, want[i].khz) << i;
        if (want[i].level) {
            EXPECT_NEAR(g_list[i].level, want[i].level, 10) << i;
        }
    }
}

// With the LNB unpowered the cable carries no transponder and no LNB noise, only the tuner's own
// noise: every row reads that floor on every pass (the spectrum passes that sweep a channel and those
// that measure it by its known noise alike, whatever gains the pre-ranging left), none with a C/N to
// speak of, and none is locked.
TEST_F(SatelliteTestLevels, WithTheLnbUnpoweredEveryRowReadsTheTunersOwnNoise) {
    lnb_record.mode = LNB_MODE_OFF;
    const std::vector<slot> slots = {kH68, kH55, kV60, kEmpty};
    list(slots);
    current_channel = channel_record{};
    current_channel.kind = CHANNEL_KIND_DIGITAL;
    // The tuner's own noise over a row's band reads about 18 to 20 dBuV.
    constexpr int kFloorLow = 150, kFloorHigh = 240, kCnHigh = 30;
    for (int pass = 0; pass < 8; ++pass) {
        captured_stdout([] { satellite_test_screen_pass(); });
        ASSERT_EQ(g_count, static_cast<int>(slots.size()));
        for (size_t i = 0; i < slots.size(); ++i) {
            const channel_record& ch = g_list[i];
            SCOPED_TRACE("pass " + std::to_string(pass) + ", " + std::to_string(slots[i].khz / 1000) +
                         " MHz");
            EXPECT_GE(ch.level, kFloorLow) << "under the tuner's own noise";
            EXPECT_LE(ch.level, kFloorHigh) << "above the tuner's own noise";
            EXPECT_LT(ch.cn, kCnHigh) << "a C/N on a dead input";
            EXPECT_EQ(ch.lock, 0u);
        }
    }
}

// The System Scan of a satellite plan with the LNB unpowered: every row of every round reads the
// tuner's own noise and no C/N (the later rounds measure the channels by the noise the first found).
TEST_F(SatelliteTestLevels, WithTheLnbUnpoweredTheSystemScanReadsTheTunersOwnNoise) {
    g_window = WINDOW_SYSTEM_SCAN;
    lnb_record.mode = LNB_MODE_OFF;
    const std::vector<slot> slots = {kH68, kH55, kV60, kEmpty};
    std::vector<channel_record> channels;
    for (const slot& s : slots) channels.push_back(satellite_channel(s.khz, s.polarisation_class, 29700000));
    plan_record* plan = install_plan(channels);
    constexpr int kFloorLow = 150, kFloorHigh = 240, kCnHigh = 30;
    for (int round = 0; round < 3; ++round) {
        captured_stdout([&] { scan_channels(plan, 0, round == 0); });
        for (int i = 0; i < plan->channel_count; ++i) {
            const channel_record& ch = plan->channels[i];
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(ch.frequency / 1000) +
                         " MHz");
            EXPECT_GE(ch.level, kFloorLow) << "under the tuner's own noise";
            EXPECT_LE(ch.level, kFloorHigh) << "above the tuner's own noise";
            EXPECT_LT(ch.cn, kCnHigh) << "a C/N on a dead input";
        }
    }
}
