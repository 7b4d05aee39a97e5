// The empty channels beside strong terrestrial carriers on the running meter: QV7 on a bench root
// whose input carries a DVB-T, a DVB-T2 and a DVB-C carrier at 45, 65 and 85 dBuV (each standard at
// each level in turn) two channels apart over a floor of 5 dBuV per 8 MHz, driven through the
// remote-control protocol in a private network namespace. Channel Info reads each carrier's level
// and, on the empty channel below and above it, the floor with only the share of the carrier's noise
// that lies in the guard just past its channel's edge; two channels away it reads the floor alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr double kFloorDbuv = 5, kCnDb = 25;
// The share (MHz) of a carrier's noise density that the channel beside it holds as the meter sums
// it: the 300 kHz guard past the carrier's channel edge, less the 13.7 kHz that the summed points
// stop short of the channel's edge, and 51.1 kHz of the mask's 50 dB fall beyond the guard.
constexpr double kGuardShareMhz = (0.300 - 0.0137) + 0.0511;
// How far a reading may lie from the scene, in tenths of a dB.
constexpr int kTolerance = 6;

// The carriers on CCIR CH21 (474 MHz), CH25 (506 MHz) and CH29 (538 MHz): their plan indices; the
// channels below and above each are its index -1 and +1, and CH23, CH27 and CH31 lie two channels
// from the nearest carrier.
struct carrier_case {
    const char* what;
    const char* carrier;  // the scene's carrier, less its level
    uint8_t channel;
};
constexpr carrier_case kCarriers[] = {
    {"DVB-T CH21", R"("standard": "DVB-T", "frequency_mhz": 474)", 51},
    {"DVB-T2 CH25", R"("standard": "DVB-T2", "frequency_mhz": 506)", 55},
    {"DVB-C CH29", R"("standard": "DVB-C", "frequency_mhz": 538, "symbol_rate_ksps": 6900)", 59},
};
constexpr uint8_t kTwoAway[] = {53, 57, 61};
constexpr int kLevels[] = {85, 65, 45};

double lin(double db) {
    return std::pow(10, db / 10);
}

class AdjacentChannelTest : public RemoteMeterTest, public ::testing::WithParamInterface<int> {
  protected:
    // The meter runs on the test clock: the readings below wait in its time.
    AdjacentChannelTest() { test_clock_ = true; }
    // The level of the carrier at `index` of the table in this rotation (dBuV).
    static int level_of(size_t index) { return kLevels[(index + static_cast<size_t>(GetParam())) % 3]; }
    std::string scene() const {
        std::string carriers;
        for (size_t i = 0; i < std::size(kCarriers); ++i) {
            char one[256];
            snprintf(one, sizeof one, R"(%s{%s, "level_dbuv": %d, "cn_db": %.1f})", i ? ", " : "",
                     kCarriers[i].carrier, level_of(i), kCnDb);
            carriers += one;
        }
        char text[1024];
        snprintf(text, sizeof text,
                 R"({"name": "adjacent", "seed": 3, "terrestrial": {"noise_floor_dbuv": %.1f,
            "carriers": [%s]}})",
                 kFloorDbuv, carriers.c_str());
        return text;
    }
    // CMD_GETCHANNEL's level (tenths of a dBuV), -10000 without an answer.
    int level_now() {
        const bytes v = ask(CMD_GETCHANNEL);
        if (v.size() != 32) return -10000;
        return static_cast<int32_t>(v[8] | v[9] << 8 | v[10] << 16 | static_cast<uint32_t>(v[11]) << 24);
    }
    // Channel Info on a channel of the plan: the level once it holds within the tolerance of the
    // expected one for three readings 300 ms apart (a bound of a minute); the last one read when it
    // never does.
    int channel_level(uint8_t index, int expected) {
        EXPECT_EQ(ask(CMD_SETCHANNEL, {index}).size(), 0u);
        int level = -10000, near = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (near < 3 && std::chrono::steady_clock::now() < until) {
            level = level_now();
            near = std::abs(level - expected) <= kTolerance ? near + 1 : 0;
            meter_sleep(300);
        }
        return level;
    }
};

TEST_P(AdjacentChannelTest, TheEmptyChannelsBesideACarrierReadTheFloorAndItsGuardsNoise) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    remote(REMOTE_CHANNEL_INFO);
    for (size_t i = 0; i < std::size(kCarriers); ++i) {
        const carrier_case& c = kCarriers[i];
        const int level = level_of(i);
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(level) + " dBuV");
        EXPECT_NEAR(channel_level(c.channel, level * 10), level * 10, kTolerance);
        // The carrier's noise over 8 MHz is its level less its C/N.
        const double beside = 10 * std::log10(lin(kFloorDbuv) + lin(level - kCnDb) * kGuardShareMhz / 8);
        const int expected = static_cast<int>(std::lround(beside * 10));
        EXPECT_NEAR(channel_level(static_cast<uint8_t>(c.channel - 1), expected), expected, kTolerance)
            << "the channel below";
        EXPECT_NEAR(channel_level(static_cast<uint8_t>(c.channel + 1), expected), expected, kTolerance)
            << "the channel above";
    }
    for (uint8_t index : kTwoAway)
        EXPECT_NEAR(channel_level(index, kFloorDbuv * 10), kFloorDbuv * 10, kTolerance)
            << "channel " << int{index} << ", two channels from a carrier";
}

INSTANTIATE_TEST_SUITE_P(Levels, AdjacentChannelTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name;
                             for (size_t i = 0; i < std::size(kCarriers); ++i)
                                 name += (i ? "_" : "") +
                                         std::to_string(kLevels[(i + static_cast<size_t>(info.param)) % 3]);
                             return "DvbT_T2_C_at_" + name + "dBuV";
                         });

}  // namespace
