// The spectrum thread's passes against the scene, by the focused window: the Spectrum screen's
// sweep (the trace shows the scene's carrier where it lies and moves with the scene), the reference
// level's ranging, a span that cannot be swept, the measurement screens keeping the shared record's
// level and C/N (and tuning again a channel whose tuning the tuner missed), the Echoes screen's
// profile, a window of no interest leaving the front end alone, and the thread's banner, period and
// stop.
#include "measure/analyser_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/models/i2c_bus.h"
#include "bench/models/rf_scene.h"
#include "bench/models/si2183.h"
#include "bench/models/tuners.h"
#include "bench/seam/bench.h"
#include "core/beeper.h"
#include "core/config.h"
#include "core/gui_lock.h"
#include "core/lnb_state.h"
#include "core/refresh.h"
#include "core/utils.h"
#include "frontend/front_end.h"
#include "frontend/lnb.h"
#include "measure/analyser_view.h"
#include "measure/calibration.h"
#include "measure/demod_cycle.h"
#include "measure/echo.h"
#include "measure/screen_link.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

std::atomic<int> g_window{WINDOW_OTHER};
std::atomic<int> g_focus_asked{0};
std::atomic<int> g_echo_traces{0};
std::atomic<int> g_warnings{-1};

// A scene of one DVB-T carrier (with an echo of 10 us at -10 dB when asked).
std::string one_carrier(int mhz, double level, bool echo = false) {
    return R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "DVB-T", "frequency_mhz": )" +
           std::to_string(mhz) + R"(, "bandwidth_mhz": 8, "constellation": "64QAM", "code_rate": "2/3",
         "guard_interval": "1/4", "fft": "8K", "level_dbuv": )" +
           std::to_string(level) + R"(, "cn_db": 30.0, "mer_db": 29.5)" +
           (echo ? R"(, "echoes": [{"delay_us": 10.0, "level_db": -10}])" : "") + "}]}}";
}

class SpectrumThreadTest : public MeasureTest {
  protected:
    void SetUp() override {
        MeasureTest::SetUp();
        screen_link_hooks hooks{};
        hooks.focused_window = [] {
            ++g_focus_asked;
            return g_window.load();
        };
        hooks.echoes_set_trace = [](int present) { g_echo_traces += present; };
        hooks.spectrum_set_warning = [](int flag) { g_warnings = flag; };
        screen_link_set_hooks(hooks);
        spectrum_thread_reset();
        captured_stdout([] { spectrum_thread_begin(&current_channel); });
        g_echo_traces = 0;
        config.span = 3;  // 50 MHz
    }
    void TearDown() override {
        screen_link_set_hooks({});
        MeasureTest::TearDown();
    }
    // The shared record on a channel of the scene.
    void choose(uint32_t hz) { current_channel = terrestrial_channel(hz, 8000000); }
    // The shared record on a DVB-S2 carrier of the given level at 11362 MHz H (a cable floor of 25 dBuV
    // per 8 MHz), the demodulator booted, the LNB supply on.
    void on_satellite_carrier(int level_dbuv) {
        load_scene(R"({"satellite": {"noise_floor_dbuv": 25, "carriers": [{"standard": "DVB-S2",
            "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000, "constellation": "8PSK",
            "level_dbuv": )" +
                   std::to_string(level_dbuv) + R"(, "cn_db": 14.5}]}})");
        current_channel = satellite_channel(11362000, 1, 29700000);
        captured_stdout([&] {
            boot_demodulator();
            lnb_record.mode = LNB_MODE_AUTO;
        });
    }
    std::string passes(int window, int n) {
        g_window = window;
        return captured_stdout([&] {
            for (int i = 0; i < n; ++i) ASSERT_EQ(spectrum_thread_pass(), 1);
        });
    }
    // The display point where the trace's carrier is centred: the middle of its points above the
    // floor by half the peak's height.
    static double carrier_centre() {
        const int top = trace_max(spectrum_trace, kSpectrumTracePoints);
        const int bottom = *std::min_element(spectrum_trace + 10, spectrum_trace + kSpectrumTracePoints - 10);
        double sum = 0;
        int n = 0;
        for (int i = 0; i < kSpectrumTracePoints; ++i)
            if (spectrum_trace[i] > (top + bottom) / 2) sum += i, ++n;
        return n ? sum / n : -1;
    }
};

