// The C/N of terrestrial carriers against the scene: weak and strong, clean and with echoes, of every
// standard from 0 to 45 dB, each within 0.5 dB of the scene's (the carrier's own power over the
// noise's, the noise the floor beside the channel, which neither a floor under the integration nor the
// leakage of a strong band may hide); an empty channel reads under 1 dB, whatever the level of its
// noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/channel.h"
#include "core/config.h"
#include "measure/acquire.h"
#include "measure/analyser_view.h"
#include "measure/demod_cycle.h"
#include "measure/front_end_gain.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

class CarrierToNoiseTest : public MeasureTest {
  protected:
    // The level side's passes on a channel at 474 MHz of the scene (of the raster's width), as
    // Channel Info runs them; with spectrum, then as the Spectrum screen does: the tuner on its 10 MHz
    // filter, the floor searched a little wider.
    channel_record measure(const std::string& scene, uint32_t raster_hz = 8000000, bool spectrum = false) {
        channel_record ch = channel_on(scene, raster_hz);
        captured_stdout([&] {
            range_on(ch, spectrum);
            gain_state gain = gain_taken(ch);
            for (int i = 0; spectrum && i < 4; ++i) spectrum_acquire(&ch, gain, 1, 0, 0, 0);
            gain_report(ch, gain);
        });
        return ch;
    }
    // The scene loaded and the demodulator's cycle reset: the channel at 474 MHz of the raster's width.
    channel_record channel_on(const std::string& scene, uint32_t raster_hz = 8000000) {
        load_scene(scene);
        demod_cycle_reset();
        return terrestrial_channel(474000000, raster_hz);
    }
    // The demodulator booted, the channel tuned and its level side's passes run; with spectrum, the
    // tuner then on the Spectrum screen's 10 MHz filter.
    void range_on(channel_record& ch, bool spectrum) {
        boot_demodulator();
        tune_for_measurement(&ch);
        measure_level_passes(&ch, 4);
        if (spectrum)
            tune_frequency(474000000, 10000000, BAND_TERRESTRIAL, TUNER_MODE_LEVEL, TUNE_FULL, &ch.rf_path);
    }
    // A scene of one DVB-T carrier at 474 MHz over a floor (dBuV in 8 MHz) far below its noise.
    static std::string carrier_scene(double level_dbuv, double cn_db, const std::string& echoes) {
        char text[512];
        snprintf(text, sizeof text,
                 R"({"terrestrial": {"noise_floor_dbuv": -30, "carriers": [{"standard": "DVB-T",
                    "frequency_mhz": 474, "level_dbuv": %.1f, "cn_db": %.1f%s}]}})",
                 level_dbuv, cn_db, echoes.empty() ? "" : (R"(, "echoes": )" + echoes).c_str());
        return text;
    }
};

TEST_F(CarrierToNoiseTest, CarriersFromWeakToStrongWithAndWithoutEchoesReadTheScenesCn) {
    const std::string echo_sets[] = {
        "", R"([{"delay_us": 5.0, "level_db": -9}])",
        R"([{"delay_us": 2.0, "level_db": -12}, {"delay_us": 12.0, "level_db": -15}])"};
    for (double level : {30.0, 44.0, 57.0, 70.0})
        for (double cn : {12.0, 20.0, 28.0, 35.0})
            for (const std::string& echoes : echo_sets) {
                SCOPED_TRACE(std::to_string(level) + " dBuV, C/N " + std::to_string(cn) + " dB, echoes " +
                             echoes);
                const channel_record ch = measure(carrier_scene(level, cn, echoes));
                EXPECT_EQ(ch.kind, CHANNEL_KIND_DIGITAL);
                EXPECT_NEAR(ch.level, level * 10, 6);
                EXPECT_NEAR(ch.cn, cn * 10, 5);
            }
}

