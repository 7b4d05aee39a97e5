// What a point of a composed spectrum weighs and what the band power reads of it: a flat input of
// known power per Hz composed as every span row composes its steps and as the level measurement
// composes a channel, then summed by the band-power routines the screens read, must give the input's
// power in the band; and the bench's capture of a scene's bare floor must hold in each of its bins
// the scene's power in the bin's resolution bandwidth, on either input, once the program's own
// calibration correction is taken off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/models/rf_scene.h"
#include "core/channel.h"
#include "core/fpga.h"
#include "frontend/front_end.h"
#include "measure/acquire.h"
#include "measure/adc_capture.h"
#include "measure/demod_cycle.h"
#include "measure/ffts.h"
#include "measure/front_end_gain.h"
#include "measure/level.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

constexpr double kSampleRateKhz = 26000;
// Impulse amplitudes whose spectra put the points from the weakest a band power sums to over the
// strongest carrier's (from about 10 to 75 dB a point).
constexpr float kAmplitudes[] = {3.0f, 30.0f, 300.0f};
// How far a band power of a flat trace may lie from the input's (tenths of a dB): the rounding of
// the composition's conversion and of the integer integration (whose result in tenths is
// truncated).
constexpr double kTolerance = 2;

// Tenths of a dB of a linear power.
double tenths(double power) {
    return 100.0 * std::log10(power);
}

// Frames of an impulse of amplitude a: every bin of every frame holds a^2, a spectrum flat to the
// last bit. The composition reads a bin of an N-point transform as the power in two bins' width
// (2 x 26000 / N kHz), with the size's compensation: a^2 (512 / N)^2 there.
std::vector<float> impulse_frames(int points, int frames, float a) {
    std::vector<float> v(2 * static_cast<size_t>(points) * static_cast<size_t>(frames), 0.0f);
    for (int f = 0; f < frames; ++f) v[2 * static_cast<size_t>(f) * static_cast<size_t>(points)] = a;
    return v;
}

// One composition of the impulse frames as the stepped sweep composes a step (or, with the span
// 13000 kHz and no smoothing, as the level measurement composes a channel): the first value.
int composed_value(bool satellite, int points, int span_khz, int smoothing, float a) {
    ffts_plan_t* plan = ffts_init_1d(static_cast<size_t>(points), FFTS_BACKWARD);
    EXPECT_NE(plan, nullptr);
    const std::vector<float> samples = impulse_frames(points, 4, a);
    alignas(64) static float output[2 * 4096];
    std::vector<int16_t> trace(static_cast<size_t>(points), 0);
    const int width =
        compose_spectrum_with(plan, satellite ? 1 : 0, samples.data(), output, points, trace.data(), 0,
                              span_khz, 4, 0, 6000, smoothing, 0, spectrum_window::none);
    ffts_free(plan);
    EXPECT_GT(width, 0);
    return trace[static_cast<size_t>(width / 2)];
}

TEST(BandPowerWeight, EverySpanRowsBandPowerReadsAFlatInputsPowerInTheBand) {
    // a^2 (512 / N)^2 in two bins of w = 26000 / N kHz: the input's power per kHz is that over 2 w.
    // The band power of the display trace of every span row over a band of bandwidth kHz must read
    // it times the bandwidth (less what the integer integration loses: at most 0.1 dB on a flat
    // trace).
    constexpr int kFftLengths[] = {32, 64, 128, 256, 512};
    struct row_case {
        const char* what;
        bool satellite;
        const span_row* row;
        int span_khz, bandwidth_khz;
    } cases[] = {
        {"terrestrial 20 MHz", false, &span_table[0][2], 20000, 8000},
        {"terrestrial 50 MHz", false, &span_table[0][3], 50000, 8000},
        {"terrestrial 100 MHz", false, &span_table[0][4], 100000, 8000},
        {"terrestrial 500 MHz", false, &span_table[0][6], 500000, 120000},
        {"terrestrial full", false, &span_table[0][7], 830000, 200000},
        {"satellite 5 MHz", true, &span_table[1][0], 5000, 2000},
        {"satellite 50 MHz", true, &span_table[1][3], 50000, 27000},
        {"satellite 100 MHz", true, &span_table[1][4], 100000, 37125},
        {"satellite full", true, &span_table[1][7], 1250000, 300000},
        {"the satellite level row", true, &satellite_level_row, 60000, 37125},
        {"the satellite level row, a narrow carrier", true, &satellite_level_row, 60000, 8100},
    };
    for (const row_case& c : cases)
        for (const float amplitude : kAmplitudes) {
            SCOPED_TRACE(std::string(c.what) + ", amplitude " + std::to_string(amplitude));
            const int points = kFftLengths[c.row->fft_index];
            const int step_khz = static_cast<int>(c.row->step_hz / 1000);
            const int value = composed_value(c.satellite, points, step_khz, c.row->smoothing, amplitude);
            const std::vector<int16_t> trace(kDisplayTracePoints, static_cast<int16_t>(value));
            const int rbw = rbw_from_index(c.row->fft_index, c.row->smoothing);
            const double bin_khz = kSampleRateKhz / points;
            const double size = 512.0 / points;
            const double expected =
                tenths(double{amplitude} * amplitude * size * size / (2 * bin_khz) * c.bandwidth_khz);
            EXPECT_NEAR(band_power(trace.data(), 132, c.bandwidth_khz, c.span_khz, rbw), expected, kTolerance)
                << "point " << value << ", rbw " << rbw << " kHz";
        }
}

