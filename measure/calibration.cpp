// The calibration store, its file format and the level correction.
#include "measure/calibration.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/rf_gain_curves.h"

calibration_store calibration_tables;

namespace {

constexpr const char* kCalibrationDir = "/usr/share/calibration/";
constexpr int kCapacity[CAL_BANDS] = {70, 200, 400, 900};
constexpr const char* kStems[CAL_BANDS][CAL_PATHS] = {
    {"cal_f0_d", "cal_f0_at", "cal_f0_bga"},
    {"cal_f1_d", "cal_f1_at", "cal_f1_bga"},
    {"cal_f2_d", "cal_f2_at", "cal_f2_bga"},
    {"cal_f3_d", "cal_f3_at", "cal_f3_bga"},
};
constexpr const char* kBandTexts[CAL_BANDS] = {"0-110MHz", "110-470MHz", "470-1000MHz", "950-2150MHz"};
constexpr const char* kPathTexts[CAL_PATHS] = {"Gain direct", "Gain Atenuator", "Gain BGA"};
constexpr size_t kHeaderWords = 5;
constexpr size_t kLargestFile = (kHeaderWords + 900) * 2 + 64 * 1024;

std::atomic<int> g_soc_temperature{0};

// The path table of an attenuator state: 1 the attenuator, 10 the BGA, anything else direct.
int path_of(int attenuator) {
    if (attenuator == ATTENUATOR_ATTENUATOR) return CAL_PATH_ATTENUATOR;
    if (attenuator == ATTENUATOR_BGA) return CAL_PATH_BGA;
    return CAL_PATH_DIRECT;
}

int terrestrial_band_of(uint32_t frequency_hz) {
    if (frequency_hz < 110000000u) return CAL_BAND_0_110;
    if (frequency_hz >= 470000000u) return CAL_BAND_470_1000;
    return CAL_BAND_110_470;
}

// The table's value at a frequency: one value per 2 MHz from the lowest; the last value from the
// highest frequency up and the first below the lowest. The index never leaves the values the file
// held, whatever its header claims.
int table_value(const calibration_table& t, uint32_t frequency_hz) {
    if (t.count == 0) return 0;
    const int m = static_cast<int>(frequency_hz / 1000000u);
    int index = 0;
    if (m >= t.highest_mhz)
        index = (t.highest_mhz - t.lowest_mhz) / 2;
    else if (m >= t.lowest_mhz)
        index = (m - t.lowest_mhz) / 2;
    index = std::clamp(index, 0, t.count - 1);
    return t.values[static_cast<size_t>(index)];
}

// A correction table interpolated at an AGC index between its points 16 apart (the product divided
// by 16 toward zero); the last point from the table's end on.
template <size_t N>
int agc_term(const std::array<int16_t, N>& table, int index) {
    const int last_interpolated = static_cast<int>(N - 1) * 16;
    if (index >= last_interpolated) return table[N - 1];
    const int i = index / 16;
    return table[static_cast<size_t>(i)] +
           ((table[static_cast<size_t>(i) + 1] - table[static_cast<size_t>(i)]) * (index % 16)) / 16;
}

int16_t clamp16(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

uint16_t word_at(const uint8_t* bytes, size_t index) {
    return static_cast<uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

bool read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = fopen(plat_path(path).c_str(), "rb");
    if (!f) return false;
    bytes->resize(kLargestFile);
    const size_t got = fread(bytes->data(), 1, bytes->size(), f);
    fclose(f);
    bytes->resize(got);
    return true;
}

// Reads the .dat file of a table, or its .default; false when both fail.
bool load_table(int band, int path, bool first) {
    calibration_table& table = calibration_tables.tables[band][path];
    const std::string stem = std::string(kCalibrationDir) + kStems[band][path];
    uint16_t values[900];
    uint16_t lowest = 0, highest = 0;
    int n = read_calibration((stem + ".dat").c_str(), values, kCapacity[band], &lowest, &highest,
                             &calibration_tables.extra_word);
    if (n < 0) {
        puts(first ? "Trying default calibration" : "Error calibration. Trying default calibration");
        n = read_calibration((stem + ".default").c_str(), values, kCapacity[band], &lowest, &highest,
                             &calibration_tables.extra_word);
    }
    if (n < 0) {
        printf("Error calibration default Filter %s, %s\n", kBandTexts[band], kPathTexts[path]);
        return false;
    }
    table.lowest_mhz = lowest;
    table.highest_mhz = highest;
    table.count = static_cast<uint16_t>(n);
    std::copy_n(values, n, table.values.begin());
    return true;
}

}  // namespace

// ---- the program's tables ---------------------------------------------------------------------------

const std::array<int16_t, 16> sat_agc_correction = rf_gain::kSatelliteStage;
const std::array<int16_t, 8> ter_agc_correction = rf_gain::kTerrestrialStage;
const std::array<float, 12> ter_gain1_db = rf_gain::kTunerFirstStageDb;

const std::array<sweep_gain_row, kGainRows> sweep_gain_tables[2] = {
    {{{10, 6, 20, 2, 4, 1, 0},
      {10, 2, 20, 2, 4, 1, 0},
      {6, 10, 20, 1, 4, 1, 0},
      {6, 8, 20, 2, 4, 1, 0},
      {6, 4, 20, 2, 4, 1, 0},
      {1, 11, 20, 2, 4, 1, 0},
      {1, 8, 20, 2, 4, 1, 0},
      {1, 1, 20, 2, 4, 1, 0}}},
    {{{10, 0, 0, 0, 0, 4, 3},
      {10, 0, 0, 0, 0, 4, 3},
      {6, 0, 0, 0, 0, 7, 3},
      {6, 0, 0, 0, 0, 5, 3},
      {6, 0, 0, 0, 0, 3, 3},
      {1, 0, 0, 0, 0, 7, 3},
      {1, 0, 0, 0, 0, 5, 3},
      {1, 0, 0, 0, 0, 2, 3}}},
};

int gain_row_for_reference(int reference_dbuv) {
    // A manual reference below 50 dBuV (a level offset subtracted from it) would index before the
    // table: it takes the first row.
    return std::clamp((reference_dbuv - 50) / 10, 0, kGainRows - 1);
}

int calibration_capacity(int band) {
    return band >= 0 && band < CAL_BANDS ? kCapacity[band] : 0;
}

const char* calibration_stem(int band, int path) {
    if (band < 0 || band >= CAL_BANDS || path < 0 || path >= CAL_PATHS) return "";
    return kStems[band][path];
}

// ---- files ---------------------------------------------------------------------------------------------

int parse_calibration(const uint8_t* bytes, size_t size, uint16_t* values, int capacity, uint16_t* lowest_mhz,
                      uint16_t* highest_mhz, uint16_t* extra_word) {
    const size_t words = size / 2;
    if (words < 1) return -2;
    if (words < 2) return -3;
    if (words < 4) return -4;
    if (words < 5) return -5;
    const int declared = word_at(bytes, 1);
    const uint16_t lowest = word_at(bytes, 2), highest = word_at(bytes, 3);
    // A header whose range is empty or inverted cannot place any frequency in the table.
    if (highest <= lowest) return -4;
    const int n = std::min(declared, capacity);
    if (n <= 0 || words < kHeaderWords + static_cast<size_t>(n)) return -6;
    for (int i = 0; i < n; ++i) values[i] = word_at(bytes, kHeaderWords + static_cast<size_t>(i));
    *lowest_mhz = lowest;
    *highest_mhz = highest;
    *extra_word = word_at(bytes, 4);
    return n;
}

int read_calibration(const char* file_name, uint16_t* values, int capacity, uint16_t* lowest_mhz,
                     uint16_t* highest_mhz, uint16_t* extra_word) {
    std::vector<uint8_t> bytes;
    if (!read_file(file_name, &bytes)) return -1;
    return parse_calibration(bytes.data(), bytes.size(), values, capacity, lowest_mhz, highest_mhz,
                             extra_word);
}

int calibration_load_all() {
    int loaded = 0;
    for (int band = 0; band < CAL_BANDS; ++band)
        for (int path = 0; path < CAL_PATHS; ++path)
            if (load_table(band, path, band == 0 && path == 0)) ++loaded;
    return loaded;
}

void calibration_clear() {
    calibration_tables = calibration_store{};
}

void calibration_set_temperature(int value) {
    g_soc_temperature = static_cast<uint16_t>(value);
}

// ---- the correction --------------------------------------------------------------------------------

int calibration_level_correction(uint32_t frequency_hz, config_band_code band, int /*rf_path*/,
                                 int attenuator, int gain1, int gain2, int gain3, int gain4, int agc_index,
                                 int sat_step) {
    const bool satellite = band != BAND_TERRESTRIAL;
    const int table_band = satellite ? CAL_BAND_SAT : terrestrial_band_of(frequency_hz);
    // The sums run in 32 bits: a table value above 32767 would wrap in 16.
    int c = table_value(calibration_tables.tables[table_band][path_of(attenuator)], frequency_hz);
    if (satellite) {
        if (agc_index >= 0 && agc_index != 255) c -= rf_gain::stage_at(sat_agc_correction, agc_index);
        if (sat_step != 255) c += (sat_step - 3) * 64;
        return clamp16(c);
    }
    if (gain1 >= 0 && gain1 < 12)
        c += static_cast<int>((ter_gain1_db[static_cast<size_t>(gain1)] - ter_gain1_db[2]) * 32.0f);
    if (gain2 != 255) c += ((gain2 - 70) * 517) / 141;
    if (gain3 != 255) c += (gain3 - 2) * 96;
    if (gain4 != 255) c += (gain4 - 4) * 96;
    if (agc_index >= 0 && agc_index != 255) c += rf_gain::stage_at(ter_agc_correction, agc_index);
    return clamp16(c);
}
