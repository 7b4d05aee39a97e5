// Test helpers of the whole-program tests that play the default scene's first multiplex (CH21,
// 474 MHz) from the home screen, and judge the screen's picture area against ffmpeg's frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/models/rf_scene.h"
#include "tests/e2e/stored_start.h"
#include "tests/support/screen_pictures.h"
#include "tests/support/screen_reader.h"

// The picture area between the title bar and the service label.
inline constexpr int kPictureTop = 22, kPictureEnd = 210;
inline constexpr double kSameFrame = 0.5;  // mean difference per byte of a frame shown as decoded

// The file of the default scene's first multiplex, which the meter plays too.
inline std::string mux1_stream() {
    for (const rf_carrier& c : rf_scene_get()->carriers)
        if (c.stream.ends_with("streams/mux1.ts")) return c.stream;
    return "";
}

// A meter whose zone and language are set and that was last on the home screen, tuned by channel
// to CH21 (474 MHz) of CCIR, in English: its factory data (the real path of /dev/mtdblock3) and its
// stored configuration. False when the configuration could not be saved.
inline bool store_home_on_ch21(const std::string& factory_flash) {
    return store_ccir_start(factory_flash, -1, 474000000);
}

// The mean difference per byte of two screens (400 x 240 RGB) over rows first..end-1.
inline double screen_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int first,
                                int end) {
    if (a.size() != kScreenRgbBytes || b.size() != kScreenRgbBytes) return 255;
    double sum = 0;
    for (size_t i = static_cast<size_t>(first) * 1200; i < static_cast<size_t>(end) * 1200; ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / ((end - first) * 1200.0);
}
