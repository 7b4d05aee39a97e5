// The IQ ring: the demodulator's point fields turned into ring points for every standard and
// firmware, the points of a locked 64QAM carrier on its lattice with the spread of its MER, the
// synthetic points of a rotated DVB-T2 carrier on the rotated lattice, and the thread's passes on
// the Spectrum and Constellation screens.
#include "measure/constellation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "bench/models/si2183.h"
#include "core/channel.h"
#include "core/front_end_tuning.h"
#include "core/gui_lock.h"
#include "core/utils.h"
#include "frontend/silabs_api.h"
#include "measure/demod_cycle.h"
#include "measure/screen_link.h"
#include "measure/tuning.h"
#include "platform/platform.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

int8_t point_i(uint16_t p) {
    return static_cast<int8_t>(p & 0xFF);
}
int8_t point_q(uint16_t p) {
    return static_cast<int8_t>(p >> 8);
}

TEST(IqPoints, TheFrontEndsFieldsAreCentredAndScaledToSignedBytes) {
    // c is a coordinate of the ring; the fields hold it offset binary, 2^(bits - 8) a unit.
    struct row {
        const char* what;
        int standard;
        char major;
        int raw_i, raw_q;
        int i, q;
    } rows[] = {
        {"DVB-C 16-bit fields, read as 3/4", SILABS_DVB_C, '6', 3 * (32768 + 256 * 96) / 4,
         3 * (32768 - 256 * 96) / 4, 96, -96},
        {"J.83-B like DVB-C", SILABS_MCNS, '4', 3 * (32768 + 256 * 5) / 4, 3 * 32768 / 4, 5, 0},
        {"DVB-T 10-bit fields", SILABS_DVB_T, '6', 512 + 4 * 101, 512 - 4 * 100, 101, -100},
        {"DVB-T2 with firmware 2: 8-bit fields", SILABS_DVB_T2, '2', 128 + 44, 128 - 42, 44, -42},
        {"ISDB-T: the 10-bit fields times 4", SILABS_ISDB_T, '6', 4 * (512 + 4 * 30), 4 * (512 - 4 * 70), 30,
         -70},
        {"DVB-S 8-bit fields", SILABS_DVB_S, '6', 128 + 90, 128 - 90, 90, -90},
        {"the span's ends", SILABS_DVB_S2, '6', 0, 255, -128, 127},
    };
    for (const auto& r : rows) {
        int i = 0, q = 0;
        iq_point_to_ring(r.raw_i, r.raw_q, r.standard, r.major, &i, &q);
        EXPECT_EQ(i, r.i) << r.what;
        EXPECT_EQ(q, r.q) << r.what;
    }
}

TEST(IqMer, ARingOnItsLatticeMeasuresItsSpread) {
    // Points of 64QAM, each one unit off its ideal point on both axes.
    const auto levels = iq_ideal_levels(SILABS_QAM64);
    std::vector<uint16_t> ring;
    double signal = 0;
    for (int8_t i : levels)
        for (int8_t q : levels) {
            ring.push_back(static_cast<uint16_t>(((i + 1) & 0xFF) | ((q - 1) & 0xFF) << 8));
            signal += i * i + q * q;
        }
    const double expected = 100 * std::log10(signal / (2.0 * static_cast<double>(ring.size())));
    EXPECT_NEAR(iq_ring_mer(ring.data(), static_cast<int>(ring.size()), SILABS_QAM64, 0), expected, 1);
    EXPECT_EQ(iq_ring_mer(ring.data(), static_cast<int>(ring.size()), SILABS_8PSK, 0), -1);
}

// ---- against the scene ---------------------------------------------------------------------------

class ConstellationTest : public MeasureTest {
  protected:
    void SetUp() override {
        MeasureTest::SetUp();
        constellation_state.valid_count = 0;
        constellation_state.running = 1;
    }
    void TearDown() override {
        screen_link_set_hooks({});
        MeasureTest::TearDown();
    }
    channel_record locked(channel_record ch) {
        captured_stdout([&] {
            boot_demodulator();
            tune_for_measurement(&ch);
            EXPECT_EQ(lock_and_measure(&ch, 12), 1);
        });
        return ch;
    }
    // The points of one update: the ring's valid entries.
    std::vector<uint16_t> collect(const channel_record& ch, int n) {
        constellation_state.valid_count = 0;
        captured_stdout([&] { update_iq(iq_ring, n, kIqRingSize, &ch); });
        return std::vector<uint16_t>(iq_ring, iq_ring + constellation_state.valid_count);
    }
};

