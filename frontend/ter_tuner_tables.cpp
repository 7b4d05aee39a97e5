#include "frontend/ter_tuner_tables.h"

#include <array>

// IF, the frequency added to the RF for the filter look-up, the field values of the settings list,
// the RF band mode, the calibration mode, two more field values and the AGC set; one per standard.
const ter_tuner_standard_settings ter_tuner_standards[18] = {
    {{4000000, 3000000, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 7, 0, 3, 10, 0, 3, 2, 3,
      1,       3,       0, 0, 2, 2, 2, 0, 0, 1, 0, 2, 0, 0, 1, 0, 0, 0, 3,  1, 1, 1, 2}},  // 1
    {{5000000, 4000000, 3, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 6, 0, 3, 10, 0, 3, 2, 3,
      2,       3,       0, 0, 2, 2, 2, 0, 0, 1, 0, 2, 0, 0, 1, 0, 0, 0, 3,  1, 1, 1, 2}},  // 2
    {{5250000, 3000000, 2, 0, 0, 1, 1, 4, 2, 1, 1, 2, 1, 0, 0, 7, 5, 0, 13, 2, 3, 3, 3,
      3,       3,       0, 0, 6, 2, 2, 0, 0, 1, 0, 2, 0, 0, 1, 1, 0, 0, 4,  1, 1, 1, 3}},  // 3
    {{4000000, 3000000, 1, 2, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 7, 0, 3, 11, 0, 3, 3, 3,
      3,       3,       3, 3, 2, 2, 2, 0, 0, 1, 0, 2, 0, 0, 1, 1, 0, 0, 0,  1, 1, 1, 0}},  // 4
    {{4000000, 1350000, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 3, 11, 0, 3, 3, 3,
      1,       3,       3, 3, 2, 2, 2, 0, 0, 1, 0, 2, 0, 0, 1, 1, 0, 0, 0,  1, 1, 1, 0}},  // 5
    {{4000000, 3000000, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 7, 0, 3, 11, 0, 3, 3, 3,
      1,       3,       3, 3, 2, 2, 2, 0, 0, 1, 0, 2, 0, 0, 1, 1, 0, 0, 0,  1, 1, 1, 0}},  // 6
    {{4500000, 3500000, 2, 1, 0, 1, 1, 1, 1, 1, 1, 2, 1, 0, 0, 7, 0, 3, 11, 0, 3, 3, 3,
      1,       3,       3, 3, 2, 2, 2, 0, 0, 1, 0, 2, 0, 0, 1, 1, 0, 0, 0,  1, 1, 1, 0}},  // 7
    {{5000000, 4000000, 3, 1, 0, 1, 1, 1, 1, 1, 1, 3, 1, 0, 0, 7, 0, 3, 11, 0, 3, 3, 3,
      1,       3,       3, 3, 2, 2, 2, 0, 0, 1, 0, 2, 0, 0, 1, 1, 0, 0, 0,  1, 1, 1, 0}},  // 8
    {{5000000, 5000000, 5, 2, 1, 1, 1, 1, 0, 0, 1, 5, 0, 0, 0, 7, 0, 3, 11, 0, 3, 3, 3,
      1,       3,       3, 3, 2, 2, 2, 0, 0, 1, 0, 2, 0, 0, 1, 1, 0, 0, 0,  1, 1, 1, 0}},  // 9
    {{5000000, 4000000, 3, 2, 1, 0, 1, 1, 0, 0, 1, 3, 0, 0, 0, 7, 0, 3, 11, 0, 3, 3, 3,
      3,       3,       3, 3, 2, 2, 2, 0, 0, 1, 0, 2, 0, 0, 1, 1, 0, 0, 0,  1, 1, 1, 0}},  // 10
    {{1250000, 32768, 6, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 0, 0, 2, 0,
      2,       0,     0, 0, 3, 2, 2, 0, 0, 1, 0, 3, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1}},  // 11
    {{6000000, 5000000, 5, 0, 0, 0, 1, 1, 1, 1, 1, 5, 2, 0, 0, 7, 0, 3, 11, 0, 3, 3, 3,
      1,       3,       3, 3, 0, 2, 2, 1, 0, 1, 0, 2, 0, 0, 1, 1, 0, 0, 0,  1, 0, 0, 0}},  // 12
    {{6400000, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 1, 2, 1, 0, 5, 1, 0, 0, 0,
      0,       0, 0, 0, 5, 2, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1}},  // 13
    {{6750000, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 1, 2, 1, 0, 5, 1, 0, 0, 0,
      0,       0, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 2, 0, 0, 0, 1}},  // 14
    {{7250000, 6750000, 2, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 1, 5, 1, 0, 5, 1, 0, 0, 0,
      0,       0,       0, 0, 5, 2, 0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1}},  // 15
    {{6850000, 6750000, 2, 1, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 1, 3, 2, 0, 4, 2, 0, 0, 0,
      0,       0,       0, 0, 5, 2, 0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1}},  // 16
    {{6750000, 6750000, 2, 1, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 5, 0, 0, 2, 0,
      2,       0,       0, 0, 5, 5, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1}},  // 17
    {{1250000, 1250000, 2, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 1, 2, 0, 0, 3, 0, 0, 2, 0,
      0,       0,       0, 0, 5, 5, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1}},  // 18
};

namespace {

// The chip maker's RF filter data does not ship with the source: until it is dropped in, these
// stand-in tables keep its shape (153 rows from 48000 kHz to 864449 kHz, 32 selector bytes each, all
// at least 1, and 16 filter pairs), so that every path of the look-up runs.
constexpr std::array<ter_tuner_filter_row, TER_FILTER_ROWS> make_filter_table() {
    std::array<ter_tuner_filter_row, TER_FILTER_ROWS> table{};
    constexpr uint32_t first = 48000, last = 864449;
    for (int row = 0; row < TER_FILTER_ROWS; ++row) {
        table[row].frequency_khz =
            first + static_cast<uint32_t>((uint64_t{last - first} * row) / (TER_FILTER_ROWS - 1));
        for (int code = 0; code < TER_FILTER_CODES; ++code)
            table[row].selector[code] = static_cast<uint8_t>(
                1 + (row * TER_FILTER_PAIRS / TER_FILTER_ROWS + code / 8) % TER_FILTER_PAIRS);
    }
    return table;
}

}  // namespace

const std::array<ter_tuner_filter_row, TER_FILTER_ROWS> ter_tuner_rf_filter_table = make_filter_table();

// Stand-in filter pairs: the first word's 12 high bits and low 4 bits, the second word's 12 low bits.
const uint16_t ter_tuner_filter_pairs[TER_FILTER_PAIRS][2] = {
    {0x0101, 0x0010}, {0x0212, 0x0121}, {0x0323, 0x0232}, {0x0434, 0x0343},
    {0x0545, 0x0454}, {0x0656, 0x0565}, {0x0767, 0x0676}, {0x0878, 0x0787},
    {0x0989, 0x0898}, {0x0A9A, 0x09A9}, {0x0BAB, 0x0ABA}, {0x0CBC, 0x0BCB},
    {0x0DCD, 0x0CDC}, {0x0EDE, 0x0DED}, {0x0FEF, 0x0EFE}, {0x10F0, 0x0F0F},
};