TEST_F(SpectrumThreadTest, TheSpectrumScreenShowsTheCarrierWhereItLiesAndFollowsTheScene) {
    load_scene(one_carrier(474, 60));
    choose(474000000);
    passes(WINDOW_SPECTRUM, 2);
    // 50 MHz over 264 points: the carrier at the centre, its top at its level per resolution band.
    EXPECT_NEAR(carrier_centre(), 132, 3);
    // The scene's carrier moves 16 MHz up: the trace follows, 16 x 264 / 50 points to the right.
    load_scene(one_carrier(490, 60));
    passes(WINDOW_SPECTRUM, 1);
    EXPECT_NEAR(carrier_centre(), 132 + 16.0 * 264 / 50, 3);
    // The level of the channel (now empty at 474 MHz) is the floor's.
    EXPECT_LT(current_channel.level, 300);
}

// The automatic reference after passes over a steady trace: up in 10 dB steps while the trace's top
// (whole dB) stands at least 2 dB above it, down while it stands more than 14 dB below.
int settled_reference(int start, int top) {
    int r = start;
    while (top >= r + 2) r += 10;
    while (top < r - 14 && r > 50) r -= 10;
    return r;
}

TEST_F(SpectrumThreadTest, TheAutomaticReferenceLevelFollowsTheTracesTop) {
    config.spect_reflev = 0;
    ASSERT_EQ(spectrum_get_ref_level(), kReferenceLevelAtStart);
    choose(474000000);
    for (double level : {100.0, 45.0}) {
        SCOPED_TRACE(level);
        load_scene(one_carrier(474, level));
        const int start = spectrum_get_ref_level();
        passes(WINDOW_SPECTRUM, 1);
        passes(WINDOW_SPECTRUM, 16);
        EXPECT_EQ(spectrum_get_ref_level(), settled_reference(start, trace_max(spectrum_trace, 264) / 32));
        EXPECT_NE(spectrum_get_ref_level(), start);
    }
    // A fixed reference is the setting's, whatever the trace.
    config.spect_reflev = 3;
    passes(WINDOW_SPECTRUM, 1);
    EXPECT_EQ(spectrum_get_ref_level(), 70);
    EXPECT_NE(g_warnings, -1);
}

TEST_F(SpectrumThreadTest, ASpanThatCannotBeSweptIsReportedOnceAndThePassGoesOn) {
    load_scene(one_carrier(474, 60));
    choose(474000000);
    config.span = 8;
    std::fill(std::begin(spectrum_trace), std::end(spectrum_trace), int16_t{7});
    const std::string out = passes(WINDOW_SPECTRUM, 5);
    const std::string line = "Error in composicion_espectro: valor de span erroneo (8)!!!!\n";
    EXPECT_NE(out.find(line), std::string::npos);
    EXPECT_EQ(out.find(line), out.rfind(line)) << "printed once, not on every pass";
    EXPECT_EQ(spectrum_trace[100], 7) << "nothing swept";
    config.span = 3;
    passes(WINDOW_SPECTRUM, 1);
    EXPECT_NE(spectrum_trace[100], 7);
}

TEST_F(SpectrumThreadTest, ChannelInfoKeepsTheSharedRecordsLevelAndCn) {
    load_scene(one_carrier(474, 60));
    choose(474000000);
    captured_stdout([&] { boot_demodulator(); });
    passes(WINDOW_CHANNEL_INFO, 8);
    EXPECT_EQ(current_channel.kind, CHANNEL_KIND_DIGITAL);
    EXPECT_NEAR(current_channel.level, 600, 6);
    EXPECT_NEAR(current_channel.cn, 300, 15);
    // Another channel of the plan: retuned, measured afresh.
    load_scene(one_carrier(522, 70));
    choose(522000000);
    passes(WINDOW_CHANNEL_INFO, 8);
    EXPECT_NEAR(current_channel.level, 700, 6);
}