TEST_F(CarrierToNoiseTest, AnEmptyChannelShowsNoPlausibleCn) {
    // The input's noise alone, from well under 0 dBuV a bin to well over it.
    for (double floor_dbuv : {-10.0, 5.0, 23.6, 40.0}) {
        SCOPED_TRACE(floor_dbuv);
        char scene[128];
        snprintf(scene, sizeof scene, R"({"terrestrial": {"noise_floor_dbuv": %.1f, "carriers": []}})",
                 floor_dbuv);
        const channel_record ch = measure(scene);
        // Its level is the noise's; no carrier stands over it: a C/N under 1 dB.
        EXPECT_NEAR(ch.level, floor_dbuv * 10, 15);
        EXPECT_LT(ch.cn, 10);
    }
}

// Every terrestrial and cable standard at every C/N from 0 to 45 dB, each at 45, 65 or 85 dBuV in
// turn, on Channel Info's path (the channel's own filter) and the Spectrum screen's (the wide one): the
// carrier's power over its noise within 0.5 dB of the scene's from 3 dB up, under 1 dB at 0 dB. A 6 MHz
// carrier in an 8 MHz channel, whose noise at a C/N of 0 dB stands as high as half its band, reads its
// noise on the plateau past its edges, not on the channel's empty floor beyond.
TEST_F(CarrierToNoiseTest, EveryStandardReadsItsCarrierOverItsNoiseFromZeroTo45Db) {
    const char* standards[] = {R"("standard": "DVB-T")", R"("standard": "DVB-T2")",
                               R"("standard": "DVB-C", "symbol_rate_ksps": 6900)", R"("standard": "ISDB-T")",
                               R"("standard": "J.83B")"};
    const double cns[] = {0, 3, 8, 15, 25, 35, 45};
    const double levels[] = {45, 65, 85};
    for (size_t s = 0; s < std::size(standards); ++s)
        for (size_t k = 0; k < std::size(cns); ++k)
            for (const bool spectrum : {false, true}) {
                const double level = levels[(s + k) % 3], cn = cns[k];
                SCOPED_TRACE(std::string(standards[s]) + " at " + std::to_string(level) + " dBuV, C/N " +
                             std::to_string(cn) + (spectrum ? ", Spectrum" : ", Channel Info"));
                char text[512];
                snprintf(text, sizeof text,
                         R"({"terrestrial": {"noise_floor_dbuv": -30, "carriers": [{%s,
                            "frequency_mhz": 474, "level_dbuv": %.1f, "cn_db": %.1f}]}})",
                         standards[s], level, cn);
                const channel_record ch = measure(text, 8000000, spectrum);
                if (cn < 1) {
                    EXPECT_LT(ch.cn, 10);
                } else {
                    EXPECT_NEAR(ch.cn, cn * 10, 5);
                }
            }
}

}  // namespace

