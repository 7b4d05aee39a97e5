// The echo analysis: its steps on made-up traces (the peak search with its harmonics, the
// stretching of short guard intervals, the resampling), and the whole chain against the scene: a
// locked DVB-T carrier's echoes are found at the entries their delays give and counted; an unlocked
// or a cable channel gives a flat trace.
#include "measure/echo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/channel.h"
#include "frontend/silabs_api.h"
#include "measure/demod_cycle.h"
#include "measure/tuning.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

// The entry (before any stretching) at which the chain puts an echo of a delay: the second
// transform's term delay x 3.25 MHz after the main path (512 bins of 26 MHz / 4096), six of every
// seven terms kept.
double expected_entry(double delay_us) {
    const double term = delay_us * 3.25;
    return kEchoMainPath + term - (term - 1) / 7.0;
}

// A profile at the floor with the main path and peaks at the given entries (values 1/32 dB).
std::vector<int16_t> profile(std::initializer_list<std::pair<int, int>> peaks) {
    std::vector<int16_t> t(kEchoTraceSize, kEchoFloor);
    t[kEchoMainPath - 1] = -200;
    t[kEchoMainPath] = 0;
    t[kEchoMainPath + 1] = -200;
    for (auto [at, value] : peaks) {
        t[static_cast<size_t>(at - 1)] = static_cast<int16_t>(std::max(value - 250, int{kEchoFloor}));
        t[static_cast<size_t>(at)] = static_cast<int16_t>(value);
        t[static_cast<size_t>(at + 1)] = static_cast<int16_t>(std::max(value - 250, int{kEchoFloor}));
    }
    return t;
}

TEST(EchoPeaks, TheMainPathAloneCountsNoEcho) {
    auto t = profile({});
    channel_record ch{};
    ch.echoes = 7;
    echo_find_peaks(&ch, t.data());
    EXPECT_EQ(ch.echoes, 0);
    EXPECT_EQ(echo_peaks.count, 0);
}

TEST(EchoPeaks, EchoesAreSortedStrongestFirstAndTheirProductIsDropped) {
    // Echoes at entries 60 and 100; their product lies at the distance of the two from the main
    // path (100 - 60 + 45) and is lowered in the trace.
    auto t = profile({{60, -400}, {100, -200}, {85, -600}});
    channel_record ch{};
    echo_find_peaks(&ch, t.data());
    ASSERT_EQ(ch.echoes, 2);
    EXPECT_EQ(echo_peaks.index[0], 100);
    EXPECT_EQ(echo_peaks.value[0], -200);
    EXPECT_EQ(echo_peaks.index[1], 60);
    EXPECT_EQ(t[85], -600 - 800);
    EXPECT_EQ(t[84], kEchoFloor - 800);
}

TEST(EchoPeaks, ARiseOfLessThanThreeDbIsNoPeak) {
    auto t = profile({});
    t[120] = kEchoFloor + 90;
    channel_record ch{};
    echo_find_peaks(&ch, t.data());
    EXPECT_EQ(ch.echoes, 0);
}