TEST_F(SpectrumThreadTest, ARetunedChannelHasNoLevelUntilAPassMeasuresIt) {
    load_scene(one_carrier(474, 60));
    choose(474000000);
    captured_stdout([&] { boot_demodulator(); });
    passes(WINDOW_CHANNEL_INFO, 8);
    ASSERT_NEAR(current_channel.level, 600, 6);
    ASSERT_NEAR(current_channel.cn, 300, 15);
    // The record moved onto an empty channel with the values it held: the retune's pass leaves it
    // with none, the next one measures the floor.
    current_channel.frequency = 546000000;
    passes(WINDOW_CHANNEL_INFO, 1);
    EXPECT_EQ(current_channel.level, kLevelUnmeasured);
    EXPECT_EQ(current_channel.cn, kLevelUnmeasured);
    passes(WINDOW_CHANNEL_INFO, 2);
    EXPECT_LT(current_channel.level, 300);
    EXPECT_NE(current_channel.level, kLevelUnmeasured);
    EXPECT_LT(current_channel.cn, 100);
    EXPECT_NE(current_channel.cn, kLevelUnmeasured);
}

// A PAL carrier (CH22) chosen on Channel Info after a DVB-T carrier (CH21) that had been chosen after
// it, the analog/digital setting on Auto: the pass that finds the channel analog while it was taken
// for digital (the kind the DVB-T channel left) has no analog trace of its own, since the trace is
// captured for analog channels only; the last one was the DVB-T channel's, taken while that was still
// taken for analog. None of the DVB-T carrier's readings off it is the PAL carrier's: from that pass
// on, every analog value is unmeasured or the scene's.
TEST_F(SpectrumThreadTest, AnAnalogCarrierAfterADigitalOneReadsNoneOfTheDigitalOnesValues) {
    load_scene(R"({"terrestrial": {"noise_floor_dbuv": -20, "carriers": [
        {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": 60,
         "cn_db": 28.5},
        {"standard": "analog", "frequency_mhz": 479.25, "level_dbuv": 60, "cn_db": 38, "va_db": 12,
         "sound_offset_mhz": 5.5}]}})");
    config.admode = ADMODE_AUTO;
    config.mode = MODE_CHANNEL;
    config.audio_carrier = 1;
    current_channel = terrestrial_channel(482000000, 8000000, CHANNEL_KIND_ANALOG);
    captured_stdout([&] { boot_demodulator(); });
    passes(WINDOW_CHANNEL_INFO, 8);
    ASSERT_EQ(current_channel.kind, CHANNEL_KIND_ANALOG);
    ASSERT_NEAR(current_channel.analog_cn, 380, 15);
    channel_set_frequency(current_channel, 474000000);
    passes(WINDOW_CHANNEL_INFO, 8);
    ASSERT_EQ(current_channel.kind, CHANNEL_KIND_DIGITAL);
    channel_set_frequency(current_channel, 482000000);
    std::string read;
    bool analog = false;
    for (int pass = 0; pass < 12; ++pass) {
        passes(WINDOW_CHANNEL_INFO, 1);
        if (current_channel.kind != CHANNEL_KIND_ANALOG) continue;
        analog = true;
        const channel_record& c = current_channel;
        auto own = [](int32_t value, int scene, int tolerance) {
            return value == kLevelUnmeasured || std::abs(value - scene) <= tolerance;
        };
        if (!own(c.analog_level, 600, 10) || !own(c.audio_level, 480, 15) || !own(c.va, 120, 15) ||
            !own(c.analog_cn, 380, 20))
            read += " pass " + std::to_string(pass) + ": video " + std::to_string(c.analog_level) +
                    " audio " + std::to_string(c.audio_level) + " V/A " + std::to_string(c.va) + " C/N " +
                    std::to_string(c.analog_cn);
    }
    EXPECT_TRUE(analog) << "the PAL carrier never read analog";
    EXPECT_EQ(read, "");
    config.admode = ADMODE_AUTO;
}