namespace {

// The first reading on a channel, as a screen shows it when it comes to the channel (its averaging
// emptied), over many draws of the scene's noise: within 0.5 dB of the scene's C/N every time, on
// Channel Info's path and the Spectrum screen's. A single pass reads a wide carrier's noise on the
// few points of its guard (up to 0.9 dB off), and the gentle start of a single carrier's roll-off
// must not pass for its noise.
class FirstReadingTest : public CarrierToNoiseTest {};

TEST_F(FirstReadingTest, TheFirstReadingOnAChannelHoldsWithinHalfADbWhateverTheNoiseDraw) {
    struct row {
        const char* carrier;  // the scene's carrier, less its frequency, level and C/N
        double cn_db;
    };
    const row rows[] = {
        {R"("standard": "DVB-T")", 15},
        {R"("standard": "DVB-T")", 45},
        {R"("standard": "DVB-T2")", 35},
        {R"("standard": "DVB-C", "symbol_rate_ksps": 6900)", 25},
        {R"("standard": "DVB-C", "symbol_rate_ksps": 6900)", 45},
        {R"("standard": "ISDB-T")", 45},
        {R"("standard": "J.83B")", 15},
    };
    constexpr int kReadings = 60;
    for (const row& r : rows)
        for (const bool spectrum : {false, true}) {
            SCOPED_TRACE(std::string(r.carrier) + ", C/N " + std::to_string(r.cn_db) +
                         (spectrum ? ", Spectrum" : ", Channel Info"));
            char text[512];
            snprintf(text, sizeof text,
                     R"({"terrestrial": {"noise_floor_dbuv": -20, "carriers": [{%s,
                        "frequency_mhz": 474, "level_dbuv": 65, "cn_db": %.1f}]}})",
                     r.carrier, r.cn_db);
            channel_record ch = channel_on(text);
            int farthest = 0, reading = 0;
            captured_stdout([&] {
                range_on(ch, spectrum);
                gain_state gain = gain_taken(ch);
                for (int i = 0; i < kReadings; ++i) {
                    // As a change of channel leaves it.
                    spectrum_analyse_reset();
                    ASSERT_EQ(spectrum_acquire(&ch, gain, spectrum, 0, 0, 0), 1);
                    const int off = std::abs(ch.cn - static_cast<int>(r.cn_db * 10));
                    if (off > farthest) {
                        farthest = off;
                        reading = ch.cn;
                    }
                }
            });
            EXPECT_LE(farthest, 5) << "C/N " << reading / 10.0;
        }
}

}  // namespace

namespace {

// A carrier narrower than the channel raster (a 6 MHz ISDB-T or J.83 annex B carrier in a 7 or 8
// MHz channel, a 7 MHz DVB-T or DVB-T2 one in an 8 MHz channel) leaves an empty strip at each edge
// of the channel, down at the input's floor; its noise lies beside the carrier itself. Each
// standard in the rasters it is sent in reads the scene's C/N, whatever the raster.
class RasterCarrierToNoiseTest : public CarrierToNoiseTest {};

TEST_F(RasterCarrierToNoiseTest, ACarrierNarrowerThanItsChannelReadsTheNoiseBesideIt) {
    struct row {
        const char* what;
        const char* carrier;  // the scene's carrier, less its frequency, level and C/N
        uint32_t raster_hz;
    };
    const row rows[] = {
        {"ISDB-T 6 MHz in 8", R"("standard": "ISDB-T")", 8000000},
        {"ISDB-T 6 MHz in 7", R"("standard": "ISDB-T")", 7000000},
        {"ISDB-T 6 MHz in 6", R"("standard": "ISDB-T")", 6000000},
        {"ISDB-T 6 MHz in 8, echoes",
         R"("standard": "ISDB-T", "echoes": [{"delay_us": 5.0, "level_db": -9}])", 8000000},
        {"DVB-T 7 MHz in 8", R"("standard": "DVB-T", "bandwidth_mhz": 7)", 8000000},
        {"DVB-T2 7 MHz in 8", R"("standard": "DVB-T2", "bandwidth_mhz": 7)", 8000000},
        {"DVB-T 7 MHz in 8, echoes",
         R"("standard": "DVB-T", "bandwidth_mhz": 7, "echoes": [{"delay_us": 2.0, "level_db": -12}])",
         8000000},
        {"DVB-T 8 MHz in 8", R"("standard": "DVB-T")", 8000000},
        {"DVB-T 7 MHz in 7", R"("standard": "DVB-T", "bandwidth_mhz": 7)", 7000000},
        {"J.83 annex B 6 MHz in 8", R"("standard": "J.83B")", 8000000},
        {"DVB-C 6.9 MS/s in 8", R"("standard": "DVB-C", "symbol_rate_ksps": 6900)", 8000000},
        {"DVB-C 6.875 MS/s in 8", R"("standard": "DVB-C", "symbol_rate_ksps": 6875)", 8000000},
        {"DVB-C 5.0 MS/s (6 MHz) in 8",
         R"("standard": "DVB-C", "symbol_rate_ksps": 5000, "bandwidth_mhz": 6)", 8000000},
    };
    for (const row& r : rows)
        for (double level : {40.0, 55.0, 70.0})
            for (double cn : {12.0, 30.0, 35.0})
                for (const bool spectrum : {false, true}) {
                    SCOPED_TRACE(std::string(r.what) + " at " + std::to_string(level) + " dBuV, C/N " +
                                 std::to_string(cn) + (spectrum ? ", Spectrum" : ", Channel Info"));
                    char text[512];
                    snprintf(text, sizeof text,
                             R"({"terrestrial": {"noise_floor_dbuv": -10, "carriers": [{%s,
                            "frequency_mhz": 474, "level_dbuv": %.1f, "cn_db": %.1f}]}})",
                             r.carrier, level, cn);
                    const channel_record ch = measure(text, r.raster_hz, spectrum);
                    EXPECT_EQ(ch.kind, CHANNEL_KIND_DIGITAL);
                    EXPECT_NEAR(ch.level, level * 10, 6);
                    EXPECT_NEAR(ch.cn, cn * 10, 5);
                }
}

}  // namespace