TEST_F(ConstellationTest, PointsOfA64QamCarrierLieOnItsLatticeWithTheSpreadOfItsMer) {
    load_scene(R"({"terrestrial": {"carriers": [
        {"standard": "DVB-C", "frequency_mhz": 314, "symbol_rate_ksps": 6875, "constellation": "64QAM",
         "level_dbuv": 60.0, "cn_db": 28.0, "mer_db": 25.0}]}})");
    const channel_record ch = locked(terrestrial_channel(314000000, 8000000));
    ASSERT_EQ(ch.constellation, SILABS_QAM64);
    const auto points = collect(ch, 1000);
    ASSERT_GE(points.size(), 990u);
    // Every point near a lattice point (a noise of 25 dB: sigma about 4.6 units per axis, and the
    // dither of one unit), and together they cover all 64 of them.
    const auto levels = iq_ideal_levels(SILABS_QAM64);
    std::vector<int> seen(64, 0);
    for (uint16_t p : points) {
        const int i = point_i(p), q = point_q(p);
        const int si = iq_slice(levels, i), sq = iq_slice(levels, q);
        EXPECT_LE(std::abs(i - si), 20) << i;
        EXPECT_LE(std::abs(q - sq), 20) << q;
        const auto a = std::find(levels.begin(), levels.end(), si) - levels.begin();
        const auto b = std::find(levels.begin(), levels.end(), sq) - levels.begin();
        ++seen[static_cast<size_t>(a * 8 + b)];
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n > 0; }));
    // The spread is the MER's: the scene's noise, the dither and the byte's rounding.
    double signal = 0;
    for (int8_t l : levels) signal += 2.0 * l * l / 8.0;
    const double noise = signal / std::pow(10.0, 25.0 / 10.0) + 2 * (2.0 / 3.0 + 1.0 / 12.0);
    const double expected = 100 * std::log10(signal / noise);
    EXPECT_NEAR(iq_ring_mer(points.data(), static_cast<int>(points.size()), SILABS_QAM64, 0), expected, 8);
}

constexpr const char* kRotatedScene = R"({"terrestrial": {"carriers": [
    {"standard": "DVB-T2", "frequency_mhz": 522, "constellation": "64QAM", "code_rate": "2/3",
     "guard_interval": "19/256", "fft": "32K", "rotated": true, "level_dbuv": 58, "cn_db": 31.0,
     "mer_db": 30.0}]}})";

TEST_F(ConstellationTest, ARotatedDvbt2CarriersPointsLieOnTheRotatedLattice) {
    load_scene(kRotatedScene);
    channel_record ch = locked(terrestrial_channel(522000000, 8000000));
    ASSERT_EQ(ch.rotated, 1);
    ASSERT_EQ(ch.constellation, SILABS_QAM64);
    // No BER before BCH measured yet: no wider scatter either.
    ch.bch_ber = 0;
    const uint64_t before = plat_monotonic_us();
    const auto points = collect(ch, 200);
    EXPECT_GE(plat_monotonic_us() - before, 1000000u) << "200 points come in a second";
    ASSERT_GE(points.size(), 195u);
    // Turned back by the rotation, the points lie within the spread of the MER, (380 - MER) / 20
    // units, and the dither of the ideal lattice scaled by 19/20.
    int c = 0, s = 0;
    iq_rotation(SILABS_QAM64, &c, &s);
    const int spread = (380 - ch.mer) / 20;
    const auto levels = iq_ideal_levels(SILABS_QAM64);
    for (uint16_t p : points) {
        const double x = point_i(p), y = point_q(p);
        const double i = (x * c + y * s) / 1000.0 * 20 / 19, q = (y * c - x * s) / 1000.0 * 20 / 19;
        EXPECT_LE(std::abs(i - iq_slice(levels, static_cast<int>(std::lround(i)))), spread + 3) << i;
        EXPECT_LE(std::abs(q - iq_slice(levels, static_cast<int>(std::lround(q)))), spread + 3) << q;
    }
    // Unturned, they are off the plain lattice by far more.
    EXPECT_LT(iq_ring_mer(points.data(), static_cast<int>(points.size()), SILABS_QAM64, 0),
              iq_ring_mer(points.data(), static_cast<int>(points.size()), SILABS_QAM64, 1) - 60);
}

TEST_F(ConstellationTest, APointWithBothBytesZeroIsNotStored) {
    // A clean rotated QPSK point near the origin never comes out as (0, 0): its synthesis and its
    // dither keep whatever lands there out of the ring.
    load_scene(kRotatedScene);
    channel_record ch = locked(terrestrial_channel(522000000, 8000000));
    ch.constellation = code_from<channel_constellation_code>(SILABS_QPSK);
    ch.mer = 380;
    const auto points = collect(ch, 400);
    EXPECT_TRUE(std::none_of(points.begin(), points.end(), [](uint16_t p) { return p == 0; }));
}

