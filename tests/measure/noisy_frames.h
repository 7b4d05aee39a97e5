// Capture-like input for the spectrum benchmarks: frames of real samples, noise with a tone.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// points x frames complex samples (imaginary parts 0), the same at every call.
inline std::vector<float> noisy_frames(int points, int frames) {
    std::vector<float> v(static_cast<size_t>(points) * 2 * static_cast<size_t>(frames));
    uint32_t state = 1;
    for (size_t i = 0; i < v.size(); i += 2) {
        state = state * 1664525u + 1013904223u;
        v[i] = static_cast<float>(static_cast<int>(state >> 20) - 2048) +
               300.0f * std::cos(static_cast<float>(i) * 0.3f);
        v[i + 1] = 0.0f;
    }
    return v;
}