namespace {

// An analog carrier's C/N is its vision carrier's peak over the noise in its 5 MHz video band; its
// level is the vision carrier's peak. The measurement screens measure it at the sweep's gains for
// the reference level, which leave a weak carrier low in the ADC's range: its noise, not the ADC's,
// must set the reading. Measured as Channel Info does at the two ends of the reference's range
// (where it starts, and where it settles for a weak carrier), analog forced: the weakest picture is
// measured, not classified.
class AnalogCarrierToNoiseTest : public CarrierToNoiseTest {};

TEST_F(AnalogCarrierToNoiseTest, AVisionCarrierReadsTheScenesLevelAndCn) {
    config.audio_carrier = 1;  // 5.5 MHz
    config.mode = MODE_CHANNEL;
    config.admode = ADMODE_ANALOG;
    for (int reference : {80, 50})
        for (double level : {40.0, 55.0, 70.0})
            for (double cn : {12.0, 30.0, 35.0}) {
                SCOPED_TRACE(std::to_string(level) + " dBuV, C/N " + std::to_string(cn) + " dB, reference " +
                             std::to_string(reference));
                char text[512];
                snprintf(text, sizeof text,
                         R"({"terrestrial": {"noise_floor_dbuv": -10, "carriers": [{"standard": "analog",
                            "frequency_mhz": 471.25, "level_dbuv": %.1f, "cn_db": %.1f, "va_db": 12,
                            "sound_offset_mhz": 5.5}]}})",
                         level, cn);
                spectrum_set_ref_level(reference);
                load_scene(text);
                demod_cycle_reset();
                channel_record ch = terrestrial_channel(474000000, 8000000, 0);
                captured_stdout([&] {
                    boot_demodulator();
                    tune_for_measurement(&ch);
                    measure_level_passes(&ch, 4);
                    ASSERT_EQ(ch.kind, CHANNEL_KIND_ANALOG);
                    // Now at its vision carrier.
                    tune_for_measurement(&ch);
                    measure_level_passes(&ch, 4);
                });
                EXPECT_EQ(ch.kind, CHANNEL_KIND_ANALOG);
                // The vision carrier's peak is held over the frames: at C/N 12 the noise in its own
                // bin lifts the held peak by about 0.7 dB, as it would on any peak-holding reading.
                EXPECT_NEAR(ch.analog_level, level * 10, cn < 20 ? 10 : 5);
                EXPECT_NEAR(ch.analog_cn, cn * 10, 5);
            }
    config.admode = ADMODE_AUTO;
    spectrum_set_ref_level(kReferenceLevelAtStart);
}

}  // namespace

