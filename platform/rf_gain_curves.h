// rf_gain_curves: the gain curves of the RF board's stages, as the board's calibration gives them:
// the terrestrial tuner's first stage by gain code, the IF gain stage behind the tuners by its step
// (0..254) for either path, the way the demodulator's AGC word selects that step (the control
// voltage the word makes on the chip's curve, and the step a voltage selects), and the skirt of the
// tuners' IF filters. A fact of the board like its device interfaces: the measurement engine
// corrects levels with them and the bench's model of the board is made of them. Constant data; any
// thread.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace rf_gain {

// Terrestrial tuner first-stage gain (dB) by gain code 0..11.
inline constexpr std::array<float, 12> kTunerFirstStageDb = {71.09f, 73.94f, 76.41f, 79.16f, 82.56f, 85.47f,
                                                             87.88f, 91.00f, 93.88f, 96.62f, 99.47f, 102.41f};

// The level corrections (1/32 dB) of the IF gain stage at steps 0, 16, ...: the satellite path (16
// points, a correction the level takes off), the terrestrial path (8 points, one it adds).
inline constexpr std::array<int16_t, 16> kSatelliteStage = {1173, 1173, 1030, 765,  506,  301,  128,  0,
                                                            -96,  -163, -224, -256, -275, -275, -275, -275};
inline constexpr std::array<int16_t, 8> kTerrestrialStage = {0, 0, 128, 304, 491, 672, 845, 950};

// A stage curve at a step, between its points 16 apart (the product divided by 16 toward zero); the
// last point from the curve's end on.
constexpr int stage_at(const int16_t* curve, size_t points, int step) {
    const int last = static_cast<int>(points - 1) * 16;
    if (step >= last) return curve[points - 1];
    const size_t i = static_cast<size_t>(step / 16);
    return curve[i] + ((curve[i + 1] - curve[i]) * (step % 16)) / 16;
}
template <size_t N>
constexpr int stage_at(const std::array<int16_t, N>& curve, int step) {
    return stage_at(curve.data(), N, step);
}

// The control voltage (mV) of a demodulator AGC word on the chip's curve: A (chip family 1,
// firmware "20") or B, by path.
constexpr int agc_control_mv(bool satellite, bool curve_a, int word) {
    constexpr int kCurves[4][15] = {
        {620, 800, 960, 1120, 1280, 1420, 1560, 1740, 1880, 2040, 2160, 2320, 2480, 2620, 2800},
        {740, 900, 1060, 1200, 1400, 1600, 1770, 1940, 2060, 2200, 2330, 2460, 2600, 2720, 2840},
        {420, 580, 780, 960, 1140, 1340, 3160, 3160, 3160, 3160, 3160, 3160, 3160, 3160, 3160},
        {460, 660, 850, 1060, 1260, 1460, 3200, 3200, 3200, 3200, 3200, 3200, 3200, 3200, 3200},
    };
    const int* t = kCurves[(satellite ? 0 : 2) + (curve_a ? 0 : 1)];
    const int q = word / 16;
    if (q < 1) return t[0];
    if (q > 14) return t[14];
    return t[q - 1] + ((t[q] - t[q - 1]) / 16) * (word % 16);
}

// The IF stage step (0..254) a control voltage (mV) selects, by path.
constexpr int stage_step_of_mv(bool satellite, int mv) {
    constexpr int kTerrestrial[16] = {415,  611,  820,  1022, 1224, 1426, 1628, 1830,
                                      2032, 2234, 2435, 2631, 2839, 3040, 3223, 3223};
    constexpr int kSatellite[16] = {853,  1019, 1186, 1353, 1519, 1686, 1853, 2019,
                                    2186, 2352, 2519, 2685, 2852, 3019, 3185, 3185};
    const int* b = satellite ? kSatellite : kTerrestrial;
    for (int i = 0; i < 16; ++i) {
        if (mv >= b[i]) continue;
        if (i == 0) return 0;
        if (i >= 15) return 254;
        return std::clamp((mv - b[i - 1]) * 16 / (b[i] - b[i - 1]) + 16 * i, 0, 254);
    }
    return 254;
}

// The response (dB, 0 or below) of the tuners' IF filters at a distance (Hz) beyond their flat part:
// down 40 dB over 1.5 MHz along a raised cosine. The terrestrial tuner's channel filters are flat
// across their channel around its IF; the satellite tuner's low-pass filter up to its cut-off.
inline double filter_skirt_db(double beyond_hz) {
    constexpr double kFallHz = 1.5e6, kDepthDb = 40.0, kPi = 3.14159265358979;
    if (beyond_hz <= 0) return 0;
    if (beyond_hz >= kFallHz) return -kDepthDb;
    return -kDepthDb / 2 * (1 - std::cos(beyond_hz / kFallHz * kPi));
}

}  // namespace rf_gain
