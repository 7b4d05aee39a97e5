// ter_tuner internals shared by the driver and its gain and level readings (not for other callers).
#pragma once

#include <array>
#include <cstdint>

#include "frontend/ter_tuner.h"

// One register field: its register (0 to 90), first bit and width.
struct ter_field {
    uint8_t reg, bit, width;
};

// Field access flags: 1 starts from the shadow (no read), 2 keeps the result in the shadow (no write).
enum : int { TER_FROM_SHADOW = 1, TER_SHADOW_ONLY = 2, TER_SHADOW = 3 };

constexpr int TER_REGISTERS = 91;

struct ter_tuner_standard_settings {
    int32_t words[46];
};

struct ter_tuner_instance {
    uint32_t unit[2] = {0, 0};
    bool initialised = false;
    int mode_index = 0;
    int power_state = 0;
    int mode_to_state[4] = {0, 1, 1, 1};
    int32_t vco_range[3][2] = {{9300000, 7100000}, {8700000, 6400000}, {7800000, 5700000}};
    int temperature = 0;
    int64_t vco_calibration[3][2] = {};
    uint32_t rf_hz = 0, if_hz = 0, lo_hz = 0;
    uint32_t vco_khz = 0;
    int standard = TER_TUNER_NO_STANDARD_CODE;
    const ter_tuner_standard_settings* settings = nullptr;
    int filter_selector = 0;
    int state = 0;
    std::array<uint8_t, TER_REGISTERS> shadow{};
};

extern ter_tuner_instance ter_tuner;

uint32_t ter_read_field(ter_field field, int* value, int flags);
uint32_t ter_write_field(ter_field field, int value, int flags);
uint32_t ter_wait_ms(int ms);
