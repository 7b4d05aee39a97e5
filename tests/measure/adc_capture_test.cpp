// ADC captures and power spectra: tones land in their bin at their level, averaging and max-hold,
// the zero-frequency repair, smoothing, the capture words, short reads and the resampling.
#include "measure/adc_capture.h"

#include <functional>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/models/fpga.h"
#include "core/channel.h"
#include "core/fpga.h"
#include "core/system_flags.h"
#include "measure/demod_cycle.h"
#include "measure/ffts.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Complex sample frames: frames x points interleaved values.
std::vector<float> frames_of(int points, int frames,
                             const std::function<std::pair<double, double>(int, int)>& x) {
    std::vector<float> v(static_cast<size_t>(points) * 2 * static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f)
        for (int n = 0; n < points; ++n) {
            const auto [re, im] = x(f, n);
            v[2 * (static_cast<size_t>(f) * points + n)] = static_cast<float>(re);
            v[2 * (static_cast<size_t>(f) * points + n) + 1] = static_cast<float>(im);
        }
    return v;
}

int16_t db_of(double power) {
    const float p = static_cast<float>(power);
    return db_from_float(&p);
}

class AdcSpectrum : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        bench_clock_set_virtual(true);
        model = bench_fpga_get();
        testing::internal::CaptureStdout();
        fpga_open();
        testing::internal::GetCapturedStdout();
        current_channel = channel_record{};
        measure_pause = 0;
        db_window_table_init();
    }
    void TearDown() override {
        fft_free();
        fpga_close();
        current_channel = channel_record{};
        bench_clock_set_virtual(false);
        BenchRootTest::TearDown();
    }
    // Composes with the work state's plan and output.
    int compose(const std::vector<float>& samples, int points, std::vector<int16_t>& trace, int hold,
                int span, int frames, int level_offset, int smoothing, int if_offset = 6500, int dc = 0) {
        trace.assign(512, -1);
        return compose_spectrum(samples.data(), fft_work.output, points, trace.data(), hold, span, frames,
                                level_offset, if_offset, smoothing, dc);
    }
    std::shared_ptr<bench_fpga> model;
};

TEST_F(AdcSpectrum, RealToneLandsInItsBinAtItsLevel) {
    // A terrestrial capture shows the upper half-band: bin k appears at N/2 - k.
    struct {
        int points, bin, frames;
        double amplitude;
        int compensation;
    } cases[] = {{512, 100, 1, 1000, 0},  {512, 37, 4, 30, 0},  {256, 40, 2, 500, 192},
                 {128, 10, 8, 2000, 384}, {64, 5, 3, 100, 576}, {32, 3, 1, 800, 768}};
    for (const auto& c : cases) {
        ASSERT_EQ(fft_setup(c.points, c.frames), 0);
        const auto samples = frames_of(c.points, c.frames, [&](int, int n) {
            return std::pair{c.amplitude * std::cos(2 * kPi * c.bin * n / c.points), 0.0};
        });
        std::vector<int16_t> trace;
        const int width = compose(samples, c.points, trace, 0, 13000, c.frames, 0, 0);
        ASSERT_EQ(width, c.points / 2);
        const int at = c.points / 2 - c.bin;
        const double power = std::pow(c.amplitude * c.points / 2, 2);
        EXPECT_NEAR(trace[static_cast<size_t>(at)], db_of(power) + c.compensation, 1) << c.points;
        EXPECT_EQ(trace_argmax(trace.data(), width / 2, width, width), at) << c.points;
        // Far from the tone only rounding noise: more than 60 dB down.
        EXPECT_LT(trace[static_cast<size_t>((at + width / 2) % width)],
                  trace[static_cast<size_t>(at)] - 1920);
    }
}

TEST_F(AdcSpectrum, AverageAndMaxHold) {
    ASSERT_EQ(fft_setup(512, 4), 0);
    const double amplitudes[] = {100, 400, 200, 100};
    const auto samples = frames_of(512, 4, [&](int f, int n) {
        return std::pair{amplitudes[f] * std::cos(2 * kPi * 64 * n / 512), 0.0};
    });
    std::vector<int16_t> trace;
    compose(samples, 512, trace, 0, 13000, 4, 0, 0);
    double mean = 0;
    for (double a : amplitudes) mean += std::pow(a * 256, 2) / 4;
    EXPECT_NEAR(trace[192], db_of(mean), 1);
    compose(samples, 512, trace, 1, 13000, 4, 0, 0);
    EXPECT_NEAR(trace[192], db_of(std::pow(400.0 * 256, 2)), 1);
}

