// The spectrum composition's conversions and passes against the arithmetic as written out: the
// decibel conversion of every kind of float against the halving loop, and a strong carrier that
// must leave the bins after it as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/channel.h"
#include "measure/adc_capture.h"
#include "measure/trace_math.h"

namespace {

// db_from_float as the arithmetic describes it: halve while above 4095, counting the halvings.
int16_t db_by_halving(float v) {
    if (!(v > 0.0f)) return static_cast<int16_t>(db_log_table[0]);
    if (std::isinf(v)) v = std::numeric_limits<float>::max();
    int n = 0;
    while (v > 4095.0f) {
        v *= 0.5f;
        ++n;
    }
    const int s = n <= 10 ? (3083 * n) >> 5 : n <= 20 ? (1541 * n) >> 4 : (385 * n) >> 2;
    return static_cast<int16_t>(db_log_table[static_cast<size_t>(static_cast<int>(v))] + s);
}

TEST(DbConversion, AgreesWithTheHalvingLoopForEveryKindOfFloat) {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 -1.0f,
                                 1e-40f,
                                 0.5f,
                                 1.0f,
                                 2.0f,
                                 4094.9f,
                                 4095.0f,
                                 4095.5f,
                                 4095.99f,
                                 4096.0f,
                                 8190.0f,
                                 8191.0f,
                                 8192.0f,
                                 1e6f,
                                 1e20f,
                                 1e38f,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    // Every power of two and its neighbours, and a spread of bit patterns.
    for (int e = -30; e < 128; ++e) {
        const float p = std::ldexp(1.0f, e);
        values.insert(values.end(),
                      {p, std::nextafter(p, 0.0f), std::nextafter(p, std::numeric_limits<float>::infinity()),
                       p * 4095.0f / 4096.0f});
    }
    uint32_t bits = 12345;
    for (int i = 0; i < 200000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    for (float v : values) ASSERT_EQ(db_from_float(&v), db_by_halving(v)) << v;
}

// One 512-point terrestrial frame of on-bin tones (amplitude by output index), composed with
// smoothing 7: the trace.
std::vector<int16_t> compose_tones(const std::vector<std::pair<int, double>>& tones) {
    constexpr int kPoints = 512;
    current_channel = channel_record{};
    db_window_table_init();
    EXPECT_EQ(fft_setup(kPoints, 1), 0);
    std::vector<float> samples(2 * kPoints, 0.0f);
    for (int t = 0; t < kPoints; ++t) {
        double x = 0;
        // Output index i shows bin N/2 + i, the mirror of the real tone at N/2 - i.
        for (auto [index, amplitude] : tones)
            x += amplitude * std::cos(2 * M_PI * (kPoints / 2 - index) * t / kPoints);
        samples[2 * static_cast<size_t>(t)] = static_cast<float>(x);
    }
    std::vector<int16_t> trace(kPoints);
    EXPECT_EQ(
        compose_spectrum(samples.data(), fft_work.output, kPoints, trace.data(), 0, 13000, 1, 0, 6500, 7, 0),
        256);
    fft_free();
    trace.resize(256);
    return trace;
}

TEST(ComposeSpectrum, AStrongCarrierLeavesTheWeakBinsAfterItAsTheyAre) {
    const auto weak_only = compose_tones({{120, 10.0}, {200, 3.0}});
    // A carrier 70 dB above the weak ones, with a neighbour that shares its smoothing window.
    const auto with_strong = compose_tones({{36, 311.7}, {40, 30013.3}, {120, 10.0}, {200, 3.0}});
    // The bins past the strong one's smoothing window keep their level to within a 1/32 dB step.
    for (int i = 60; i < 256; ++i)
        EXPECT_NEAR(with_strong[static_cast<size_t>(i)], weak_only[static_cast<size_t>(i)], 1) << i;
    EXPECT_GT(with_strong[40], weak_only[120] + 32 * 60);
}

}  // namespace
