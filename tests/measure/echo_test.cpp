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

// The point of the Echoes screen at which a delay is drawn: 219 points after the main path span the
// axis (the guard interval, at most 156 us).
double shown_point(double delay_us, int guard_us) {
    return kEchoMainPath + delay_us * 219.0 / std::min(guard_us, 156);
}

TEST(EchoRescale, EveryEchoIsDrawnAtItsDelayWhateverTheGuardInterval) {
    // Echoes on whole terms of the second transform (3.25 a microsecond) that have an entry of their
    // own: 3.4, 10.2, 20, 40.6 and 59.7 us.
    const int terms[] = {11, 33, 65, 132, 194};
    const int guards[] = {28, 56, 112, 149, 224};  // 8K 1/32 and 1/16, 1/8, 6 MHz 1/8, 1/4
    for (int guard : guards) {
        for (int term : terms) {
            const double delay = term / 3.25;
            if (delay > std::min(guard, 156)) continue;
            SCOPED_TRACE(std::to_string(guard) + " us guard, echo at " + std::to_string(delay) + " us");
            // Six of every seven terms have an entry: term 1 + 7 g + r (r < 6) is entry 45 + 6 g + r.
            const int entry = kEchoMainPath + 1 + 6 * ((term - 1) / 7) + (term - 1) % 7;
            auto t = profile({{entry, -300}});
            echo_rescale(nullptr, t.data(), guard);
            // The main path stays at 0 at its entry (the cubic of a stretched axis may draw its lobe a
            // little higher beside it); the echo clear of that lobe.
            EXPECT_EQ(t[kEchoMainPath], 0);
            EXPECT_NEAR(std::max_element(t.begin(), t.begin() + 8 + kEchoMainPath) - t.begin(), kEchoMainPath,
                        1);
            const int at = static_cast<int>(std::lround(shown_point(delay, guard)));
            const auto peak = std::max_element(t.begin() + at - 2, t.begin() + at + 3);
            EXPECT_NEAR(peak - t.begin(), shown_point(delay, guard), 1.0);
            // As high as the echo (a stretched axis may draw it between two points, a little lower).
            EXPECT_NEAR(*peak, -300, 64);
            // Elsewhere the floor, but for the flanks of the two peaks.
            const int lobe = static_cast<int>(2 * std::ceil(219.0 / (3.25 * std::min(guard, 156))));
            for (int i = kEchoMainPath + lobe + 1; i < kEchoShownPoints; ++i) {
                if (std::abs(i - at) <= lobe + 1) continue;
                EXPECT_EQ(t[static_cast<size_t>(i)], kEchoFloor) << i;
            }
        }
    }
}

TEST(EchoRescale, TheAxisIsTheGuardIntervalUpTo156UsOrItsWholeKilometres) {
    struct {
        int guard_us;
        bool km;
        int end;
        double span_us;
    } cases[] = {{28, false, 28, 28},       {155, false, 155, 155},     {224, false, 156, 156},
                 {0, false, 0, 0},          {156, true, 46, 460 / 3.0}, {112, true, 33, 110},
                 {224, true, 46, 460 / 3.0}};
    for (const auto& c : cases) {
        const echo_axis axis = echo_axis_for(c.guard_us, c.km);
        EXPECT_EQ(axis.end, c.end) << c.guard_us << " " << c.km;
        EXPECT_DOUBLE_EQ(axis.span_us, c.span_us) << c.guard_us << " " << c.km;
    }
    // Without a guard interval the trace stays as measured.
    auto t = profile({{80, -300}});
    const auto before = t;
    echo_rescale(nullptr, t.data(), 0);
    EXPECT_EQ(t, before);
}

TEST(EchoRescale, OnlyTheShownEntriesAreRead) {
    // Past the shown entries nothing was measured: a long axis shows the floor there.
    for (int guard : {28, 150, 224}) {
        std::vector<int16_t> t(kEchoTraceSize, 3000);
        std::fill_n(t.begin(), kEchoShownPoints, kEchoFloor);
        t[kEchoMainPath] = 0;
        echo_rescale(nullptr, t.data(), guard);
        for (int i = 0; i < kEchoShownPoints; ++i)
            EXPECT_LE(t[static_cast<size_t>(i)], i == kEchoMainPath ? 0 : -100) << guard << " " << i;
    }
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
    // Drawn at their delays on the 156 us axis of the 224 us guard interval; their product, 15 us
    // away from the main path, is no echo: lowered to the floor.
    EXPECT_EQ(echo_trace[kEchoMainPath], 0);
    for (double delay : {5.0, 20.0}) {
        const int at = static_cast<int>(std::lround(shown_point(delay, 224)));
        EXPECT_NEAR(std::max_element(echo_trace + at - 3, echo_trace + at + 4) - echo_trace, at, 1) << delay;
    }
    const auto* product = echo_trace + static_cast<int>(std::lround(shown_point(15.0, 224))) - 1;
    EXPECT_EQ(*std::max_element(product, product + 3), kEchoFloor);
}

TEST_F(EchoTest, EchoesToTheEndOfTheTraceAreCountedAtTheirLevels) {
    // One echo at a time, at 3.5 to 60 us, in a 112 us guard interval (8K, 1/8): each counted at its
    // entry and its ripple's depth, drawn at its delay on the guard's axis; nothing else counted.
    const double a = std::pow(10.0, -6 / 20.0);
    for (double delay : {3.5, 10.0, 20.0, 41.0, 60.0}) {
        SCOPED_TRACE(delay);
        load_scene(R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [{"standard": "DVB-T",
            "frequency_mhz": 650, "bandwidth_mhz": 8, "constellation": "64QAM", "code_rate": "2/3",
            "guard_interval": "1/8", "fft": "8K", "level_dbuv": 60.0, "cn_db": 32.0,
            "echoes": [{"delay_us": )" +
                   std::to_string(delay) + R"(, "level_db": -6}]}]}})");
        channel_record ch = locked_channel();
        ASSERT_EQ(ch.guard_duration, 112);
        ASSERT_EQ(measure(ch), 1);
        EXPECT_EQ(ch.echoes, 1);
        ASSERT_GE(echo_peaks.count, 1);
        EXPECT_NEAR(echo_peaks.index[0], expected_entry(delay), 1.0);
        EXPECT_NEAR(echo_peaks.value[0] / 32.0, 20 * std::log10(a / (1 + a * a)), 1.5);
        const auto peak = std::max_element(echo_trace + kEchoMainPath + 3, echo_trace + kEchoShownPoints);
        EXPECT_NEAR(peak - echo_trace, shown_point(delay, 112), 1.0);
    }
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
         {+[](channel_record& c) { c.lock = 0; }, +[](channel_record& c) { c.standard = STANDARD_DVB_C; }}) {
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