TEST_F(AdcSpectrum, OutputWidthAndIfCentring) {
    ASSERT_EQ(fft_setup(512, 1), 0);
    const auto samples = frames_of(512, 1, [](int, int n) {
        return std::pair{1000 * std::cos(2 * kPi * 128 * n / 512), 0.0};
    });
    std::vector<int16_t> trace;
    EXPECT_EQ(compose(samples, 512, trace, 0, 13000, 1, 0, 0), 256);
    EXPECT_EQ(compose(samples, 512, trace, 0, 5000, 1, 0, 0), 98);
    // Bin 128 is index 128: with a 5 MHz span centred on the IF the tone is in the middle.
    EXPECT_EQ(trace_argmax(trace.data(), 49, 49, 98), 49);
    // The supervisor's suspension drops the IF centring.
    measure_pause = 1;
    compose(samples, 512, trace, 0, 5000, 1, 0, 0);
    EXPECT_EQ(trace_argmax(trace.data(), 49, 49, 98), 128 - (128 - 49));
    measure_pause = 0;
}

TEST_F(AdcSpectrum, SmoothingHalvesTheRunningSum) {
    ASSERT_EQ(fft_setup(512, 1), 0);
    // A complex tone at one bin of the window only (bin 300: index 44).
    const auto samples = frames_of(512, 1, [](int, int n) {
        const double ph = -2 * kPi * 300 * n / 512;
        return std::pair{1000 * std::cos(ph), 1000 * std::sin(ph)};
    });
    const double p = std::pow(1000.0 * 512, 2);
    std::vector<int16_t> trace;
    compose(samples, 512, trace, 0, 13000, 1, 0, 0, 6500);
    EXPECT_NEAR(trace[44], db_of(p), 1);
    compose(samples, 512, trace, 0, 13000, 1, 0, 1, 6500);  // S = 1: the mean of two bins
    for (int i : {44, 45}) EXPECT_NEAR(trace[static_cast<size_t>(i)], db_of(p / 2), 1) << i;
    EXPECT_LT(trace[43], db_of(p / 2) - 1920);
    compose(samples, 512, trace, 0, 13000, 1, 0, 7, 6500);  // S = 7: half the sum of eight bins
    for (int i = 41; i <= 48; ++i) EXPECT_NEAR(trace[static_cast<size_t>(i)], db_of(p / 2), 1) << i;
    EXPECT_LT(trace[40], db_of(p / 2) - 1920);
    EXPECT_LT(trace[49], db_of(p / 2) - 1920);
}

TEST_F(AdcSpectrum, SatelliteWindowAndZeroFrequencyRepair) {
    current_channel.satellite = CHANNEL_SATELLITE;
    ASSERT_EQ(fft_setup(512, 1), 0);
    // DC of amplitude d and a complex tone four bins below zero of amplitude 1: power ratio d^2.
    auto capture = [](double d) {
        return frames_of(512, 1, [d](int, int n) {
            const double ph = 2 * kPi * 4 * n / 512;  // e^(+i...) lands in bin N - 4
            return std::pair{d + 10 * std::cos(ph), 10 * std::sin(ph)};
        });
    };
    std::vector<int16_t> trace;
    struct {
        double ratio;
        bool repaired;
    } cases[] = {{6000, false}, {4000, true}};
    for (const auto& c : cases) {
        const auto samples = capture(10 * std::sqrt(c.ratio));
        EXPECT_EQ(compose(samples, 512, trace, 0, 13000, 1, 32, 0, 0, 0), 256);
        const int16_t dc = trace[128];
        const int16_t tone = trace[124];
        if (c.repaired) {
            EXPECT_LT(dc, tone - 1000) << c.ratio;
            EXPECT_EQ(trace[127], dc);
            EXPECT_EQ(trace[129], dc);
        } else {
            EXPECT_NEAR(dc - tone, std::lround(320 * std::log10(c.ratio)), 4) << c.ratio;
        }
    }
    // With a DC offset removed in the capture there is nothing to repair.
    const auto samples = capture(10 * std::sqrt(4000.0));
    compose(samples, 512, trace, 0, 13000, 1, 32, 0, 0, 25);
    EXPECT_NEAR(trace[128] - trace[124], std::lround(320 * std::log10(4000.0)), 4);
    // A bin that holds the ADC's offset (a capture without DC correction) is repaired however far it
    // stands above its neighbours.
    for (const double ratio : {6000.0, 1e6}) {
        const auto offset = capture(10 * std::sqrt(ratio));
        trace.assign(512, -1);
        EXPECT_EQ(
            compose_spectrum_with(fft_work.plan, 1, offset.data(), fft_work.output, 512, trace.data(), 0,
                                  13000, 1, 32, 0, 0, 0, spectrum_window::none, zero_bin::adc_offset),
            256);
        EXPECT_LT(trace[128], trace[124] - 1000) << ratio;
        EXPECT_EQ(trace[127], trace[128]) << ratio;
        EXPECT_EQ(trace[129], trace[128]) << ratio;
    }
}

