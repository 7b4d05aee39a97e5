// calibration: the level calibration of the RF front end: the store of twelve path tables read from
// /usr/share/calibration (four filter bands, each with a direct, an attenuator and a BGA path), the
// correction tables kept in the program, the front-end gain rows of the reference levels, and the
// correction of a level for the gain state of the front end.
//
// The store is loaded once by the spectrum thread when it starts and read afterwards by the level
// measurement and the sweep on that thread and by the remote spectrum capture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/config.h"

// Filter bands of the store and the path tables of each.
enum calibration_band_id : int {
    CAL_BAND_0_110 = 0,
    CAL_BAND_110_470,
    CAL_BAND_470_1000,
    CAL_BAND_SAT,
    CAL_BANDS
};
enum calibration_path_id : int { CAL_PATH_DIRECT = 0, CAL_PATH_ATTENUATOR, CAL_PATH_BGA, CAL_PATHS };

// Attenuator states (the FPGA attenuator command) and the path each selects.
inline constexpr int ATTENUATOR_DIRECT = 6;
inline constexpr int ATTENUATOR_ATTENUATOR = 1;
inline constexpr int ATTENUATOR_BGA = 10;

// One path table: one value (1/32 dB) per 2 MHz from the lowest frequency of its file's header.
// count is the number of values the file held (at most the band's capacity); 0 for a table that was
// never loaded, which reads as 0.
struct calibration_table {
    uint16_t lowest_mhz = 0;
    uint16_t highest_mhz = 0;
    uint16_t count = 0;
    std::array<uint16_t, 900> values{};
};

struct calibration_store {
    calibration_table tables[CAL_BANDS][CAL_PATHS];
    uint16_t extra_word = 0;  // the fifth header word of the last file read; read by nothing
};
extern calibration_store calibration_tables;

// Values a table of each band holds at most: 70, 200, 400, 900.
int calibration_capacity(int band);
// File name of a table (as "cal_f2_at"; the caller adds ".dat" or ".default").
const char* calibration_stem(int band, int path);

// The program's correction tables (1/32 dB): the satellite AGC correction at AGC 0, 16, ..., 240,
// the terrestrial one at 0, 16, ..., 112, and the terrestrial tuner's first gain by code (dB).
extern const std::array<int16_t, 16> sat_agc_correction;
extern const std::array<int16_t, 8> ter_agc_correction;
extern const std::array<float, 12> ter_gain1_db;

// One gain row of the front end for a reference level of 50 + 10 r dBuV: attenuator state, tuner
// gains 1 to 4, FPGA gain word, satellite gain step.
struct sweep_gain_row {
    uint8_t attenuator, gain1, gain2, gain3, gain4, fpga_gain, sat_step;
};
inline constexpr int kGainRows = 8;
extern const std::array<sweep_gain_row, kGainRows> sweep_gain_tables[2];  // [0] terrestrial, [1] satellite
// The row of a reference level in dBuV, kept within the table (a reference below 50 takes row 0).
int gain_row_for_reference(int reference_dbuv);

// Reads one calibration file (little-endian 16-bit words: ignored, N, lowest MHz, highest MHz, an
// extra word, then N values) into values, at most capacity of them. N (cut to the capacity), or -1
// (open failed), -2 / -3 (the first / second word missing), -4 (frequency words missing, or a
// header whose highest frequency is not above the lowest), -5 (extra word missing), -6 (N of 0, or
// fewer values than N). Nothing is stored unless the whole file was read. Spectrum thread.
int read_calibration(const char* file_name, uint16_t* values, int capacity, uint16_t* lowest_mhz,
                     uint16_t* highest_mhz, uint16_t* extra_word);
// The same on bytes in memory (the file's contents); the fuzz target and the loader share it.
int parse_calibration(const uint8_t* bytes, size_t size, uint16_t* values, int capacity, uint16_t* lowest_mhz,
                      uint16_t* highest_mhz, uint16_t* extra_word);
// Loads the twelve tables from /usr/share/calibration, each from its .dat file or else its .default
// file, with the console lines of a fallback; the number of tables loaded. Spectrum thread.
int calibration_load_all();
// Empties the store (tests).
void calibration_clear();

// The level correction (1/32 dB) for a frequency (Hz: the RF, or the satellite IF), band (0
// terrestrial, 1 satellite), RF path, attenuator state, the tuner gains 1 to 4 (255: not counted),
// AGC index (255: not counted) and satellite gain step (255: not counted). Spectrum thread.
int calibration_level_correction(uint32_t frequency_hz, config_band_code band, int rf_path, int attenuator,
                                 int gain1, int gain2, int gain3, int gain4, int agc_index, int sat_step);
// Stores the SoC temperature (tenths of a degree; read by nothing). Events thread.
void calibration_set_temperature(int value);
