// ter_tuner tables: the per-standard settings records and the maker's RF filter data.
#pragma once

#include <array>
#include <cstdint>

#include "frontend/ter_tuner_internal.h"

extern const ter_tuner_standard_settings ter_tuner_standards[18];

constexpr int TER_FILTER_ROWS = 153;
constexpr int TER_FILTER_CODES = 32;
constexpr int TER_FILTER_PAIRS = 16;

struct ter_tuner_filter_row {
    uint32_t frequency_khz;
    uint8_t selector[TER_FILTER_CODES];  // selector + 1 by calibration code; 0 means none
};

extern const std::array<ter_tuner_filter_row, TER_FILTER_ROWS> ter_tuner_rf_filter_table;
extern const uint16_t ter_tuner_filter_pairs[TER_FILTER_PAIRS][2];
