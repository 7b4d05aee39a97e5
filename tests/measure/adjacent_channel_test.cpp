// The channels beside a strong terrestrial carrier against the scene: a carrier's noise fills its own
// channel and the guard just past each edge, where its C/N is read, and then falls along the
// transmitter's mask; the empty channel beside it reads the input's floor with only that guard's
// share of the carrier's noise, and the channel beyond reads the floor alone. Measured as Channel
// Info does (ranging, then averaged passes) for DVB-T, DVB-T2 and DVB-C carriers from 45 to 85 dBuV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench/models/rf_scene.h"
#include "core/channel.h"
#include "measure/demod_cycle.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

constexpr double kFloorDbuv = 5;  // per 8 MHz
constexpr uint32_t kCarrierHz = 474000000, kRasterHz = 8000000;

// The share (MHz) of a carrier's noise density that the channel beside it holds as the meter sums
// it: the 300 kHz guard past the carrier's channel edge, less the 13.7 kHz by which the meter's
// 157 summed points (of 13000/256 kHz each) stop short of the channel's edge, plus the mask's fall of
// 50 dB over the next 300 kHz (a raised cosine in dB, which holds 51.1 kHz of the density).
constexpr double kGuardShareMhz = (0.300 - 0.0137) + 0.0511;

double lin(double db) {
    return std::pow(10, db / 10);
}
double db(double linear) {
    return 10 * std::log10(linear);
}

class AdjacentChannelTest : public MeasureTest {
  protected:
    channel_record measure(uint32_t hz) {
        demod_cycle_reset();
        channel_record ch = terrestrial_channel(hz, kRasterHz);
        captured_stdout([&] {
            boot_demodulator();
            tune_for_measurement(&ch);
            measure_level_passes(&ch, 4);
        });
        return ch;
    }
};

TEST_F(AdjacentChannelTest, TheChannelsBesideAStrongCarrierHoldItsGuardsNoiseAndTheFloor) {
    struct standard {
        const char* what;
        const char* carrier;  // the scene's carrier, less its frequency, level and C/N
    };
    const standard standards[] = {
        {"DVB-T", R"("standard": "DVB-T")"},
        {"DVB-T2", R"("standard": "DVB-T2")"},
        {"DVB-C", R"("standard": "DVB-C", "symbol_rate_ksps": 6900)"},
    };
    for (const standard& s : standards)
        for (double level : {45.0, 65.0, 85.0})
            for (double cn : {25.0, 40.0}) {
                SCOPED_TRACE(std::string(s.what) + " at " + std::to_string(level) + " dBuV, C/N " +
                             std::to_string(cn));
                char text[512];
                snprintf(text, sizeof text,
                         R"({"terrestrial": {"noise_floor_dbuv": %.1f, "carriers": [{%s,
                            "frequency_mhz": 474, "level_dbuv": %.1f, "cn_db": %.1f}]}})",
                         kFloorDbuv, s.carrier, level, cn);
                load_scene(text);
                // The carrier itself: its level, and its C/N over its noise and the floor.
                const channel_record own = measure(kCarrierHz);
                EXPECT_EQ(own.kind, CHANNEL_KIND_DIGITAL);
                EXPECT_NEAR(own.level, level * 10, 5);
                EXPECT_NEAR(own.cn, (level - db(lin(level - cn) + lin(kFloorDbuv))) * 10, 15);
                // Either neighbour: the floor and the guard's noise (the noise over 8 MHz is the
                // carrier's level less its C/N).
                const double beside = db(lin(kFloorDbuv) + lin(level - cn) * kGuardShareMhz / 8);
                for (const int side : {-1, 1}) {
                    SCOPED_TRACE(side < 0 ? "the channel below" : "the channel above");
                    const channel_record next = measure(kCarrierHz + side * kRasterHz);
                    EXPECT_NEAR(next.level, beside * 10, 6);
                    // The channel beyond holds the floor alone, as the scene says.
                    const channel_record beyond = measure(kCarrierHz + 2 * side * kRasterHz);
                    const double held = rf_scene_level_at(rf_input::terrestrial,
                                                          kCarrierHz + 2 * side * kRasterHz, kRasterHz);
                    EXPECT_NEAR(held, kFloorDbuv, 0.05);
                    EXPECT_NEAR(beyond.level, held * 10, 5);
                }
            }
}

// A carrier with hardly any noise of its own shows what the meter's selectivity lets through from
// it: its transform, the tuner's filter and the band it sums keep the channel beside it more than
// 60 dB below it.
TEST_F(AdjacentChannelTest, AClearCarrierLeavesTheChannelBesideItMoreThanSixtyDbBelowIt) {
    constexpr double kLevelDbuv = 85;
    for (const char* carrier :
         {R"("standard": "DVB-T")", R"("standard": "DVB-C", "symbol_rate_ksps": 6900)"}) {
        SCOPED_TRACE(carrier);
        char text[512];
        snprintf(text, sizeof text,
                 R"({"terrestrial": {"noise_floor_dbuv": -20, "carriers": [{%s,
                    "frequency_mhz": 474, "level_dbuv": %.1f, "cn_db": 60}]}})",
                 carrier, kLevelDbuv);
        load_scene(text);
        EXPECT_NEAR(measure(kCarrierHz).level, kLevelDbuv * 10, 5);
        for (const int side : {-1, 1})
            EXPECT_LT(measure(kCarrierHz + side * kRasterHz).level, (kLevelDbuv - 60) * 10);
    }
}

}  // namespace