// The antenna-aiming tone by level follows a measured level only: a pass that measures nothing (the
// one after an attenuator change) on a channel with no level yet leaves the tone as it was.
TEST_F(SpectrumThreadTest, TheAimingToneByLevelWaitsForAMeasuredLevel) {
    load_scene(one_carrier(474, 60));
    choose(474000000);
    captured_stdout([&] { boot_demodulator(); });
    passes(WINDOW_CHANNEL_INFO, 8);
    config.aim_antenna = 2;
    auto period = [] {
        const std::lock_guard<std::mutex> hold(sound_mutex);
        return sound_state.period;
    };
    auto set_period = [](int ms) {
        const std::lock_guard<std::mutex> hold(sound_mutex);
        sound_state.period = ms;
    };
    set_period(1);
    passes(WINDOW_CHANNEL_INFO, 1);
    const int measured = period();
    EXPECT_GT(measured, 1) << "the tone follows the measured level";
    set_period(1);
    current_channel.level = kLevelUnmeasured;
    current_channel.settling = 1;
    passes(WINDOW_CHANNEL_INFO, 1);
    EXPECT_EQ(period(), 1) << "a tone set from no level";
    config.aim_antenna = 0;
}

TEST_F(SpectrumThreadTest, SatelliteChannelInfoReadsItsLevelFromTheCentreOnEveryPass) {
    // A 40 dBuV carrier on a cable with a floor of 25 dBuV per 8 MHz: 40.5 dBuV in the symbol-rate
    // band. The passes that sweep the channel for its noise (the first one, and the first one that
    // finds the demodulator locked) must not show the sweep's band power, the Spectrum screen's
    // wider measure, as the channel's level.
    on_satellite_carrier(40);
    std::vector<int> levels;
    for (int pass = 0; pass < 12; ++pass) {
        // The constellation thread locks the demodulator once the channel is tuned.
        if (pass == 1) captured_stdout([&] { lock_and_measure(&current_channel); });
        passes(WINDOW_CHANNEL_INFO, 1);
        levels.push_back(current_channel.level);
    }
    ASSERT_EQ(current_channel.lock, 1);
    for (size_t pass = 0; pass < levels.size(); ++pass) {
        if (levels[pass] == kLevelUnmeasured) continue;
        EXPECT_NEAR(levels[pass], 405, 4) << "pass " << pass;
    }
}