TEST(BandPowerWeight, ChannelInfosSatelliteBandPowerReadsAFlatInputsPowerInTheSymbolRateBand) {
    // The level trace's points hold a^2 in two bins of 26000 / 512 kHz; Channel Info scales its
    // points at the carrier's centre to the symbol-rate band (the bandwidth / 1.35).
    for (const float amplitude : kAmplitudes) {
        SCOPED_TRACE("amplitude " + std::to_string(amplitude));
        const double power = double{amplitude} * amplitude;
        const int value = composed_value(true, 512, 13000, 0, amplitude);
        const std::vector<int16_t> trace(kLevelTracePoints, static_cast<int16_t>(value));
        for (const int symbol_rate_ksps : {2000, 22000, 27500, 30000}) {
            SCOPED_TRACE(std::to_string(symbol_rate_ksps) + " kBd");
            const int bandwidth_khz = symbol_rate_ksps * 135 / 100;
            EXPECT_NEAR(band_power_256(trace.data(), 128, bandwidth_khz, 1),
                        tenths(power / (2 * kSampleRateKhz / 512) * symbol_rate_ksps), kTolerance);
        }
        // The terrestrial band power sums the points of the channel (each two bins wide) and halves.
        const int ter = composed_value(false, 512, 13000, 0, amplitude);
        const std::vector<int16_t> flat(kLevelTracePoints, static_cast<int16_t>(ter));
        const int points = 2 * ((4000 * kLevelTracePoints) / 13000) + 1;
        EXPECT_NEAR(band_power_256(flat.data(), 128, 8000, 0), tenths(power / 2 * points), kTolerance);
    }
}

class BenchBinPowerTest : public MeasureTest {};

TEST_F(BenchBinPowerTest, EachBinOfABareInputHoldsTheScenesPowerInItsResolutionBandwidth) {
    // The bench's bins, calibrated by the program's own correction, hold what the scene puts into
    // two bins' width (2 x 26000 / 512 kHz): the input's floor, and on the satellite input the
    // tuner's own noise (10 dB noise figure over the cable's thermal noise) beside it. The mean over
    // the bins of the channel's middle (the zero-frequency bins left out), in linear power, over
    // several captures.
    const double tuner_noise = kThermalNoiseDbuvPer8Mhz + 10.0 * std::log10(std::pow(10.0, 1.0) - 1.0);
    struct input_case {
        const char* what;
        std::string scene;
        channel_record channel;
        double floor_dbuv_per_8mhz;
    } cases[] = {
        {"satellite", R"({"satellite": {"noise_floor_dbuv": 25, "carriers": []}})",
         satellite_channel(11362000, 1, 29700000),
         10.0 * std::log10(std::pow(10.0, 2.5) + std::pow(10.0, tuner_noise / 10.0))},
        {"satellite, a strong floor", R"({"satellite": {"noise_floor_dbuv": 45, "carriers": []}})",
         satellite_channel(11362000, 1, 29700000),
         10.0 * std::log10(std::pow(10.0, 4.5) + std::pow(10.0, tuner_noise / 10.0))},
        {"terrestrial", R"({"terrestrial": {"noise_floor_dbuv": 45, "carriers": []}})",
         terrestrial_channel(546000000, 8000000), 45},
    };
    constexpr int kCaptures = 8;
    for (const input_case& c : cases) {
        SCOPED_TRACE(c.what);
        load_scene(c.scene);
        demod_cycle_reset();
        channel_record ch = c.channel;
        std::vector<int16_t> trace(kSweepMaxPoints);
        double sum = 0;
        int count = 0;
        captured_stdout([&] {
            boot_demodulator();
            tune_for_measurement(&ch);
            if (ch.satellite) lock_and_measure(&ch, 2);
            gain_state gain = gain_taken(ch);
            for (int i = 0; i < 21 && !attenuator_update(&ch, gain); ++i) gain_read_index(gain, ch);
            for (int k = 0; k < kCaptures; ++k) {
                gain_read_index(gain, ch);
                ASSERT_NE(measure_level(channel_frequency(&ch), trace.data(), &ch, gain, 0, 0, 0),
                          kLevelFailed);
                for (int i = 68; i <= 188; ++i) {
                    if (ch.satellite && i >= 122 && i <= 134) continue;
                    sum += std::pow(10.0, trace[static_cast<size_t>(i)] / 320.0);
                    ++count;
                }
            }
        });
        const double expected = c.floor_dbuv_per_8mhz + 10.0 * std::log10(2 * kSampleRateKhz / 512 / 8000);
        printf("%s: bins %.3f dBuV, scene %.3f dBuV\n", c.what, 10.0 * std::log10(sum / count), expected);
        EXPECT_NEAR(10.0 * std::log10(sum / count), expected, 0.1);
    }
}

}  // namespace