TEST_F(AdcSpectrum, MissingPlanGivesTheFloorAndMissingBuffersNothing) {
    ASSERT_EQ(fft_setup(256, 1), 0);
    const auto samples = frames_of(256, 1, [](int, int n) { return std::pair{500.0 * (n % 2), 0.0}; });
    ffts_free(fft_work.plan);
    fft_work.plan = nullptr;
    std::vector<int16_t> trace;
    ASSERT_EQ(compose(samples, 256, trace, 0, 13000, 1, 64, 0), 128);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(trace[static_cast<size_t>(i)], 8 - 64 + 192) << i;
    EXPECT_EQ(compose_spectrum(nullptr, fft_work.output, 256, trace.data(), 0, 13000, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(compose_spectrum(samples.data(), fft_work.output, 256, nullptr, 0, 13000, 1, 0, 0, 0, 0), 0);
}

TEST_F(AdcSpectrum, TerrestrialGainCorrection) {
    // With a level offset the half-band's gain correction applies across the whole window,
    // whatever the size: the first bins get entry 0, the last ones entry 31.
    for (int points : {512, 128}) {
        ASSERT_EQ(fft_setup(points, 1), 0);
        const int low_bin = points / 2 - 1, high_bin = 1;  // indexes 1 and N/2 - 1
        for (int bin : {low_bin, high_bin}) {
            const auto samples = frames_of(points, 1, [&](int, int n) {
                return std::pair{1000 * std::cos(2 * kPi * bin * n / points), 0.0};
            });
            std::vector<int16_t> plain, corrected;
            compose(samples, points, plain, 0, 13000, 1, 0, 0);
            compose(samples, points, corrected, 0, 13000, 1, 32, 0);
            const int at = points / 2 - bin;
            const double gain_db = (bin == low_bin ? 74.12 - 69.28 : 74.12 - 74.44);
            EXPECT_NEAR(corrected[static_cast<size_t>(at)] + 32 - plain[static_cast<size_t>(at)],
                        32 * gain_db, 2)
                << points << " " << bin;
        }
    }
}

TEST_F(AdcSpectrum, CaptureWordsDcOffsetAndExtremes) {
    model->set_sample_source([](int16_t* s, size_t count) {
        for (size_t i = 0; i < count; ++i) s[i] = static_cast<int16_t>(static_cast<int>(i % 100) - 40);
    });
    std::vector<float> buffer(64 * 2 * 24 + 8, 12345.0f);
    struct {
        int satellite, dc, index;
        uint32_t run_word, config_word;
        // A DC offset runs the capture hot whatever the current channel: the satellite channel measured
        // (a Satellite Test's or a scan's) need not be the current one.
    } cases[] = {{1, 5, 0, 0x110000C0, 0x110000CF},
                 {0, 5, 1, 0x110000C0, 0x110000C7},
                 {1, 0, 3, 0x11000000, 0x11000001},
                 {1, 5, 9, 0x110000C0, 0x110000C0}};
    for (const auto& c : cases) {
        // The DC correction is the satellite path's.
        fpga_set_band(c.satellite ? 0 : 1);
        fpga_adc_config(0);
        fpga_adc_stop();
        const size_t words_before = model->words().size();
        int high = 0, low = 0;
        adc_capture_spectrum(buffer.data(), 64, 24, c.index, &high, &low, c.dc);
        const auto words = model->words();
        ASSERT_EQ(words.size() - words_before, 2u);
        EXPECT_EQ(words[words_before] & 0xFF0000C0, c.run_word) << c.index;
        EXPECT_EQ(words[words_before + 1], c.config_word) << c.index;
        EXPECT_EQ(high, 59);
        EXPECT_EQ(low, -40);
        for (size_t i = 0; i < 64 * 24; ++i) {
            ASSERT_EQ(buffer[2 * i], static_cast<float>(static_cast<int>(i % 512 % 100) - 40 - c.dc)) << i;
            ASSERT_EQ(buffer[2 * i + 1], 0.0f);
        }
        EXPECT_EQ(buffer[64 * 2 * 24], 12345.0f);  // nothing past the capture
    }
}

TEST_F(AdcSpectrum, CaptureSmallerThanABlockAndShortReads) {
    model->set_sample_source([](int16_t* s, size_t count) {
        for (size_t i = 0; i < count; ++i) s[i] = 7;
    });
    std::vector<float> buffer(32 * 2 + 16, -1.0f);
    const int reads_before = model->sample_reads();
    adc_capture_spectrum(buffer.data(), 32, 1, 0, nullptr, nullptr, 0);
    EXPECT_EQ(model->sample_reads() - reads_before, 1);
    EXPECT_EQ(buffer[62], 7.0f);
    EXPECT_EQ(buffer[64], -1.0f);  // one block read, only 32 values stored

    // Two failed reads are retried and the capture is whole; five lose the block.
    struct {
        int failures;
        bool error_line;
    } cases[] = {{2, false}, {5, true}};
    for (const auto& c : cases) {
        std::fill(buffer.begin(), buffer.end(), -1.0f);
        model->fail_sample_reads(c.failures);
        testing::internal::CaptureStdout();
        adc_capture_spectrum(buffer.data(), 32, 1, 0, nullptr, nullptr, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("ERROR leyendo datos ADC\n") != std::string::npos, c.error_line) << out;
        EXPECT_EQ(buffer[0], c.error_line ? 0.0f : 7.0f);
    }
}

TEST_F(AdcSpectrum, MeanTruncatesTowardZero) {
    struct {
        int16_t first, rest;
        int mean;
    } cases[] = {{-511, 0, 0}, {-512, 0, -1}, {0, -3, -2}, {100, 2, 2}};
    for (const auto& c : cases) {
        model->set_sample_source([&](int16_t* s, size_t count) {
            for (size_t i = 0; i < count; ++i) s[i] = i == 0 ? c.first : c.rest;
        });
        const size_t before = model->words().size();
        EXPECT_EQ(adc_mean(), c.mean) << c.first << " " << c.rest;
        const auto words = model->words();
        ASSERT_EQ(words.size() - before, 2u);
        EXPECT_EQ(words[before] & 0xC0, 0xC0u);
        EXPECT_EQ(words[before + 1] & 0xC0, 0u);
    }
}

TEST_F(AdcSpectrum, GainTableLoad) {
    const size_t before = model->words().size();
    EXPECT_EQ(fpga_load_gain_table(), 1);
    const auto words = model->words();
    ASSERT_EQ(words.size() - before, 256u);
    const uint32_t head[] = {4, 4, 4, 5, 6, 7, 9, 11};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t w = words[before + i];
        EXPECT_EQ(w >> 16, 0x1500u | i);
        if (i < 8) {
            EXPECT_EQ(w & 0xFFFF, head[i]);
        }
        if (i > 0) {
            EXPECT_GE(w & 0xFFFF, words[before + i - 1] & 0xFFFF);
        }
    }
    EXPECT_EQ(words.back() & 0xFFFF, 65535u);
    EXPECT_FLOAT_EQ(db_window_table[17], 1.0f);
    EXPECT_NEAR(db_window_table[0], std::pow(10.0, (74.12 - 69.28) / 10), 1e-4);
}

TEST(ResampleTrace, NearlyEqualCountsCopyAndLiftTheFloor) {
    srandom(3);
    std::vector<int16_t> in(264);
    for (int i = 0; i < 264; ++i) in[static_cast<size_t>(i)] = static_cast<int16_t>(i % 3 == 0 ? 0 : 300 + i);
    std::vector<int16_t> out(267, -1);
    resample_trace(264, 267, in.data(), out.data(), 400);
    for (int i = 0; i < 267; ++i) {
        const int v = in[static_cast<size_t>(std::min(i, 263))];
        const int o = out[static_cast<size_t>(i)];
        if (v == 0)
            EXPECT_EQ(o, 0) << i;
        else if (v <= 400)
            EXPECT_TRUE(o >= 400 && o <= 431) << i << " " << o;
        else
            EXPECT_EQ(o, v) << i;
    }
}

TEST(ResampleTrace, CubicResampling) {
    // A constant stays constant; a ramp's first output point is input 3 and it stays monotonic.
    std::vector<int16_t> flat_in(512, 1000), out(264);
    resample_trace(512, 264, flat_in.data(), out.data(), 0);
    for (int16_t v : out) ASSERT_EQ(v, 1000);

    std::vector<int16_t> ramp(512);
    for (int i = 0; i < 512; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(500 + 4 * i);
    resample_trace(512, 264, ramp.data(), out.data(), 0);
    EXPECT_EQ(out[0], 500);
    EXPECT_EQ(out[1], ramp[3]);
    for (int i = 2; i < 264; ++i)
        ASSERT_GE(out[static_cast<size_t>(i)], out[static_cast<size_t>(i) - 1]) << i;
    EXPECT_LE(out[263], ramp[511]);  // reads past the end take the last value

    // Under the floor: the value modulo 32 over the floor's multiple of 32; zeros stay zero.
    std::vector<int16_t> low(64, 100), small(16);
    low[0] = 70;
    resample_trace(64, 16, low.data(), small.data(), 1000);
    EXPECT_EQ(small[0], 70 % 32 + 992);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(small[static_cast<size_t>(i)], 100 % 32 + 992) << i;
    std::vector<int16_t> zeros(64, 0);
    resample_trace(64, 16, zeros.data(), small.data(), 1000);
    for (int16_t v : small) EXPECT_EQ(v, 0);
    // Negative interpolations over a nonzero trace give floor noise.
    std::vector<int16_t> negative(64, -50);
    resample_trace(64, 16, negative.data(), small.data(), 1000);
    for (int i = 1; i < 16; ++i)
        EXPECT_TRUE(small[static_cast<size_t>(i)] >= 992 && small[static_cast<size_t>(i)] <= 1023);
    resample_trace(64, 16, negative.data(), small.data(), 0);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(small[static_cast<size_t>(i)], 0);
}

TEST(ResampleTrace, CubicMeetsItsEndPoints) {
    struct {
        int p0, p1, p2, p3;
    } cases[] = {{0, 0, 0, 0}, {10, 20, 30, 40}, {-500, 300, 1200, -7}, {3000, 100, 2000, 50}};
    for (const auto& c : cases) {
        EXPECT_EQ(cubic_interp(c.p0, c.p1, c.p2, c.p3, 0, 0, 0), c.p1);
        EXPECT_EQ(cubic_interp(c.p0, c.p1, c.p2, c.p3, 256, 256 * 256, 256 * 256 * 256), c.p2);
    }
}

}  // namespace

// ---- the measuring window -------------------------------------------------------------------------

namespace {

class MeasuringWindow : public AdcSpectrum {
  protected:
    // A terrestrial 512-point composition of the frames with the window given, 13 MHz wide,
    // without smoothing or correction.
    std::vector<int16_t> composed(const std::vector<float>& samples, int frames, int hold,
                                  spectrum_window window) {
        std::vector<int16_t> trace(512, -1);
        compose_spectrum_with(fft_work.plan, 0, samples.data(), fft_work.output, 512, trace.data(), hold,
                              13000, frames, 0, 6500, 0, 0, window);
        return trace;
    }
};

// Noise-like frames: the sum of many tones off the bin grid with random phases, inside [low, high)
// (bins of 26 MHz / 512), none of them holding whole periods in a frame.
std::vector<float> band_frames(int frames, double low, double high, unsigned seed) {
    srandom(seed);
    std::vector<std::pair<double, double>> tones;
    for (double f = low + 0.37; f < high; f += 0.61) tones.push_back({f, (random() % 6283) / 1000.0});
    return frames_of(512, frames, [&](int frame, int n) {
        double x = 0;
        for (const auto& [f, phase] : tones)
            x += 40 * std::cos(2 * kPi * f * (n + 512.0 * frame) / 512 + phase);
        return std::pair{x, 0.0};
    });
}

}  // namespace

TEST_F(MeasuringWindow, ABandLeaksNothingMeasurableAFewBinsBeyondItsEdge) {
    ASSERT_EQ(fft_setup(512, 8), 0);
    // A band over bins 100..160, which the trace shows at 256 - bin: inside at 130, 10 bins
    // beyond its lower edge at 166.
    const auto samples = band_frames(8, 100, 160, 7);
    const auto plain = composed(samples, 8, 0, spectrum_window::none);
    const auto hann = composed(samples, 8, 0, spectrum_window::hann);
    const int inside = 256 - 130, beyond = 256 - 90;
    // The plain transform leaks the band some 20 dB down ten bins away; the window's leakage lies
    // more than 50 dB down.
    EXPECT_LT(plain[inside] - plain[beyond], 35 * 32);
    EXPECT_GT(hann[inside] - hann[beyond], 50 * 32);
    // Inside the band both read the same power.
    double mean_plain = 0, mean_hann = 0;
    for (int i = 256 - 150; i <= 256 - 110; ++i) mean_plain += plain[i], mean_hann += hann[i];
    EXPECT_NEAR(mean_hann / 41, mean_plain / 41, 0.5 * 32);
}

TEST_F(MeasuringWindow, AveragedSpectraKeepPowerAndMaxHoldOnesTheHeightOfATone) {
    ASSERT_EQ(fft_setup(512, 4), 0);
    // A tone on bin 60: max-hold shows it as high windowed as plain.
    const auto tone = frames_of(512, 4, [](int, int n) {
        return std::pair{1000 * std::cos(2 * kPi * 60 * n / 512.0), 0.0};
    });
    EXPECT_NEAR(composed(tone, 4, 1, spectrum_window::hann)[256 - 60],
                composed(tone, 4, 1, spectrum_window::none)[256 - 60], 2);
    // Noise-like frames: the averaged power of a stretch of bins is the same windowed as plain.
    const auto noise = band_frames(4, 20, 240, 11);
    const auto plain = composed(noise, 4, 0, spectrum_window::none),
               hann = composed(noise, 4, 0, spectrum_window::hann);
    double p = 0, h = 0;
    for (int i = 256 - 200; i <= 256 - 60; ++i)
        p += std::pow(10.0, plain[i] / 320.0), h += std::pow(10.0, hann[i] / 320.0);
    EXPECT_NEAR(10 * std::log10(h / p), 0.0, 0.3);
}

// ---- the composition against its plain form ------------------------------------------------------

namespace {

// The composition written plainly, one value at a time in the order the arithmetic runs: each
// frame weighted and transformed, the window's bins squared and summed (or held), the terrestrial
// gain correction, the zero-frequency repair, the smoothing, the conversion to 1/32 dB. The vector
// passes of compose_spectrum_with must give the same bytes.
std::vector<int16_t> plain_composition(const std::vector<float>& samples, int n, int hold, int span,
                                       int frames, int level_offset, int if_offset, int smoothing, int dc,
                                       bool satellite, spectrum_window window) {
    ffts_plan_t* plan = ffts_init_1d(static_cast<size_t>(n), FFTS_BACKWARD);
    const int half = n / 2;
    std::vector<float> sum(8192, 0.0f), held(8192, 0.0f), weighted(2 * static_cast<size_t>(n)),
        out(2 * static_cast<size_t>(n));
    const double scale = hold ? 2.0 : std::sqrt(8.0 / 3.0);
    for (int f = 0; f < frames; ++f) {
        const float* frame = samples.data() + 2 * static_cast<size_t>(n) * static_cast<size_t>(f);
        for (int i = 0; i < n; ++i) {
            const float w = window == spectrum_window::hann
                                ? static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * i / n)) * scale)
                                : 1.0f;
            weighted[2 * static_cast<size_t>(i)] =
                window == spectrum_window::hann ? frame[2 * i] * w : frame[2 * i];
            weighted[2 * static_cast<size_t>(i) + 1] =
                window == spectrum_window::hann ? frame[2 * i + 1] * w : frame[2 * i + 1];
        }
        ffts_execute(plan, weighted.data(), out.data());
        for (int i = 0; i < half; ++i) {
            const int bin = satellite ? (i + 3 * n / 4) % n : i + half;
            const float re = out[2 * static_cast<size_t>(bin)], im = out[2 * static_cast<size_t>(bin) + 1];
            const float p = re * re + im * im;
            sum[static_cast<size_t>(i)] = f == 0 ? p : sum[static_cast<size_t>(i)] + p;
            held[static_cast<size_t>(i)] =
                f == 0 || held[static_cast<size_t>(i)] < p ? p : held[static_cast<size_t>(i)];
        }
    }
    ffts_free(plan);
    std::vector<float>& source = hold ? held : sum;
    if (!satellite && level_offset != 0)
        for (int i = 0; i < half; ++i)
            source[static_cast<size_t>(i)] *= db_window_table[static_cast<size_t>(i * 64 / n)];
    if (satellite && dc == 0 && level_offset != 0) {
        const size_t c = static_cast<size_t>(n / 4);
        if (sum[c] / sum[c - 4] < 5000.0f) {
            sum[c - 2] = sum[c - 3];
            sum[c + 2] = sum[c + 3];
            sum[c - 1] = sum[c] = sum[c + 1] = (sum[c - 2] + sum[c + 2]) / 2.0f;
            held[c - 1] = held[c - 2];
            held[c + 1] = held[c + 2];
            held[c] = (held[c - 2] + held[c + 2]) / 2.0f;
        }
    }
    const int width = (half * span + 6500) / 13000;
    int first = n / 4 - width / 2;
    if (!satellite)
        first += n / 4 - (if_offset * half + 6500) / 13000;
    else if (width == half)
        first = 0;
    std::vector<float> smoothed = source;
    if (smoothing > 0) {
        const int last = satellite && width == half ? half : half - 1;
        std::fill(smoothed.begin(), smoothed.end(), 0.0f);
        for (int i = smoothing; i <= last; ++i) {
            float s = source[static_cast<size_t>(i - smoothing)];
            for (int k = i - smoothing + 1; k <= i; ++k) s += source[static_cast<size_t>(k)];
            smoothed[static_cast<size_t>(i - smoothing / 2)] = s * 0.5f;
        }
    }
    std::vector<int16_t> trace(static_cast<size_t>(width));
    const float per_frame = hold ? 1.0f : 1.0f / static_cast<float>(frames);
    const int compensation = n == 256 ? 192 : n == 128 ? 384 : n == 64 ? 576 : n == 32 ? 768 : 0;
    for (int j = 0; j < width; ++j) {
        const int at = first + j;
        const float v = (at >= 0 && at <= half ? smoothed[static_cast<size_t>(at)] : 0.0f) * per_frame;
        trace[static_cast<size_t>(j)] = static_cast<int16_t>(db_from_float(&v) + compensation - level_offset);
    }
    return trace;
}