// The constellation thread re-initialises the demodulator up to a second after the retune that asked
// for it (it sleeps its idle second while the Spectrum screen is shown): by then the remote side may
// have gone to the Spectrum screen, whose sweep holds the satellite gain stage on the FPGA's gain word.
// That late re-initialisation leaves the stage to the sweep, and the Spectrum screen's level holds;
// the next retune of a measurement gives the stage back to the demodulator's AGC, and a
// re-initialisation after it keeps it there.
TEST_F(SpectrumThreadTest, ALateReinitialisationOnTheOtherThreadLeavesTheSweepsSatelliteGainWord) {
    on_satellite_carrier(70);
    const auto demod = bench_si2183_get();
    ASSERT_TRUE(demod);
    // The constellation thread's pass that a retune asked for, begun while its screen was focused, on
    // a copy of the record.
    auto late_reinitialisation = [&] {
        channel_record copy = current_channel;
        std::thread other([&] { demod_lock_and_measure(&demod_front_end, &copy, &demod_reinit, 1); });
        other.join();
    };
    // Measured and locked on the Constellation screen first.
    passes(WINDOW_CONSTELLATION, 1);
    captured_stdout([&] { lock_and_measure(&current_channel); });
    passes(WINDOW_CONSTELLATION, 6);
    ASSERT_NEAR(current_channel.level, 701, 5) << "Constellation";
    // The Spectrum screen, the Constellation screen for a pass (its retune asks for the
    // re-initialisation), the Spectrum screen again before that comes.
    passes(WINDOW_SPECTRUM, 2);
    passes(WINDOW_CONSTELLATION, 1);
    ASSERT_NE(demod_reinit, 0) << "the retune asks for a re-initialisation";
    passes(WINDOW_SPECTRUM, 4);
    const int swept = current_channel.level;
    ASSERT_NEAR(swept, 701, 10);
    captured_stdout(late_reinitialisation);
    EXPECT_FALSE(demod->agc_drives(true)) << "the sweep's gain word holds the stage";
    for (int pass = 0; pass < 4; ++pass) {
        passes(WINDOW_SPECTRUM, 1);
        EXPECT_NEAR(current_channel.level, swept, 5)
            << "Spectrum after the late re-initialisation, pass " << pass;
    }
    // Back on the Constellation screen: the retune hands the stage to the AGC, the re-initialisation
    // after it leaves it there.
    passes(WINDOW_CONSTELLATION, 1);
    EXPECT_TRUE(demod->agc_drives(true)) << "the retune gives the stage to the AGC";
    captured_stdout(late_reinitialisation);
    EXPECT_TRUE(demod->agc_drives(true));
    captured_stdout([&] { lock_and_measure(&current_channel); });
    passes(WINDOW_CONSTELLATION, 6);
    EXPECT_NEAR(current_channel.level, 701, 5) << "Constellation after the Spectrum screen";
}

// The demodulator's cycle writes its own AGC reading into the shared record (its screen was focused a
// moment ago, or it wakes with the remote side's next screen) while the Spectrum screen's gain word
// holds the gain stage: the sweep's level is still corrected for the gains it set.
TEST_F(SpectrumThreadTest, TheSpectrumScreensLevelKeepsTheGainStateItsSweepSet) {
    load_scene(one_carrier(474, 55));
    choose(474000000);
    passes(WINDOW_SPECTRUM, 4);
    ASSERT_NEAR(current_channel.level, 550, 5);
    for (const uint32_t foreign : {94u, 0u, 200u}) {
        SCOPED_TRACE(foreign);
        {
            const gui_guard hold;
            current_channel.agc_index = foreign;
        }
        passes(WINDOW_SPECTRUM, 1);
        EXPECT_NEAR(current_channel.level, 550, 5);
    }
}

// The focus leaves the Spectrum screen while its pass runs (for the home screen, the remote screen or
// a graph screen): the pass still measures with the gains its sweep set, not with the demodulator's
// AGC reading, which says nothing about the gain word the sweep put on the gain stage.
std::atomic<int> g_spectrum_shown{1};
const spectrum_view_hooks kSpectrumView{[] { return g_spectrum_shown.load(); }};

TEST_F(SpectrumThreadTest, ASpectrumPassWhoseScreenLostTheFocusKeepsItsGains) {
    spectrum_view_set_hooks(&kSpectrumView);
    captured_stdout([&] { boot_demodulator(); });
    for (const int level : {40, 55, 70}) {
        SCOPED_TRACE(level);
        load_scene(one_carrier(474, level));
        choose(474000000);
        // The demodulator runs the channel (Channel Info before), then the Spectrum screen is chosen.
        passes(WINDOW_CHANNEL_INFO, 8);
        captured_stdout([&] { lock_and_measure(&current_channel); });
        g_spectrum_shown = 1;
        passes(WINDOW_SPECTRUM, 4);
        ASSERT_NEAR(current_channel.level, 10 * level, 5);
        // The pass began on the Spectrum screen; by its level capture another screen has the focus.
        g_spectrum_shown = 0;
        for (int pass = 0; pass < 3; ++pass) {
            passes(WINDOW_SPECTRUM, 1);
            EXPECT_NEAR(current_channel.level, 10 * level, 5) << "pass " << pass;
        }
    }
    spectrum_view_set_hooks(nullptr);
}