// ---- the thread ------------------------------------------------------------------------------------

// The shared record as the thread leaves it (it writes it under the GUI mutex).
channel_record shared_record() {
    const gui_guard hold;
    return current_channel;
}

std::atomic<int> g_window{WINDOW_SPECTRUM};
std::atomic<int> g_focus_asked{0};
std::atomic<int> g_count_set{-1};

TEST_F(ConstellationTest, TheThreadCollectsPointsOnTheConstellationScreenAndIdlesOnTheSpectrum) {
    load_scene(R"({"terrestrial": {"carriers": [
        {"standard": "DVB-C", "frequency_mhz": 314, "symbol_rate_ksps": 6875, "constellation": "64QAM",
         "level_dbuv": 60.0, "cn_db": 33.0, "mer_db": 32.5}]}})");
    channel_record ch = terrestrial_channel(314000000, 8000000);
    captured_stdout([&] { tune_for_measurement(&ch); });
    current_channel = ch;
    current_channel.lock = 1;
    screen_link_hooks hooks{};
    hooks.focused_window = [] {
        ++g_focus_asked;
        return g_window.load();
    };
    hooks.constellation_set_count = [](int bytes) { g_count_set = bytes; };
    screen_link_set_hooks(hooks);
    g_window = WINDOW_SPECTRUM;
    testing::internal::CaptureStdout();
    ASSERT_EQ(constellation_thread_start(&current_channel, nullptr, nullptr), 0);
    auto wait_for = [](auto done) {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return done();
    };
    // The Spectrum screen: the thread loads the firmware, then only clears the lock.
    EXPECT_TRUE(wait_for([] { return demod_firmware_loaded && shared_record().lock == 0; }));
    EXPECT_EQ(constellation_state.valid_count, 0);
    // Idle, a pass every second.
    g_focus_asked = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_LE(g_focus_asked, 3);
    EXPECT_GE(g_focus_asked, 1);
    // The Constellation screen: locked, measured, points collected and counted to the screen.
    g_window = WINDOW_CONSTELLATION;
    EXPECT_TRUE(wait_for([] { return shared_record().lock == 1 && constellation_state.valid_count >= 400; }));
    EXPECT_EQ(shared_record().standard, SILABS_DVB_C);
    EXPECT_NEAR(shared_record().mer, 325, 6);
    EXPECT_TRUE(wait_for([] { return g_count_set >= 800; }));
    qv7_constellation_stop();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Iniciando qv7_constellation" + std::string(66, '.')), std::string::npos);
    EXPECT_NE(out.find("qv7_constellation_stop: cancelling thread ...OK"), std::string::npos);
}