// Frames of one kind of input: noise with a tone, a weak band whose bins lie far under 36 dB
// (powers under 4096, zeros among them), or full-scale alternations.
std::vector<float> input_frames(int kind, int n, int frames) {
    srandom(static_cast<unsigned>(kind * 1000 + n + frames));
    return frames_of(n, frames, [&](int f, int i) {
        const double t = i + static_cast<double>(n) * f;
        switch (kind) {
            case 0:
                return std::pair{static_cast<double>(random() % 4001 - 2000) + 900 * std::cos(0.37 * t), 0.0};
            case 1:
                return std::pair{std::round(2 * std::cos(0.9 * t) + (random() % 3 - 1)), 0.0};
            default:
                return std::pair{(i / 3) % 2 ? 32767.0 : -32768.0, 0.0};
        }
    });
}

// A geometry the meter composes with: points, frames, smoothing, span (kHz), band, the level
// offset, the IF offset, the DC offset and the window.
struct geometry {
    int n, frames, smoothing, span;
    bool satellite;
    int level_offset, if_offset, dc;
    spectrum_window window;
};

// Every span row of the bands (both, or only the satellite or terrestrial one), the level
// measurement's, the remote capture's, and 4096-point frames.
std::vector<geometry> meter_geometries(std::initializer_list<int> bands) {
    std::vector<geometry> geometries;
    static constexpr int kFftPoints[] = {32, 64, 128, 256, 512};
    for (int band : bands) {
        const bool satellite = band == 1;
        for (const span_row& row : span_table[band])
            geometries.push_back({kFftPoints[row.fft_index], row.averages, row.smoothing,
                                  static_cast<int>(row.step_hz / 1000), satellite, 1480, 6000,
                                  satellite ? 17 : 0, measuring_window(satellite)});
        if (satellite) {
            geometries.push_back({512, 96, 0, 13000, true, 2210, 6500, 0, spectrum_window::none});  // level
            geometries.push_back({4096, 2, 3, 9000, true, 32, 6500, 0, spectrum_window::none});
        } else {
            geometries.push_back({512, 96, 0, 13000, false, -730, 6500, 0, spectrum_window::hann});  // level
            geometries.push_back({512, 96, 0, 13000, false, 0, 6000, 0, spectrum_window::none});     // remote
            geometries.push_back({4096, 1, 0, 13000, false, 32, 6500, 0, spectrum_window::hann});
        }
    }
    return geometries;
}