// A high-band vertical channel chosen before the demodulator's firmware runs (just after start):
// its passes tune it without the supply and tone, which need the firmware, and the firmware's load
// restores the supply chosen before for another channel. The first pass with the firmware puts the
// channel's own supply and tone on the cable.
TEST_F(SpectrumThreadTest, AChannelTunedBeforeTheFirmwareRanGetsItsSupplyAndToneOnceItRuns) {
    current_channel = satellite_channel(12012000, POL_VERTICAL_HIGH, 37125000);
    captured_stdout([] {
        lnb_record.mode = LNB_MODE_AUTO;
        lnb_select_supply(POL_HORIZONTAL);
    });
    ASSERT_FALSE(demod_firmware_loaded);
    passes(WINDOW_CHANNEL_INFO, 2);
    captured_stdout([&] { boot_demodulator(); });
    passes(WINDOW_CHANNEL_INFO, 2);
    const rf_lnb_inputs cable = rf_scene_lnb_inputs();
    EXPECT_GT(cable.supply_dv, 0);
    EXPECT_LT(cable.supply_dv, 160) << "13 V for a vertical channel";
    EXPECT_TRUE(cable.tone) << "the high band's tone";
}

TEST_F(SpectrumThreadTest, ATuningTheTunerMissedIsTriedAgainByTheNextPasses) {
    // The terrestrial tuner does not answer while the pass tunes the channel (its bus taken by the
    // demodulator's start): the later passes open and tune it, and measure the channel's level.
    load_scene(one_carrier(474, 60));
    choose(474000000);
    captured_stdout([&] { boot_demodulator(); });
    const auto bus = bench_i2c_bus_get(2);
    bus->set_fault(0x60, bench_i2c_fault::nack);
    passes(WINDOW_CHANNEL_INFO, 1);
    bus->clear_faults();
    passes(WINDOW_CHANNEL_INFO, 8);
    EXPECT_EQ(current_channel.attenuator, ATTENUATOR_DIRECT);
    EXPECT_NEAR(current_channel.level, 600, 6);
}

TEST_F(SpectrumThreadTest, TheEchoesScreenMeasuresTheLockedChannelsProfile) {
    load_scene(one_carrier(474, 60, true));
    choose(474000000);
    captured_stdout([&] { boot_demodulator(); });
    passes(WINDOW_ECHOES, 2);
    // The constellation thread's part: the lock.
    captured_stdout([&] { lock_and_measure(&current_channel, 12); });
    ASSERT_EQ(current_channel.lock, 1u);
    passes(WINDOW_ECHOES, 3);
    EXPECT_GE(g_echo_traces, 1);
    EXPECT_EQ(current_channel.echoes, 1);
    EXPECT_EQ(echo_trace[kEchoMainPath], 0);
}

TEST_F(SpectrumThreadTest, AWindowOfNoInterestLeavesTheFrontEndAlone) {
    load_scene(one_carrier(474, 60));
    choose(474000000);
    passes(WINDOW_SPECTRUM, 1);
    const size_t words = bench_log_lines("fpga.log").size();
    const auto before = current_channel;
    passes(WINDOW_LAUNCHER, 3);
    passes(WINDOW_OTHER, 3);
    EXPECT_EQ(bench_log_lines("fpga.log").size(), words);
    EXPECT_EQ(current_channel.level, before.level);
}