// A satellite channel just tuned has no level yet; a lock found before its first level pass must not
// estimate the channel's noise from the missing level (the C/N of the passes after would read the
// level over a noise thousands of dB down).
TEST_F(ConstellationTest, ALockBeforeTheFirstLevelLeavesTheSatelliteNoiseEstimateAsItIs) {
    load_scene(R"({"satellite": {"carriers": [
        {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
         "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 60.0, "cn_db": 14.5, "mer_db": 14.0}]}})");
    channel_record ch = satellite_channel(11362000, 1, 29700000);
    captured_stdout([&] { tune_for_measurement(&ch); });
    current_channel = ch;
    current_channel.level = kLevelUnmeasured;
    current_channel.noise_level = 0;
    screen_link_hooks hooks{};
    hooks.focused_window = [] { return static_cast<int>(WINDOW_CONSTELLATION); };
    screen_link_set_hooks(hooks);
    testing::internal::CaptureStdout();
    ASSERT_EQ(constellation_thread_start(&current_channel, nullptr, nullptr), 0);
    bool locked = false;
    for (int i = 0; i < 1200 && !locked; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const gui_guard hold;
        locked = current_channel.lock == 1 && current_channel.mer >= 11;
    }
    qv7_constellation_stop();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(locked) << out;
    EXPECT_EQ(current_channel.noise_level, 0);
    EXPECT_EQ(current_channel.level, kLevelUnmeasured);
}

// A channel changed before the spectrum thread has moved the tuner: the demodulator still sees the
// carrier of the channel before, which the terrestrial search locks as the standard it is. The new
// channel's record must stay unmeasured until the tuner is on it, and then take its own carrier.
TEST_F(ConstellationTest, ALockFoundBeforeTheTunerMovesIsNotTheNewChannels) {
    load_scene(R"({"terrestrial": {"carriers": [
        {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60.0, "cn_db": 30.0, "mer_db": 29.6},
        {"standard": "DVB-C", "frequency_mhz": 306, "symbol_rate_ksps": 6875, "constellation": "64QAM",
         "level_dbuv": 60.0, "cn_db": 36.0, "mer_db": 35.0}]}})");
    channel_record before = terrestrial_channel(474000000, 8000000);
    captured_stdout([&] { tune_for_measurement(&before); });
    front_end_tuned(before.frequency);
    channel_record next = terrestrial_channel(306000000, 8000000);
    {
        const gui_guard hold;
        current_channel = next;
        channel_mark_unmeasured(current_channel);
    }
    screen_link_hooks hooks{};
    hooks.focused_window = [] {
        ++g_focus_asked;
        return static_cast<int>(WINDOW_CONSTELLATION);
    };
    screen_link_set_hooks(hooks);
    testing::internal::CaptureStdout();
    ASSERT_EQ(constellation_thread_start(&current_channel, nullptr, nullptr), 0);
    auto wait_for = [](auto done) {
        for (int i = 0; i < 1200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return done();
    };
    // Passes enough for the search to lock the carrier the tuner holds, and to measure it.
    EXPECT_TRUE(wait_for([] { return demod_firmware_loaded != 0; }));
    g_focus_asked = 0;
    EXPECT_TRUE(wait_for([] { return g_focus_asked >= 15 || shared_record().lock == 1; }));
    const channel_record untuned = shared_record();
    EXPECT_EQ(untuned.lock, 0);
    EXPECT_EQ(untuned.mer, 0);
    // The tuner on the new channel: its own carrier is locked and measured.
    tune_frequency(next.frequency, next.bandwidth, BAND_TERRESTRIAL, TUNER_MODE_DVB_T, TUNE_FULL,
                   &next.rf_path);
    front_end_tuned(next.frequency);
    EXPECT_TRUE(wait_for([] {
        const channel_record r = shared_record();
        return r.lock == 1 && r.mer >= 330;
    }));
    qv7_constellation_stop();
    const std::string out = testing::internal::GetCapturedStdout();
    const channel_record tuned = shared_record();
    EXPECT_EQ(tuned.standard, SILABS_DVB_C) << out;
    EXPECT_NEAR(tuned.mer, 350, 6);
}

// The thread's first cycle downloads the firmware (about a second on the board) and then restores
// the LNB output with DiSEqC tones, each waiting for the bus (at most 200 ms on the front end's
// clock). Only the test thread moves the test clock here, and it does not while it waits in the
// stop's join: a step that the stop does not end outlasts the join. The stop comes as the download
// begins, or once the firmware runs and the thread turns to the LNB output with the bus busy; it
// must find the thread ended. Each case starts the program's one thread, in a process of its own.
class ConstellationStopTest : public ConstellationTest {
  protected:
    void stop_during_first_cycle(bool after_download) {
        bench_si2183_get()->set_diseqc_busy(-1);
        bench_clock_set_virtual(true, true);
        screen_link_hooks hooks{};
        hooks.focused_window = [] { return static_cast<int>(WINDOW_SPECTRUM); };
        screen_link_set_hooks(hooks);
        testing::internal::CaptureStdout();
        ASSERT_EQ(constellation_thread_start(&current_channel, nullptr, nullptr), 0);
        if (after_download) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!demod_firmware_loaded && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool loaded = demod_firmware_loaded;
        qv7_constellation_stop();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, after_download) << out;
        // The thread's own lines (a tone it gave up) may come between the stop's prefix and its OK.
        const size_t stop = out.find("qv7_constellation_stop: cancelling thread ...");
        ASSERT_NE(stop, std::string::npos) << out;
        EXPECT_NE(out.find("OK\n", stop), std::string::npos) << out;
        EXPECT_EQ(out.find("Force kill"), std::string::npos) << out;
        // A download that the stop cut short leaves the firmware to the next start.
        EXPECT_EQ(demod_firmware_loaded != 0, after_download) << out;
    }
};

TEST_F(ConstellationStopTest, AStopAsTheFirmwareDownloadBeginsEndsTheThreadWithinItsJoin) {
    stop_during_first_cycle(false);
}

TEST_F(ConstellationStopTest, AStopAsTheLnbOutputIsRestoredOnABusyBusEndsTheThreadWithinItsJoin) {
    stop_during_first_cycle(true);
}
}  // namespace