namespace {

// On Auto an analog carrier is told by its spectrum: at a C/N of 12 dB its band lies as low as noise
// and its vision carrier under 30 dB over the floor, yet it stands as a line clear of its own video.
// Each analog standard the meter measures, weak to strong, tuned by channel and by its vision
// carrier's frequency after a digital channel: classified analog, its vision level, C/N and V/A as
// the scene holds them (the held peaks of both carriers lifted by the noise in their points no more
// than a few tenths). Digital carriers and the input's noise at the same powers never read analog,
// by frequency after an analog channel too.
class AnalogOnAutoTest : public CarrierToNoiseTest {
  protected:
    void TearDown() override {
        config.admode = ADMODE_AUTO;
        config.mode = MODE_CHANNEL;
        config.audio_carrier = 1;
        CarrierToNoiseTest::TearDown();
    }
    // Passes of the level side as Channel Info runs them: the front end tuned again whenever the
    // kind changes (an analog kind puts the window on the channel's centre); the channel as measured.
    channel_record measured(channel_record ch) {
        captured_stdout([&] {
            boot_demodulator();
            int tuned_kind = -1;
            for (int i = 0; i < 8; ++i) {
                if (code_value(ch.kind) != tuned_kind) {
                    tune_for_measurement(&ch);
                    tuned_kind = ch.kind;
                }
                measure_level_passes(&ch, 1);
            }
        });
        return ch;
    }
};

TEST_F(AnalogOnAutoTest, AnAnalogCarrierOfEveryStandardReadsAnalogAndItsCnAndVa) {
    struct standard {
        const char* what;
        int bandwidth_mhz;
        double sound_mhz;
        int audio_carrier;  // the configuration's setting for the sound carrier
    };
    const standard standards[] = {{"PAL G, SECAM G", 8, 5.5, 1},
                                  {"PAL B, SECAM B", 7, 5.5, 1},
                                  {"PAL I", 8, 6.0, 2},
                                  {"PAL D/K, SECAM D/K and L", 8, 6.5, 3},
                                  {"PAL M, NTSC", 6, 4.5, 0}};
    config.admode = ADMODE_AUTO;
    for (const standard& s : standards)
        for (const int mode : {0, 1})
            for (double level : {30.0, 55.0, 70.0})
                for (double cn : {12.0, 20.0, 35.0}) {
                    SCOPED_TRACE(std::string(s.what) + (mode ? ", by frequency, " : ", by channel, ") +
                                 std::to_string(level) + " dBuV, C/N " + std::to_string(cn));
                    config.mode = code_from<config_mode_code>(mode);
                    config.audio_carrier = s.audio_carrier;
                    const double vision_mhz = 474.0 - s.bandwidth_mhz / 2.0 + 1.25;
                    char text[512];
                    snprintf(text, sizeof text,
                             R"({"terrestrial": {"noise_floor_dbuv": -30, "carriers": [{"standard": "analog",
                            "frequency_mhz": %.3f, "bandwidth_mhz": %d, "level_dbuv": %.1f, "cn_db": %.1f,
                            "va_db": 12, "sound_offset_mhz": %.1f}]}})",
                             vision_mhz, s.bandwidth_mhz, level, cn, s.sound_mhz);
                    load_scene(text);
                    demod_cycle_reset();
                    const uint32_t hz =
                        mode ? static_cast<uint32_t>(std::lround(vision_mhz * 1e6)) : 474000000u;
                    // Left digital by the channel before.
                    const channel_record ch =
                        measured(terrestrial_channel(hz, s.bandwidth_mhz * 1000000u, 2));
                    ASSERT_EQ(ch.kind, CHANNEL_KIND_ANALOG);
                    EXPECT_NEAR(ch.analog_level, level * 10, 5);
                    EXPECT_NEAR(ch.analog_cn, cn * 10, 15);
                    EXPECT_NEAR(ch.va, 120, 10);
                }
}