TEST_F(SpectrumThreadTest, TheThreadNamesItselfPassesAtItsPeriodAndStops) {
    load_scene(one_carrier(474, 60));
    choose(474000000);
    g_window = WINDOW_LAUNCHER;
    gui_request_refresh_reset();
    testing::internal::CaptureStdout();
    ASSERT_EQ(spectrum_thread_start(&current_channel, nullptr, nullptr), 0);
    // A pass asks once which window has the focus, and lasts at least 150 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_focus_asked = 0;
    const auto since = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int passes = g_focus_asked;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
            .count();
    EXPECT_LE(passes, ms / 150 + 1);
    EXPECT_GE(passes, 3);
    // On Channel Info the record is kept current: its level settles on the scene's.
    g_window = WINDOW_CHANNEL_INFO;
    auto level = [] {
        // The shared record is written under the GUI mutex.
        const gui_guard hold;
        return current_channel.level;
    };
    for (int i = 0; i < 400 && std::abs(level() - 600) > 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_NEAR(level(), 600, 6);
    qv7_spectrum_stop();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Iniciando qv7_spectrum" + std::string(66, '.')), std::string::npos);
    EXPECT_NE(out.find("qv7_spectrum_stop: cancelling thread ...OK"), std::string::npos);
}

// Channel Info ranges the attenuator now and then, up to 21 tries of two level readings each;
// on an empty channel the reading of the noise is never steady and the ranging lasts about a
// second. A stop requested meanwhile must end the thread within its join, the try under way the
// last one.
TEST_F(SpectrumThreadTest, AStopDuringTheAttenuatorRangingEndsTheThreadWithinItsJoin) {
    load_scene(R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": []}})");
    choose(602000000);
    g_window = WINDOW_CHANNEL_INFO;
    const auto tuner = bench_ter_tuner_get();
    g_focus_asked = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(spectrum_thread_start(&current_channel, nullptr, nullptr), 0);
    // The tuning pass reads the level too; the passes after it do not until the ranging is due.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_focus_asked < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before = tuner->detector_reads();
    while (tuner->detector_reads() == before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int at_stop = tuner->detector_reads();
    qv7_spectrum_stop();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(at_stop, before) << "the ranging never read the level\n" << out;
    // The thread's own lines may come between the stop's prefix and its OK.
    const size_t stop = out.find("qv7_spectrum_stop: cancelling thread ...");
    ASSERT_NE(stop, std::string::npos) << out;
    EXPECT_NE(out.find("OK\n", stop), std::string::npos) << out;
    EXPECT_EQ(out.find("Force kill"), std::string::npos) << out;
    // A level reading takes 16 detector reads: the try under way has two.
    EXPECT_LE(tuner->detector_reads() - at_stop, 32);
}

std::atomic<int> g_passes{0};
std::atomic<int> g_redraws{0};
char g_screen_token;  // stands for the focused screen; the toolkit's objects are not needed here

TEST_F(SpectrumThreadTest, EveryPassIsDrawnAlsoWhenItsWorkEndsSoonerThanTheLastOnes) {
    load_scene(one_carrier(474, 60));
    choose(474000000);
    screen_link_hooks hooks{};
    // Every other pass works 25 ms longer, so the pass after it asks for its redraw 25 ms less
    // than a period after the last honoured one.
    hooks.focused_window = [] {
        if (g_passes++ % 2) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return static_cast<int>(WINDOW_SPECTRUM);
    };
    hooks.focused_object = [] { return reinterpret_cast<gui_object*>(&g_screen_token); };
    screen_link_set_hooks(hooks);
    refresh_set_hooks({[](gui_object*) { ++g_redraws; }, nullptr});
    // The passes' timing is the real clock's (the thread's waits are real ones).
    bench_clock_set_virtual(false);
    gui_request_refresh_reset();
    g_passes = 0;
    g_redraws = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(spectrum_thread_start(&current_channel, nullptr, nullptr), 0);
    const bool passed = wait_until([] { return g_passes >= 16; });
    qv7_spectrum_stop();
    testing::internal::GetCapturedStdout();
    refresh_set_hooks({});
    bench_clock_set_virtual(true);
    EXPECT_TRUE(passed) << g_passes << " passes";
    // The last pass may have been stopped before its redraw.
    EXPECT_GE(g_redraws, g_passes - 1) << g_passes << " passes";
}

}  // namespace