// The composition of samples in geometry g against the plain one, in both hold modes.
void expect_plain_composition(const std::vector<float>& samples, const geometry& g, const std::string& what) {
    for (int hold : {0, 1}) {
        ffts_plan_t* plan = ffts_init_1d(static_cast<size_t>(g.n), FFTS_BACKWARD);
        std::vector<float> output(2 * static_cast<size_t>(g.n));
        std::vector<int16_t> trace(static_cast<size_t>(g.n) + 8, 0x5A5A);
        const int width =
            compose_spectrum_with(plan, g.satellite, samples.data(), output.data(), g.n, trace.data(), hold,
                                  g.span, g.frames, g.level_offset, g.if_offset, g.smoothing, g.dc, g.window);
        ffts_free(plan);
        const auto expected = plain_composition(samples, g.n, hold, g.span, g.frames, g.level_offset,
                                                g.if_offset, g.smoothing, g.dc, g.satellite, g.window);
        ASSERT_EQ(width, static_cast<int>(expected.size()));
        trace.resize(expected.size());
        ASSERT_EQ(trace, expected) << g.n << " x " << g.frames << ", smoothing " << g.smoothing << ", span "
                                   << g.span << (g.satellite ? ", satellite" : "") << ", hold " << hold
                                   << ", " << what;
    }
}

}  // namespace

