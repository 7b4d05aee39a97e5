// Spectrum arithmetic in 1/32 dB: conversions, band power against a float reference, peak and
// width search, the analog/digital classification and the channel analysis with its averaging.
#include "measure/trace_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/channel.h"
#include "core/config.h"

namespace {

using trace_t = std::vector<int16_t>;

trace_t flat(int level, int count = 264) {
    return trace_t(static_cast<size_t>(count), static_cast<int16_t>(level));
}

// A terrestrial channel: floor outside from..to, plateau inside.
trace_t plateau(int floor_level, int level, int from, int to) {
    trace_t t = flat(floor_level);
    for (int i = from; i <= to; ++i) t[static_cast<size_t>(i)] = static_cast<int16_t>(level);
    return t;
}

// Exact power sum of the points in tenths of a dB, the reference the integration must meet.
double reference_tenths(const trace_t& t, int from, int to, double correction_db) {
    double sum = 0;
    for (int i = from; i <= to; ++i) sum += std::pow(10.0, t[static_cast<size_t>(i)] / 320.0);
    return 100.0 * std::log10(sum) + 10.0 * correction_db;
}

TEST(SpectrumMath, ConversionTables) {
    EXPECT_EQ(db_log_table[0], 8);
    EXPECT_EQ(db_log_table[1], 16);
    EXPECT_EQ(db_log_table[10], 320);
    EXPECT_EQ(db_log_table[4095], 1156);
    for (int k : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(db_exp_table[static_cast<size_t>(k)], 1) << k;
    EXPECT_EQ(db_exp_table[320], 10);
    EXPECT_EQ(db_exp_table[1600], 100000);
}

TEST(SpectrumMath, DbFromFloat) {
    struct {
        float power;
        int expected;
    } cases[] = {
        {0.0f, 8},
        {-3.0f, 8},
        {1.0f, 16},
        {1000.0f, 960},
        {4095.0f, 1156},
        {8190.0f, 1156 + 96},
        {4095.0f * 1024, 1156 + 963},
        // 11 halvings use the second slope, 21 the third.
        {4095.0f * 2048, 1156 + (1541 * 11 >> 4)},
        {4095.0f * 2097152.0f, 1156 + (385 * 21 >> 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(db_from_float(&c.power), c.expected) << c.power;
    // Against halving one step at a time, over the whole float range.
    for (float p = 0.7f; p < 3.0e38f; p *= 1.37f) {
        float v = p;
        int n = 0;
        while (v > 4095.0f) {
            v *= 0.5f;
            ++n;
        }
        const int s = n <= 10 ? (3083 * n) >> 5 : n <= 20 ? (1541 * n) >> 4 : (385 * n) >> 2;
        ASSERT_EQ(db_from_float(&p), db_log_table[static_cast<size_t>(v)] + s) << p;
    }
    const float nan = std::nanf("");
    EXPECT_EQ(db_from_float(&nan), 8);
    // An overflowed power is the largest one, not an endless halving.
    const float inf = INFINITY, largest = std::numeric_limits<float>::max();
    EXPECT_EQ(db_from_float(&inf), db_from_float(&largest));
}

// Floats of every sign and exponent (zeros, subnormals, infinities and NaNs among them) with every
// leading 11 mantissa bits, which decide the table entry, each followed by each of the lower parts
// given (which decide whether a value just under 4096 halves once more).
std::vector<float> every_float_class(std::initializer_list<uint32_t> lower_parts) {
    std::vector<float> v;
    for (uint32_t sign : {0u, 1u})
        for (uint32_t exponent = 0; exponent < 256; ++exponent)
            for (uint32_t leading = 0; leading < 2048; ++leading)
                for (uint32_t lower : lower_parts)
                    v.push_back(std::bit_cast<float>(sign << 31 | exponent << 23 | leading << 12 | lower));
    return v;
}

TEST(SpectrumMath, ManyPowersConvertAsEachAlone) {
    // Against db_from_float of each power times its gain times the scale, in the vector form this
    // processor runs and in the plain form: scales that keep, shrink (an average) and overflow
    // powers; offsets that keep the result in 16 bits and one that wraps it; with and without
    // per-bin gains (the terrestrial correction's).
    struct {
        float scale;
        int add;
        bool gains;
        std::initializer_list<uint32_t> lower_parts;
    } cases[] = {
        {1.0f, 0, false, {0, 1, 0xFFF}},         {1.0f / 96, 192 - 32, false, {0, 0x800}},
        {1.0f / 96, 192 - 32, true, {0, 0x800}}, {1.0f / 3, -1000, true, {0x7FF}},
        {4.0f, -40000, false, {0, 0xFFF}},       {1.0f, 25000, true, {0x123}},
    };
    for (const auto& c : cases) {
        const std::vector<float> powers = every_float_class(c.lower_parts);
        std::vector<float> gains(powers.size());
        for (size_t i = 0; i < gains.size(); ++i) gains[i] = 0.37f + 0.0173f * static_cast<float>(i % 97);
        const float* gain = c.gains ? gains.data() : nullptr;
        std::vector<int16_t> expected(powers.size());
        for (size_t i = 0; i < powers.size(); ++i) {
            const float v = (gain ? powers[i] * gain[i] : powers[i]) * c.scale;
            expected[i] = static_cast<int16_t>(db_from_float(&v) + c.add);
        }
        for (auto convert : {db_from_floats, db_from_floats_portable}) {
            std::vector<int16_t> out(powers.size(), 0x5A5A);
            convert(powers.data(), gain, c.scale, c.add, out.data(), static_cast<int>(powers.size()));
            for (size_t i = 0; i < powers.size(); ++i)
                ASSERT_EQ(out[i], expected[i]) << std::bit_cast<uint32_t>(powers[i]) << " x " << c.scale;
            // Runs of every length up to two vectors and a half, from an odd start: each value
            // written, nothing past the run.
            constexpr size_t kStart = 4097;
            for (int count = 0; count <= 40; ++count) {
                std::vector<int16_t> run(static_cast<size_t>(count) + 1, 0x5A5A);
                convert(powers.data() + kStart, gain ? gain + kStart : nullptr, c.scale, c.add, run.data(),
                        count);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(run[static_cast<size_t>(i)], expected[kStart + static_cast<size_t>(i)]) << i;
                ASSERT_EQ(run.back(), 0x5A5A) << count;
            }
        }
    }
}

TEST(SpectrumMath, MixedPowersConvertAsEachAlone) {
    // The vector form takes each run of powers by kind (all of 2048 and more, all from 2 to under
    // 2048, the rest): the same floats scrambled, so that runs mix kinds, and each odd value alone
    // in each lane of a run of one kind; with and without the gains and a scale.
    const std::vector<float> sorted = every_float_class({0, 0xFFF});
    std::vector<float> powers(sorted.size());
    constexpr size_t kStride = 7919;  // prime, so that the scramble takes every float once
    for (size_t i = 0; i < powers.size(); ++i) powers[i] = sorted[(i * kStride) % sorted.size()];
    const float odd[] = {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, 0.0f,
                         -1.0f,         1.5f,           2047.9f,  4095.5f};
    for (const float run : {3000.0f, 1.0e12f, 100.0f})
        for (const float value : odd)
            for (size_t lane = 0; lane < 16; ++lane)
                for (size_t k = 0; k < 16; ++k) powers.push_back(k == lane ? value : run);
    std::vector<float> gains(powers.size());
    for (size_t i = 0; i < gains.size(); ++i) gains[i] = 0.37f + 0.0173f * static_cast<float>(i % 97);
    for (const bool with_gains : {false, true})
        for (const float scale : {1.0f, 1.0f / 3}) {
            const float* gain = with_gains ? gains.data() : nullptr;
            std::vector<int16_t> out(powers.size(), 0x5A5A);
            db_from_floats(powers.data(), gain, scale, 160, out.data(), static_cast<int>(powers.size()));
            for (size_t i = 0; i < powers.size(); ++i) {
                const float v = (gain ? powers[i] * gain[i] : powers[i]) * scale;
                ASSERT_EQ(out[i], static_cast<int16_t>(db_from_float(&v) + 160))
                    << std::bit_cast<uint32_t>(powers[i]) << " at " << i << " x " << scale;
            }
        }
}

TEST(SpectrumMath, MantissaAndLinear) {
    EXPECT_EQ(db_from_mantissa(0, 4092), db_log_table[4092]);
    EXPECT_EQ(db_from_mantissa(0, 4093), db_log_table[2046] + 96);
    EXPECT_EQ(db_from_mantissa(2, 100), 640 + 192);
    // Each factor of two weighs what db_from_float gives a halving (96.3 of 1/32 dB), so that a sum
    // of many strong points does not read low by 0.01 dB a halving.
    EXPECT_EQ(db_from_mantissa(20, 1000), 960 + 1926);
    EXPECT_EQ(db_from_mantissa(-4, 1000), 960 - 385);
    EXPECT_EQ(db_from_mantissa(0, 0), 8);

    struct {
        int d;
        int32_t expected;
    } cases[] = {{-40, 1},
                 {0, 1},
                 {320, 10},
                 {2911, db_exp_table[2911]},
                 {2912, db_exp_table[2912 - 385]},
                 {3296, db_exp_table[2911]},
                 {3297 + 385, db_exp_table[2912 - 385]}};
    for (const auto& c : cases) EXPECT_EQ(linear_from_db(c.d), c.expected) << c.d;
}

TEST(SpectrumMath, TenthsRbwAndAudioOffset) {
    struct {
        int x, tenths;
    } tenths[] = {{0, 0}, {32, 10}, {33, 10}, {48, 15}, {63, 19}, {-1, -1}, {-32, -10}, {2204, 688}};
    for (const auto& c : tenths) EXPECT_EQ(tenths_from_db32(c.x), c.tenths) << c.x;

    // Two bins without smoothing, S + 1 bins with it (the width whose power a smoothed point holds).
    EXPECT_EQ(rbw_from_index(1, 5), 2436);
    EXPECT_EQ(rbw_from_index(4, 0), 100);
    EXPECT_EQ(rbw_from_index(4, 1), 100);
    EXPECT_EQ(rbw_from_index(0, 3), 3248);
    EXPECT_EQ(rbw_from_index(9, 3), 200);

    const int saved = config.audio_carrier;
    const int offsets[] = {4500, 5500, 6000, 6500, 4500, 4500};
    const int settings[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i) {
        config.audio_carrier = settings[i];
        EXPECT_EQ(audio_carrier_offset(), offsets[i]) << settings[i];
    }
    config.audio_carrier = saved;
}

TEST(SpectrumMath, PeakSearch) {
    trace_t t = flat(100, 264);
    t[10] = 500;
    t[12] = 500;
    t[20] = 20;
    t[22] = 20;
    EXPECT_EQ(trace_argmax(t.data(), 11, 3, 264), 10);  // first of two equal maxima
    EXPECT_EQ(trace_argmin(t.data(), 21, 5, 264), 20);
    EXPECT_EQ(trace_argmax(t.data(), 0, 0, 264), 0);  // window of one point
    EXPECT_EQ(trace_argmax(t.data(), 2, 5, 264), 0);  // clipped at the start
    t[263] = 900;
    // Clipped at the trace's end, not past it.
    EXPECT_EQ(trace_argmax(t.data(), 260, 100, 264), 263);
    // A window wholly off the trace (a channel record with an odd offset) stays on the trace.
    EXPECT_EQ(trace_argmax(t.data(), 400, 3, 264), 263);
    EXPECT_EQ(trace_argmin(t.data(), -40, 4, 264), 0);
    EXPECT_EQ(trace_max(t.data(), 264), 900);
    EXPECT_EQ(trace_max(t.data(), 1), 100);
}

TEST(SpectrumMath, TraceToPixels) {
    const trace_t t = {0, 100, 150, 200, 299, 300, 301, 1000};
    std::vector<int> px(t.size());
    trace_to_pixels(t.data(), px.data(), static_cast<int>(t.size()), 100, 300, 50);
    EXPECT_EQ(px, (std::vector<int>{0, 0, 13, 25, 50, 50, 50, 50}));
}

TEST(SpectrumMath, BandPowerMatchesThePowerSum) {
    // Flat 50 dB over an 8 MHz channel: 157 points at 10^5, less 3 dB.
    const trace_t t50 = flat(1600, 256);
    EXPECT_EQ(band_power_256(t50.data(), 128, 8000, 0), 689);
    struct {
        int level, bandwidth;
    } cases[] = {{1600, 8000},
                 {3500, 8000},
                 {3000, 7000},
                 {800, 6000},
                 {4000, 1000},
                 {2911, 8000},
                 // Points under 0 dB (a noise floor below 0 dBuV a bin) count with their own power.
                 {100, 8000},
                 {0, 8000},
                 {-300, 8000},
                 {-1200, 6000}};
    for (const auto& c : cases) {
        const trace_t t = flat(c.level, 256);
        const int h = ((c.bandwidth / 2) * 256) / 13000;
        EXPECT_NEAR(band_power_256(t.data(), 128, c.bandwidth, 0),
                    reference_tenths(t, 128 - h, 128 + h, -3.0), 1.5)
            << c.level << " " << c.bandwidth;
    }
    // A channel over a floor below 0 dB: the floor's share is its own, not that of 0 dB points.
    trace_t weak = flat(-500, 256);
    for (int i = 100; i <= 156; ++i) weak[static_cast<size_t>(i)] = 200;
    EXPECT_NEAR(band_power_256(weak.data(), 128, 8000, 0), reference_tenths(weak, 50, 206, -3.0), 1.5);
    EXPECT_NEAR(noise_power_256(weak.data(), 128, 8000, 0, 0),
                reference_tenths(flat(-500, 256), 50, 206, -3.0), 1.5);
    // A ramp through the 12 dB folds of the integration.
    trace_t ramp(256);
    for (int i = 0; i < 256; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(2000 + 12 * i);
    EXPECT_NEAR(band_power_256(ramp.data(), 128, 8000, 0), reference_tenths(ramp, 50, 206, -3.0), 1.5);
    // A window wider than the trace stops at its last point.
    EXPECT_NEAR(band_power_256(t50.data(), 128, 20000, 0), reference_tenths(t50, 0, 255, -3.0), 1.5);
}

TEST(SpectrumMath, ANarrowCarriersNoiseIsReadBesideItOverItsOwnBand) {
    // A 6 MHz carrier (5.7 MHz occupied, points 72..184) in an 8 MHz channel: its noise 30 dB down
    // out to 3.75 MHz (points 54..202), the input's floor 60 dB down beyond it; an echo's notch
    // 6 dB deep inside the band.
    trace_t t = flat(-960, 256);
    for (int i = 54; i <= 202; ++i) t[static_cast<size_t>(i)] = 960;
    for (int i = 72; i <= 184; ++i) t[static_cast<size_t>(i)] = 1920;
    for (int i = 90; i <= 94; ++i) t[static_cast<size_t>(i)] = 1920 - 192;
    const carrier_extent extent = carrier_extent_256(t.data(), 128, 8000);
    EXPECT_EQ(extent.band_khz, 6000);
    EXPECT_LE(extent.noise_from_khz * 256 / 13000 / 2, 202 - 128);
    // The noise is the shoulder's, over 6 MHz: 30 dB under the carrier's power in its band.
    EXPECT_EQ(carrier_noise_power_256(t.data(), 128, 8000, 0),
              band_power_256(flat(960, 256).data(), 128, 6000, 0));
    EXPECT_EQ(carrier_noise_power_256(t.data(), 128, 8000, 1),
              band_power_256(flat(960, 256).data(), 128, 6000, 0));
    // The channel's own search finds the floor beyond the carrier's noise.
    EXPECT_EQ(noise_power_256(t.data(), 128, 8000, 0, 0),
              band_power_256(flat(-960, 256).data(), 128, 8000, 0));
    // Nothing in the channel but noise: the channel's width.
    EXPECT_EQ(carrier_extent_256(flat(500, 256).data(), 128, 8000).band_khz, 8000);
}

TEST(SpectrumMath, ANarrowCarriersNoiseIsSearchedNoFurtherThanItsOwnChannelsGuard) {
    // A 7 MHz OFDM carrier (6.65 MHz occupied, points 63..193) in an 8 MHz channel: its noise 30 dB
    // down across its own 7 MHz channel and the 300 kHz guard past each edge (points 54..202), the
    // input's floor 60 dB down beyond. Its noise is searched within its channel's 250 kHz guard, so
    // the floor past the guard (which the 8 MHz channel's search, out to point 209, would reach)
    // stays out of its C/N.
    trace_t t = flat(-960, 256);
    for (int i = 54; i <= 202; ++i) t[static_cast<size_t>(i)] = 960;
    for (int i = 63; i <= 193; ++i) t[static_cast<size_t>(i)] = 1920;
    EXPECT_EQ(carrier_extent_256(t.data(), 128, 8000).band_khz, 7000);
    for (int wide : {0, 1})
        EXPECT_EQ(carrier_noise_power_256(t.data(), 128, 8000, wide),
                  band_power_256(flat(960, 256).data(), 128, 7000, 0))
            << "wide " << wide;
}

TEST(SpectrumMath, SatelliteAndDisplayBandPower) {
    const trace_t t = flat(1600, 264);
    // Satellite: 19 points with a bandwidth correction per point, the band shared among them.
    const int sat = band_power_256(t.data(), 128, 27000, 1);
    const float per_point = ((27000 * 100 / 135) * 1000.0f / 19) / 100.0f;
    EXPECT_NEAR(sat, reference_tenths(t, 119, 137, 0) + 10.0 * (db_from_float(&per_point) - 960) / 32.0, 1.5);

    const int span = 60000, rbw = 2436, bw = 36000;
    const int h = ((bw / 2) * 264) / span;
    const float per_rbw = bw * 1000.0f / rbw / static_cast<float>(2 * h);
    const int display = band_power(t.data(), 132, bw, span, rbw);
    EXPECT_NEAR(display,
                reference_tenths(t, 132 - h, 132 + h, 0) + 10.0 * (db_from_float(&per_rbw) - 960) / 32.0,
                1.5);
    EXPECT_EQ(flat_band_power(1600, bw, span, rbw), display);
    // A trace of zeros still reports the floor of an empty sum, never a negative value.
    EXPECT_GE(band_power(flat(0).data(), 132, bw, span, rbw), -400);
    EXPECT_EQ(flat_band_power(1600, bw, 0, rbw), flat_band_power(1600, bw, 0, rbw));
}

TEST(SpectrumMath, NoiseUsesTheFloorAroundTheChannel) {
    // A channel 20 dB over a floor: the noise is the floor integrated over the channel.
    const trace_t t = plateau(960, 1600, 50, 206);
    const trace_t floor_only = flat(960, 256);
    EXPECT_EQ(noise_power_256(t.data(), 128, 8000, 0, 0), band_power_256(floor_only.data(), 128, 8000, 0));
    // The search reaches (8000 + 300) / 2 kHz off centre (points 47..209), or (8000 + 500) / 2 kHz
    // (45..211) with the wide flag.
    struct {
        int dip_at, wide;
        bool finds_dip;
    } cases[] = {{47, 0, true}, {46, 0, false}, {46, 1, true}, {44, 1, false}};
    for (const auto& c : cases) {
        trace_t t2 = plateau(1200, 1600, 44, 212);
        t2[static_cast<size_t>(c.dip_at)] = 960;
        const trace_t expected = flat(c.finds_dip ? 960 : 1600, 256);
        EXPECT_EQ(noise_power_256(t2.data(), 128, 8000, 0, c.wide),
                  band_power_256(expected.data(), 128, 8000, 0))
            << c.dip_at << " " << c.wide;
    }

    // A digital carrier that fills its channel: its noise is read as the channel's.
    EXPECT_EQ(carrier_noise_power_256(t.data(), 128, 8000, 0), noise_power_256(t.data(), 128, 8000, 0, 0));

    // On a display trace, zero points (unmeasured) are skipped by narrowing the search.
    trace_t display = plateau(960, 1600, 110, 154);
    for (int i = 0; i < 40; ++i) display[static_cast<size_t>(i)] = 0;
    const int noise = noise_power(display.data(), 132, 8000, 20000, 200);
    EXPECT_EQ(noise, flat_band_power(960, 8000, 20000, 200));

    // A satellite channel at the tuner's top: the sweep's steps past it are unmeasured, and the
    // resampling slopes down to them over a few points; the floor is the measured one before them.
    trace_t at_limit = flat(620);
    const int16_t slope[] = {705, 580, 308, 36};
    std::copy(std::begin(slope), std::end(slope), at_limit.begin() + 127);
    std::fill(at_limit.begin() + 131, at_limit.end(), int16_t{0});
    EXPECT_EQ(noise_power(at_limit.data(), 132, 36000, 60000, 2030),
              flat_band_power(620, 36000, 60000, 2030));

    // Analog noise: the floor beside the picture over 99 points, less 95/32 dB.
    const trace_t analog = plateau(640, 1600, 80, 176);
    EXPECT_NEAR(analog_noise_power(analog.data(), 128, 8000),
                reference_tenths(flat(640, 256), 79, 177, -95.0 / 32), 3.5);
}

TEST(SpectrumMath, OccupiedBandwidth) {
    const trace_t t = plateau(600, 1600, 50, 206);
    int centre = 0;
    EXPECT_EQ(occupied_bandwidth(t.data(), 128, &centre, 8), 207 * 13000 / 256 - 49 * 13000 / 256);
    EXPECT_EQ(centre, 128);
    // Nothing below the mean: the edges fall back to the ends.
    EXPECT_EQ(occupied_bandwidth(flat(1000, 256).data(), 128, &centre, 8), 255 * 13000 / 256);
    EXPECT_EQ(centre, 127);
    // An edge below m - 3 dB but above m - threshold keeps the scan going; the last such point counts.
    trace_t shoulder = plateau(1400, 1600, 100, 156);
    EXPECT_EQ(occupied_bandwidth(shoulder.data(), 128, &centre, 100), 254 * 13000 / 256 - 1 * 13000 / 256);
}

channel_record terrestrial_channel() {
    channel_record ch{};
    ch.frequency = 474000000;
    ch.bandwidth = 8000000;
    return ch;
}

// An analog picture: vision carrier 2.75 MHz below centre, sound carrier above it.
trace_t analog_trace() {
    trace_t t = plateau(600, 900, 50, 206);
    t[74] = 2600;
    t[74 + 89] = 1900;
    return t;
}

TEST(SpectrumMath, ClassifyTrace) {
    const channel_record ch = terrestrial_channel();
    trace_t digital = plateau(600, 1600, 50, 206);
    for (int i = 50; i <= 206; i += 2) digital[static_cast<size_t>(i)] = 1610;  // a little ripple
    trace_t noise = flat(600, 256);
    trace_t weak = plateau(600, 800, 50, 206);
    // A digital channel 25 dB over its floor, both far down the scale (a weak input at a fixed
    // gain), with the half-dB ripple of a noise-like spectrum: its level is no verdict.
    trace_t low_lying = plateau(-300, 500, 50, 206);
    for (int i = 50; i <= 206; i += 2) low_lying[static_cast<size_t>(i)] = 516;
    // A band whose points jump 6 dB from one to the next, standing clear of its floor: a multiplex
    // with a strong long echo.
    trace_t rippled = plateau(600, 1600, 50, 206);
    for (int i = 50; i <= 206; i += 2) rippled[static_cast<size_t>(i)] = 1800;
    // A near echo (-6 dB at 1 us): the band ripples 9.5 dB over 1 MHz, a notch at the channel's
    // middle and a crest where a vision carrier would lie.
    trace_t echoed = plateau(600, 1600, 50, 206);
    for (int i = 50; i <= 206; ++i)
        echoed[static_cast<size_t>(i)] = static_cast<int16_t>(
            1600 + std::lround(320 * std::log10(1.25 + std::cos(2 * M_PI * (i - 128) / 19.7 + M_PI))));
    // The empty channel beside a strong one: the neighbour's noise spilt 300 kHz over its edge.
    trace_t spilt = flat(600, 256);
    for (int i = 50; i <= 55; ++i) spilt[static_cast<size_t>(i)] = 2200;
    struct {
        const char* name;
        const trace_t* trace;
        int kind;
    } cases[] = {{"digital", &digital, 2},  {"analog", nullptr, 1},       {"noise", &noise, -1},
                 {"weak", &weak, -1},       {"low-lying", &low_lying, 2}, {"rippled", &rippled, 2},
                 {"near echo", &echoed, 2}, {"spilt", &spilt, -1}};
    const trace_t analog = analog_trace();
    for (const auto& c : cases)
        EXPECT_EQ(classify_trace(c.trace ? c.trace->data() : analog.data(), ch), c.kind) << c.name;
    // A record whose vision offset puts the carrier far off the trace is judged on the trace alone.
    channel_record odd = ch;
    odd.video_offset = 200000000;
    EXPECT_EQ(classify_trace(noise.data(), odd), -1);
}

TEST(SpectrumMath, ClassifySetting) {
    const int saved = config.admode;
    channel_record ch = terrestrial_channel();
    const trace_t noise = flat(600, 256);
    config.admode = ADMODE_AUTO;
    ch.kind = CHANNEL_KIND_DIGITAL;
    classify_analog_digital(ch, noise.data(), 0);
    EXPECT_EQ(ch.kind, CHANNEL_KIND_DIGITAL);  // undecided leaves the kind
    classify_analog_digital(ch, noise.data(), 1);
    EXPECT_EQ(ch.kind, CHANNEL_KIND_UNDECIDED);  // and stores it with keep
    ch.satellite = CHANNEL_SATELLITE;
    classify_analog_digital(ch, noise.data(), 0);
    EXPECT_EQ(ch.kind, CHANNEL_KIND_DIGITAL);
    config.admode = ADMODE_ANALOG;
    classify_analog_digital(ch, noise.data(), 0);
    EXPECT_EQ(ch.kind, CHANNEL_KIND_ANALOG);
    config.admode = code_from<config_admode_code>(saved);
}

// An analog kind held from the channel before, on a trace that cannot tell, in either tuning mode:
// without a vision carrier where the channel's own would lie (an empty channel, whose trace may see
// the sound carrier of the analog channel below or the vision carrier of the one above past its
// edges) the kind is unknown again; a digital kind held stays.
TEST(SpectrumMath, AHeldAnalogKindWithoutItsVisionCarrierIsForgotten) {
    const int saved_admode = config.admode, saved_mode = config.mode;
    config.admode = ADMODE_AUTO;
    trace_t noise = flat(600, 256);
    trace_t sound_below = noise, vision_above = noise;
    sound_below[44] = 2000;    // 6.5 MHz over the vision carrier of the channel below
    vision_above[231] = 2600;  // 1.25 MHz over this channel's upper edge
    struct {
        const char* name;
        const trace_t* trace;
        channel_kind_code held, kind;
    } cases[] = {{"noise", &noise, CHANNEL_KIND_ANALOG, CHANNEL_KIND_UNCLASSIFIED},
                 {"sound carrier below", &sound_below, CHANNEL_KIND_ANALOG, CHANNEL_KIND_UNCLASSIFIED},
                 {"vision carrier above", &vision_above, CHANNEL_KIND_ANALOG, CHANNEL_KIND_UNCLASSIFIED},
                 {"digital held", &noise, CHANNEL_KIND_DIGITAL, CHANNEL_KIND_DIGITAL}};
    for (const config_mode_code mode : {MODE_CHANNEL, MODE_FREQUENCY})
        for (const auto& c : cases) {
            config.mode = mode;
            channel_record ch = terrestrial_channel();
            ch.kind = c.held;
            classify_analog_digital(ch, c.trace->data(), 0);
            EXPECT_EQ(ch.kind, c.kind)
                << c.name << (mode == MODE_CHANNEL ? ", by channel" : ", by frequency");
        }
    config.admode = code_from<config_admode_code>(saved_admode);
    config.mode = code_from<config_mode_code>(saved_mode);
}

class SpectrumAnalyse : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_admode = config.admode;
        config.admode = ADMODE_AUTO;
        spectrum_analyse_reset();
        srandom(7);
    }
    void TearDown() override { config.admode = code_from<config_admode_code>(saved_admode); }
    int saved_admode = 0;
};

TEST_F(SpectrumAnalyse, DigitalTerrestrialLevelNoiseAndCn) {
    // A carrier filling its channel over its noise's floor: the channel's power holds both, its C/N
    // is the carrier's power over the noise's (the band's height over the floor less the noise in
    // it): 20 dB over the floor is a C/N of 19.96 dB, 4.8 dB one of 3.0 dB, 3 dB one of 0 dB.
    struct {
        int height, cn;
    } cases[] = {{640, 200}, {153, 30}, {96, 0}};
    config.admode = ADMODE_DIGITAL;  // the weaker bands lie as low as noise: measured as a digital channel
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        spectrum_analyse_reset();
        channel_record ch = terrestrial_channel();
        const trace_t t = plateau(960, 960 + c.height, 50, 206);
        spectrum_analyse(ch, t.data(), t.data(), t.data(), 0, 0, 1);
        EXPECT_EQ(ch.level, band_power_256(t.data(), 128, 8000, 0));
        EXPECT_EQ(ch.noise_level, noise_power_256(t.data(), 128, 8000, 0, 0));
        EXPECT_NEAR(ch.cn, c.cn, 1);
    }
}

TEST_F(SpectrumAnalyse, ASatelliteSweepWhollyOutsideTheTunersRangeKeepsNoFloorAndNoCarrier) {
    // A channel whose IF lies below the tuner's range: every step of its sweep is unmeasured.
    channel_record ch{};
    ch.satellite = CHANNEL_SATELLITE;
    ch.frequency = 10600000;
    ch.bandwidth = 36000000;
    ch.kind = CHANNEL_KIND_DIGITAL;
    const trace_t none = flat(0);
    spectrum_analyse_as(ch, none.data(), none.data(), 0, 1);
    EXPECT_EQ(ch.noise_level, 0) << "a floor kept from nothing would judge the level passes' C/N";
    EXPECT_EQ(ch.cn, 0);
}

TEST_F(SpectrumAnalyse, LockedCableChannelBetterThanTheSpectrumShowsGreaterThanMer) {
    channel_record ch = terrestrial_channel();
    ch.lock = 1;
    ch.standard = STANDARD_DVB_C;
    ch.mer = 300;
    const trace_t t = plateau(960, 1600, 50, 206);  // about 20 dB from the spectrum
    for (int pass = 0; pass < 20; ++pass) {
        spectrum_analyse(ch, t.data(), t.data(), t.data(), 0, 0, 1);
        EXPECT_GE(ch.cn, -314);
        EXPECT_LE(ch.cn, -306);
    }
    ch.mer = 100;  // below the spectrum's C/N: the measured one stays
    spectrum_analyse(ch, t.data(), t.data(), t.data(), 0, 0, 1);
    EXPECT_NEAR(ch.cn, 200, 2);
}

TEST_F(SpectrumAnalyse, LevelJumpsOverFiveDbEmptyTheAverage) {
    // Find pairs of plateau levels whose band powers differ by exactly 5.0 and 5.1 dB.
    const trace_t base = plateau(600, 1600, 50, 206);
    const int base_level = band_power_256(base.data(), 128, 8000, 0);
    int for_50 = -1, for_51 = -1;
    for (int bump = 0; bump < 2000 && (for_50 < 0 || for_51 < 0); ++bump) {
        trace_t t = plateau(600, 1760 + bump / 157, 50, 206);
        for (int i = 0; i < bump % 157; ++i) t[static_cast<size_t>(50 + i)] += 1;
        const int diff = band_power_256(t.data(), 128, 8000, 0) - base_level;
        if (diff == 50 && for_50 < 0) for_50 = bump;
        if (diff == 51 && for_51 < 0) for_51 = bump;
    }
    ASSERT_GE(for_50, 0);
    ASSERT_GE(for_51, 0);
    for (int bump : {for_50, for_51}) {
        spectrum_analyse_reset();
        trace_t t = plateau(600, 1760 + bump / 157, 50, 206);
        for (int i = 0; i < bump % 157; ++i) t[static_cast<size_t>(50 + i)] += 1;
        channel_record ch = terrestrial_channel();
        spectrum_analyse(ch, base.data(), base.data(), base.data(), 4, 0, 1);
        EXPECT_EQ(ch.level, base_level);
        spectrum_analyse(ch, t.data(), t.data(), t.data(), 4, 0, 1);
        const int second = ch.raw_level;
        if (bump == for_50)
            EXPECT_EQ(ch.level, (base_level + second) / 2) << "5.0 dB keeps the average";
        else
            EXPECT_EQ(ch.level, second) << "5.1 dB starts again";
    }
}

TEST_F(SpectrumAnalyse, AverageOverTheRing) {
    channel_record ch = terrestrial_channel();
    std::vector<int> levels;
    for (int pass = 0; pass < 6; ++pass) {
        const trace_t t = plateau(600, 1600 + 4 * pass, 50, 206);
        spectrum_analyse(ch, t.data(), t.data(), t.data(), 3, 0, 1);
        levels.push_back(ch.raw_level);
        const size_t n = std::min<size_t>(levels.size(), 3);
        int sum = 0;
        for (size_t i = levels.size() - n; i < levels.size(); ++i) sum += levels[i];
        EXPECT_EQ(ch.level, sum / static_cast<int>(n)) << pass;
    }
    // Another frequency starts the average again.
    ch.frequency += 8000000;
    const trace_t t = plateau(600, 1600, 50, 206);
    spectrum_analyse(ch, t.data(), t.data(), t.data(), 3, 0, 1);
    EXPECT_EQ(ch.level, ch.raw_level);
}

TEST_F(SpectrumAnalyse, AnalogVideoAudioAndVa) {
    config.audio_carrier = 0;  // 4.5 MHz: 89 points
    channel_record ch = terrestrial_channel();
    const trace_t t = analog_trace();
    spectrum_analyse(ch, t.data(), t.data(), t.data(), 0, 0, 1);
    EXPECT_EQ(ch.kind, CHANNEL_KIND_ANALOG);
    // The held peaks less the lift of the noise in their points: 0.2 dB at 40 dB over the floor.
    EXPECT_NEAR(ch.raw_analog_level, 2600 * 5 / 16, 1);
    EXPECT_NEAR(ch.analog_level, 2600 * 5 / 16, 1);
    EXPECT_NEAR(ch.audio_level, 1900 * 5 / 16 - 2, 1);
    EXPECT_NEAR(ch.va, (2600 * 5 / 16) - (1900 * 5 / 16) + 2, 1);
    EXPECT_EQ(ch.audio_offset, 4500);
    EXPECT_EQ(ch.analog_cn, std::max(ch.analog_level - analog_noise_power(t.data(), 128, 8000), 0));
}

}  // namespace