TEST_F(AnalogOnAutoTest, DigitalCarriersAndNoiseNeverReadAnalog) {
    const char* carriers[] = {R"("standard": "DVB-T")", R"("standard": "DVB-T2", "bandwidth_mhz": 7)",
                              R"("standard": "ISDB-T")", R"("standard": "J.83B")",
                              R"("standard": "DVB-C", "symbol_rate_ksps": 6900)"};
    config.admode = ADMODE_AUTO;
    for (const int mode : {0, 1}) {
        config.mode = code_from<config_mode_code>(mode);
        for (const char* c : carriers)
            for (double level : {30.0, 55.0, 70.0})
                for (double cn : {3.0, 12.0, 35.0}) {
                    SCOPED_TRACE(std::string(c) + " at " + std::to_string(level) + " dBuV, C/N " +
                                 std::to_string(cn) + (mode ? ", by frequency" : ", by channel"));
                    char text[512];
                    snprintf(text, sizeof text,
                             R"({"terrestrial": {"noise_floor_dbuv": -10, "carriers": [{%s,
                            "frequency_mhz": 474, "level_dbuv": %.1f, "cn_db": %.1f}]}})",
                             c, level, cn);
                    load_scene(text);
                    demod_cycle_reset();
                    // By frequency, after an analog channel: the window starts 2.75 MHz above it.
                    EXPECT_NE(measured(terrestrial_channel(474000000, 8000000, mode ? 1 : 0)).kind,
                              CHANNEL_KIND_ANALOG);
                }
        for (double floor_dbuv : {-10.0, 23.6, 55.0}) {
            SCOPED_TRACE("noise at " + std::to_string(floor_dbuv) + " dBuV");
            char scene[128];
            snprintf(scene, sizeof scene, R"({"terrestrial": {"noise_floor_dbuv": %.1f, "carriers": []}})",
                     floor_dbuv);
            load_scene(scene);
            EXPECT_NE(measured(terrestrial_channel(474000000, 8000000, mode ? 1 : 0)).kind,
                      CHANNEL_KIND_ANALOG);
        }
    }
}

// A weak analog carrier one, two, three and five channels below and above a strong analog or DVB-T
// carrier, on Auto at both ends of the reference's range: the strong carrier's skirt and sound
// carrier beside it, and the gains its level sets, leave the weak one's C/N as the scene holds it.
TEST_F(AnalogOnAutoTest, AWeakAnalogCarrierBesideAStrongOneReadsItsOwnCn) {
    config.admode = ADMODE_AUTO;
    config.mode = MODE_CHANNEL;
    config.audio_carrier = 1;
    for (const char* strong : {"analog", "DVB-T"})
        for (int channels : {-5, -3, -2, -1, 1, 2, 3, 5})
            for (int reference : {80, 50}) {
                SCOPED_TRACE(std::string(strong) + " " + std::to_string(channels) +
                             " channels away, reference " + std::to_string(reference));
                const double strong_mhz = 474.0 + 8 * channels - (std::string(strong) == "analog" ? 2.75 : 0);
                char text[768];
                snprintf(text, sizeof text,
                         R"({"terrestrial": {"noise_floor_dbuv": -20, "carriers": [{"standard": "analog",
                            "frequency_mhz": 471.25, "level_dbuv": 30, "cn_db": 20, "va_db": 12,
                            "sound_offset_mhz": 5.5}, {"standard": "%s", "frequency_mhz": %.2f,
                            "level_dbuv": 70, "cn_db": 35, "va_db": 12, "sound_offset_mhz": 5.5}]}})",
                         strong, strong_mhz);
                spectrum_set_ref_level(reference);
                load_scene(text);
                demod_cycle_reset();
                const channel_record ch = measured(terrestrial_channel(474000000, 8000000, 2));
                ASSERT_EQ(ch.kind, CHANNEL_KIND_ANALOG);
                EXPECT_NEAR(ch.analog_level, 300, 5);
                EXPECT_NEAR(ch.analog_cn, 200, 5);
                EXPECT_NEAR(ch.va, 120, 10);
            }
    spectrum_set_ref_level(kReferenceLevelAtStart);
}

}  // namespace