TEST_F(AdcSpectrum, ComposedTracesAreThoseOfThePlainComposition) {
    for (const auto& g : meter_geometries({0, 1}))
        for (int kind : {0, 1, 2})
            expect_plain_composition(input_frames(kind, g.n, g.frames), g, "input " + std::to_string(kind));
}

namespace {

class SceneComposition : public MeasureTest {};

}  // namespace

TEST_F(SceneComposition, CapturedScenesComposeAsThePlainComposition) {
    // The samples the bench's ADC delivers for a channel of each scene, as the spectrum thread
    // captures them for every geometry of the channel's band.
    const std::string terrestrial = R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [)";
    struct {
        const char* what;
        std::string scene;
        channel_record channel;
    } scenes[] = {
        {"DVB-T with echoes",
         terrestrial + R"({"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30,
             "echoes": [{"delay_us": 5.0, "level_db": -10}]},
             {"standard": "DVB-C", "frequency_mhz": 482, "symbol_rate_ksps": 6900, "level_dbuv": 75, "cn_db": 35}]}})",
         terrestrial_channel(474000000, 8000000)},
        {"a weak DVB-T2", terrestrial + R"({"standard": "DVB-T2", "frequency_mhz": 538, "bandwidth_mhz": 5,
             "level_dbuv": 25, "cn_db": 8}]}})",
         terrestrial_channel(538000000, 5000000)},
        {"DVB-S2", R"({"satellite": {"noise_floor_dbuv": 25, "carriers": [{"standard": "DVB-S2",
             "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000, "constellation": "8PSK",
             "level_dbuv": 68, "cn_db": 14.5}]}})",
         satellite_channel(11362000, 1, 29700000)},
    };
    for (auto& sc : scenes) {
        load_scene(sc.scene);
        demod_cycle_reset();
        captured_stdout([&] {
            boot_demodulator();
            tune_for_measurement(&sc.channel);
        });
        for (const auto& g : meter_geometries({sc.channel.satellite ? 1 : 0})) {
            ASSERT_EQ(fft_setup(g.n, g.frames), 0);
            const int config = std::min(std::countr_zero(static_cast<unsigned>(g.n)) - 5, 4);
            captured_stdout([&] {
                adc_capture_spectrum(fft_work.samples, g.n, g.frames, config, nullptr, nullptr, g.dc);
            });
            const std::vector<float> samples(fft_work.samples,
                                             fft_work.samples + 2 * static_cast<size_t>(g.n) * g.frames);
            expect_plain_composition(samples, g, sc.what);
        }
    }
}