TEST(EchoRescale, LongGuardIntervalsKeepTheTraceShortOnesAreStretched) {
    auto t = profile({{80, -300}});
    const auto before = t;
    echo_rescale(nullptr, t.data(), 224);  // 8K, 1/4, 8 MHz
    EXPECT_EQ(t, before);

    // 28 us (8K, 1/32, 8 MHz): 48 entries from entry 33 become the 264 shown ones.
    std::vector<int16_t> ramp(kEchoTraceSize);
    for (int i = 0; i < kEchoTraceSize; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(-10 * i);
    echo_rescale(nullptr, ramp.data(), 28);
    EXPECT_EQ(ramp[0], -330);
    // The last entries read entry 33 + 47 (and past it the last of the 48 entries).
    EXPECT_LE(ramp[kEchoShownPoints - 1], -10 * (33 + 46));
    EXPECT_GE(ramp[kEchoShownPoints - 1], -10 * (33 + 48));
}

TEST(EchoRescale, AGuardJustBelowTheFullScaleStretchesFromTheTracesStart) {
    // 150 us gives a start before entry 0: the stretch reads from entry 0, never before the trace.
    std::vector<int16_t> ramp(kEchoTraceSize);
    for (int i = 0; i < kEchoTraceSize; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(-i);
    echo_rescale(nullptr, ramp.data(), 150);
    EXPECT_EQ(ramp[0], 0);
    for (int i = 1; i < kEchoShownPoints; ++i) EXPECT_LE(ramp[static_cast<size_t>(i)], 0) << i;
}

// ---- against the scene ---------------------------------------------------------------------------

class EchoTest : public MeasureTest {
  protected:
    // A locked, measured DVB-T channel of the scene at 650 MHz.
    channel_record locked_channel() {
        channel_record ch = terrestrial_channel(650000000, 8000000);
        captured_stdout([&] {
            boot_demodulator();
            tune_for_measurement(&ch);
            EXPECT_EQ(lock_and_measure(&ch, 12), 1);
        });
        return ch;
    }
    int measure(channel_record& ch) {
        int r = 0;
        captured_stdout([&] { r = echo_measure(&ch, channel_frequency(&ch)); });
        return r;
    }
};

constexpr const char* kEchoScene = R"({"name": "echoes", "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 650, "bandwidth_mhz": 8, "constellation": "64QAM",
     "code_rate": "2/3", "guard_interval": "1/4", "fft": "8K", "level_dbuv": 60.0, "cn_db": 32.0,
     "echoes": [{"delay_us": 5.0, "level_db": -6}, {"delay_us": 20.0, "level_db": -12}]}]}})";

TEST_F(EchoTest, SceneEchoesAreFoundAtTheirDelaysAndCounted) {
    load_scene(kEchoScene);
    channel_record ch = locked_channel();
    ASSERT_EQ(ch.guard_duration, 224)
        << ch.standard << " fft " << ch.fft_mode << " guard " << ch.guard_interval << " bw " << ch.bandwidth;
    ASSERT_EQ(measure(ch), 1);
    EXPECT_EQ(ch.echoes, 2);
    ASSERT_EQ(echo_peaks.count, 2);
    // The stronger echo first, each at the entry its delay gives and at its ripple's depth on the
    // power spectrum below the main path, a / (1 + sum of a^2) in amplitude.
    const double a = std::pow(10.0, -6 / 20.0), b = std::pow(10.0, -12 / 20.0);
    EXPECT_NEAR(echo_peaks.index[0], expected_entry(5.0), 1.5);
    EXPECT_NEAR(echo_peaks.index[1], expected_entry(20.0), 1.5);
    EXPECT_NEAR(echo_peaks.value[0] / 32.0, 20 * std::log10(a / (1 + a * a + b * b)), 1.5);
    EXPECT_NEAR(echo_peaks.value[1] / 32.0, 20 * std::log10(b / (1 + a * a + b * b)), 1.5);
    // Their product, 15 us away from the main path, is no echo: lowered below the floor.
    const auto* product = echo_trace + static_cast<int>(expected_entry(15.0)) - 2;
    EXPECT_EQ(*std::max_element(product, product + 5), kEchoFloor);
    EXPECT_LT(*std::min_element(product, product + 5), kEchoFloor);
    EXPECT_EQ(echo_trace[kEchoMainPath], 0);
}

TEST_F(EchoTest, ACarrierWithoutEchoesCountsNone) {
    load_scene(R"({"name": "clean", "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "DVB-T", "frequency_mhz": 650, "bandwidth_mhz": 8, "constellation": "64QAM",
         "code_rate": "2/3", "guard_interval": "1/4", "fft": "8K", "level_dbuv": 60.0, "cn_db": 32.0}]}})");
    channel_record ch = locked_channel();
    ASSERT_EQ(measure(ch), 1);
    EXPECT_EQ(ch.echoes, 0);
}

TEST_F(EchoTest, AnUnlockedOrCableChannelGivesAFlatTrace) {
    load_scene(kEchoScene);
    channel_record ch = locked_channel();
    for (auto change :
         {+[](channel_record& c) { c.lock = 0; }, +[](channel_record& c) { c.standard = SILABS_DVB_C; }}) {
        channel_record other = ch;
        change(other);
        std::fill(std::begin(echo_trace), std::end(echo_trace), int16_t{5});
        EXPECT_EQ(measure(other), 0);
        EXPECT_TRUE(std::all_of(echo_trace, echo_trace + kEchoShownPoints,
                                [](int16_t v) { return v == kEchoFloor; }));
        EXPECT_EQ(other.echoes, 0);
    }
}

}  // namespace