// The capture that weighs its frames as it converts them, composed unweighted, gives the bytes of
// the plain capture composed through the window: the samples bit for bit and the range, in every
// geometry and hold mode, across blocks that hold several frames or part of one.
TEST_F(AdcSpectrum, ACaptureWeightedAsItConvertsComposesAsTheWindowedComposition) {
    int checked = 0;
    for (const auto& g : meter_geometries({0, 1})) {
        if (g.window != spectrum_window::hann) {
            EXPECT_EQ(spectrum_capture_window(g.n, g.window, 0).weights, nullptr);
            continue;
        }
        for (int kind : {0, 1, 2}) {
            const size_t wanted = static_cast<size_t>(g.n) * static_cast<size_t>(g.frames);
            std::vector<int16_t> blocks((wanted + kAdcBlock - 1) / kAdcBlock * kAdcBlock);
            srandom(static_cast<unsigned>(kind + g.n + g.frames));
            for (size_t i = 0; i < blocks.size(); ++i)
                blocks[i] = static_cast<int16_t>(kind == 2   ? ((i / 3) % 2 ? 32767 : -32768)
                                                 : kind == 1 ? random() % 5 - 2
                                                             : random() % 65536 - 32768);
            const int dc = kind == 0 ? 117 : 0;
            for (int hold : {0, 1}) {
                std::vector<float> plain(2 * wanted), weighted(2 * wanted);
                int16_t plain_high = INT16_MIN, plain_low = INT16_MAX, high = INT16_MIN, low = INT16_MAX;
                const capture_window window = spectrum_capture_window(g.n, g.window, hold);
                ASSERT_NE(window.weights, nullptr);
                for (size_t at = 0; at < wanted; at += kAdcBlock) {
                    const auto n = static_cast<int>(std::min<size_t>(kAdcBlock, wanted - at));
                    adc_convert_block(blocks.data() + at, n, plain.data() + 2 * at, dc, &plain_high,
                                      &plain_low);
                    adc_convert_block(blocks.data() + at, n, weighted.data() + 2 * at, dc, &high, &low,
                                      window, at);
                }
                EXPECT_EQ(high, plain_high);
                EXPECT_EQ(low, plain_low);
                ffts_plan_t* plan = ffts_init_1d(static_cast<size_t>(g.n), FFTS_BACKWARD);
                std::vector<float> output(2 * static_cast<size_t>(g.n));
                std::vector<int16_t> expected(static_cast<size_t>(g.n) + 8), trace(expected.size());
                const int expected_width = compose_spectrum_with(
                    plan, g.satellite, plain.data(), output.data(), g.n, expected.data(), hold, g.span,
                    g.frames, g.level_offset, g.if_offset, g.smoothing, g.dc, spectrum_window::hann);
                const int width = compose_spectrum_with(
                    plan, g.satellite, weighted.data(), output.data(), g.n, trace.data(), hold, g.span,
                    g.frames, g.level_offset, g.if_offset, g.smoothing, g.dc, spectrum_window::none);
                ffts_free(plan);
                ASSERT_EQ(width, expected_width);
                ASSERT_EQ(trace, expected) << g.n << " x " << g.frames << ", span " << g.span << ", hold "
                                           << hold << ", input " << kind;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 20);
}
