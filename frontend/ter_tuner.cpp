#include "frontend/ter_tuner.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/i2c.h"
#include "core/utils.h"
#include "frontend/ter_tuner_internal.h"
#include "frontend/ter_tuner_tables.h"
#include "frontend/tuner_bridge.h"

std::mutex ter_tuner_mutex;
ter_tuner_instance ter_tuner;

namespace {

std::atomic<bool> bridge_on{true};

// State of the instance.
enum { STATE_CREATED = 1, STATE_IDENTIFIED = 2, STATE_STANDARD = 4, STATE_TUNED = 5, STATE_STEPPED = 6 };

constexpr ter_field F_WAKE{77, 4, 1};
constexpr ter_field F_ID_BIT{5, 6, 1};
constexpr ter_field F_PLL_LOCK{5, 0, 1};
constexpr ter_field F_CAL_DONE{8, 7, 1};
constexpr ter_field F_REV_LOW{2, 0, 3};
constexpr ter_field F_REV_HIGH{2, 4, 4};
constexpr ter_field F_ID_HIGH{0, 0, 7};
constexpr ter_field F_ID_LOW{1, 0, 8};
constexpr ter_field F_CAL_CODE{70, 0, 5};
constexpr ter_field F_TEMPERATURE{3, 0, 7};
constexpr ter_field F_TEMP_ENABLE{4, 0, 1};
constexpr ter_field F_CORE{62, 0, 2};
constexpr ter_field F_K{65, 1, 3};
constexpr ter_field F_K_LATCH{74, 5, 1};
constexpr ter_field F_RF_ENABLE{30, 3, 1};
constexpr ter_field F_MANUAL_GAIN{18, 6, 1};
constexpr ter_field F_BAND{37, 0, 3};
constexpr ter_field F_DIVIDER{52, 0, 4};

// The fields of a settings record, words 2 to 40 and then 43 and 44, in writing order.
constexpr ter_field settings_fields[41] = {
    {27, 0, 3}, {27, 5, 2}, {27, 4, 1}, {27, 3, 1}, {28, 0, 1}, {28, 1, 3}, {28, 5, 2},
    {28, 4, 1}, {29, 0, 1}, {29, 1, 3}, {29, 5, 2}, {29, 4, 1}, {31, 6, 1}, {13, 0, 3},
    {13, 3, 3}, {15, 5, 2}, {16, 0, 5}, {16, 5, 3}, {18, 4, 2}, {20, 0, 2}, {21, 5, 2},
    {22, 0, 2}, {23, 4, 2}, {24, 0, 2}, {24, 2, 2}, {31, 0, 3}, {26, 1, 3}, {14, 2, 2},
    {14, 7, 1}, {14, 6, 1}, {25, 7, 1}, {25, 6, 1}, {19, 1, 2}, {22, 2, 1}, {22, 3, 1},
    {48, 4, 1}, {48, 5, 1}, {48, 1, 1}, {37, 3, 1}, {31, 4, 1}, {31, 3, 1},
};
constexpr int SETTINGS_SPECIAL_WORD = 36;  // the word of (22, 3, 1)

// The record word that carries a field of the list (the list skips the mode words 41 and 42).
int settings_word(int position) {
    return position < 39 ? position + 2 : position + 4;
}

// AGC sets: the gain-loop fields and their values by set number.
constexpr ter_field agc_fields[12] = {{34, 6, 2}, {34, 2, 2}, {34, 0, 2}, {35, 0, 2}, {34, 4, 2}, {36, 0, 2},
                                      {36, 4, 2}, {36, 6, 1}, {35, 6, 2}, {36, 2, 2}, {35, 4, 2}, {35, 2, 2}};
constexpr int agc_sets[4][12] = {
    {3, 3, 3, 1, 3, 3, 3, 0, 0, 2, 3, 3},
    {3, 3, 3, 0, 3, 3, 3, 0, 0, 2, 3, 0},
    {3, 2, 1, 0, 3, 3, 3, 0, 0, 2, 3, 3},
    {3, 3, 3, 0, 3, 3, 0, 1, 0, 0, 0, 0},
};

// RF calibration tables by core and k; T and V have a variant for the first chip revisions.
constexpr int table_t[2][3][8] = {
    {{11, 10, 9, 7, 4, 3, 3, 3}, {13, 12, 12, 11, 9, 7, 7, 5}, {14, 13, 13, 12, 10, 9, 8, 7}},
    {{11, 10, 9, 7, 5, 4, 4, 4}, {12, 11, 10, 9, 7, 6, 4, 4}, {12, 12, 11, 11, 9, 6, 5, 4}},
};
constexpr int table_u[3][8] = {
    {8, 9, 10, 11, 13, 13, 14, 15}, {7, 9, 8, 11, 12, 12, 13, 13}, {5, 8, 6, 9, 10, 11, 12, 12}};
constexpr int table_v[2][3][8] = {
    {{3, 3, 3, 4, 5, 6, 6, 7}, {3, 3, 3, 4, 5, 6, 6, 7}, {3, 3, 3, 4, 5, 6, 7, 7}},
    {{3, 3, 4, 5, 6, 6, 7, 7}, {3, 3, 3, 4, 6, 6, 7, 7}, {3, 3, 4, 4, 5, 6, 7, 7}},
};

constexpr int64_t dividers[9] = {8, 12, 16, 24, 32, 48, 64, 96, 128};
constexpr uint32_t REFERENCE_HZ = 16000000;

int band_index = -1;  // of the last tune, for the retune

// ---- I/O callbacks --------------------------------------------------------------------------------

int io_read(uint8_t index, uint8_t count, uint8_t* buffer) {
    int r = tuner_bridge_transfer(
        bridge_on, [&] { return i2c_read_regs(i2c_bus_rf, TER_TUNER_ADDRESS, index, buffer, count); });
    return r == count ? 0 : static_cast<int>(TER_TUNER_READ_FAILED);
}

int io_write(uint8_t index, uint8_t count, const uint8_t* data) {
    std::vector<uint8_t> message(count + 1u);
    message[0] = index;
    std::copy(data, data + count, message.begin() + 1);
    int r = tuner_bridge_transfer(bridge_on, [&] {
        return i2c_write(i2c_bus_rf, TER_TUNER_ADDRESS, message.data(),
                         static_cast<uint16_t>(message.size()));
    });
    return r == static_cast<int>(message.size()) ? 0 : static_cast<int>(TER_TUNER_WRITE_FAILED);
}

uint32_t burst_read(int first, int count) {
    count = std::min(count, TER_REGISTERS - first);
    return io_read(static_cast<uint8_t>(first), static_cast<uint8_t>(count), &ter_tuner.shadow[first]);
}

uint32_t burst_write(int first, int count) {
    count = std::min(count, TER_REGISTERS - first);
    return io_write(static_cast<uint8_t>(first), static_cast<uint8_t>(count), &ter_tuner.shadow[first]);
}

int shadow_value(ter_field field) {
    return (ter_tuner.shadow[field.reg] >> field.bit) & ((1 << field.width) - 1);
}

// Sets a run of fields in the shadow and sends their registers in one burst.
uint32_t write_fields_burst(const ter_field* fields, const int* values, int count, int first, int registers) {
    for (int i = 0; i < count; ++i) ter_write_field(fields[i], values[i], TER_SHADOW);
    return burst_write(first, registers);
}

// Polls a one-bit field until it reads 1.
uint32_t poll_field(ter_field field, int interval_ms, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        int value = 0;
        if (uint32_t r = ter_read_field(field, &value, 0)) return r;
        if (value == 1) return 0;
        if (uint32_t r = ter_wait_ms(interval_ms)) return r;
    }
    return TER_TUNER_TIMEOUT;
}

#define TRY(expr)                            \
    do {                                     \
        if (uint32_t r_ = (expr)) return r_; \
    } while (0)

// A sequence of field writes, stopping at the first failure.
struct field_write {
    ter_field field;
    int value;
    int flags;
};
uint32_t write_sequence(std::initializer_list<field_write> writes) {
    for (const auto& w : writes) TRY(ter_write_field(w.field, w.value, w.flags));
    return 0;
}

// The first chip revisions of identity 3658 take their own tables and defaults.
bool first_revision(uint32_t* error) {
    int low = 0, high = 0, id_high = 0, id_low = 0;
    *error = ter_read_field(F_REV_LOW, &low, 0);
    if (!*error) *error = ter_read_field(F_REV_HIGH, &high, 0);
    if (!*error) *error = ter_read_field(F_ID_HIGH, &id_high, 0);
    if (!*error) *error = ter_read_field(F_ID_LOW, &id_low, 0);
    int identity = id_high << 8 | id_low;
    return identity == 3658 && high == 1 && (low == 0 || low == 1 || low == 2 || low == 4);
}

// Starts a calibration of the given code (28 power-on, 1 VCO band, 2 RF).
uint32_t calibration_start(int code) {
    TRY(ter_write_field({10, 0, 8}, 254, 0));
    const ter_field fields[2] = {{32, 0, 8}, {33, 0, 1}};
    const int values[2] = {code, 1};
    TRY(write_fields_burst(fields, values, 2, 32, 2));
    return ter_write_field({33, 0, 1}, 0, TER_SHADOW);
}

uint32_t read_temperature() {
    TRY(ter_write_field(F_TEMP_ENABLE, 1, 0));
    TRY(ter_read_field(F_TEMPERATURE, &ter_tuner.temperature, 0));
    return ter_write_field(F_TEMP_ENABLE, 0, 0);
}

uint32_t set_power_state(int state) {
    if (state == ter_tuner.power_state) return 0;
    if (state == 1)
        TRY(write_sequence({{{13, 6, 1}, 1, 0}, {F_RF_ENABLE, 0, 0}, {{6, 0, 2}, 1, 0}}));
    else
        TRY(write_sequence({{{6, 0, 2}, 0, 0}, {{13, 6, 1}, 0, 0}}));
    ter_tuner.power_state = state;
    return 0;
}

// ---- power-on ---------------------------------------------------------------------------------------

uint32_t vco_band_calibration(int core, int store) {
    if (shadow_value(F_CORE) != core) TRY(ter_write_field(F_CORE, core, 0));
    TRY(calibration_start(1));
    TRY(poll_field(F_CAL_DONE, 1, 10));
    TRY(burst_read(66, 3));
    const auto& s = ter_tuner.shadow;
    int64_t count = 4 * (int64_t{s[66]} << 16 | int64_t{s[67]} << 8 | s[68]);
    int64_t& first = ter_tuner.vco_calibration[core][0];
    int64_t& second = ter_tuner.vco_calibration[core][1];
    int64_t stored = ter_tuner.vco_calibration[core][store];
    int64_t larger = std::max(count, stored), smaller = std::min(count, stored);
    // Nothing stored yet (or a count of 0): no ratio to judge, the count is taken as it is.
    int64_t ratio = smaller == 0 ? 0 : (8 * larger + 2 * smaller) / smaller;
    if ((ratio < 12 && store == 0) || ratio == 11)
        first = count;
    else if (ratio > 11)
        return 0;
    else
        second = count;
    return 0;
}

uint32_t calibrate_vco_cores() {
    TRY(write_sequence({{{58, 0, 3}, 7, 0},
                        {{53, 0, 8}, 0, 0},
                        {{58, 5, 1}, 1, TER_SHADOW},
                        {{58, 6, 1}, 0, TER_FROM_SHADOW},
                        {{52, 4, 1}, 1, 0},
                        {{56, 0, 1}, 1, 0},
                        {{56, 0, 1}, 0, TER_SHADOW}}));
    TRY(vco_band_calibration(0, 0));
    TRY(vco_band_calibration(1, 0));
    TRY(write_sequence({{{58, 5, 1}, 0, TER_SHADOW},
                        {{58, 6, 1}, 1, TER_FROM_SHADOW},
                        {{52, 4, 1}, 0, 0},
                        {{56, 0, 1}, 1, 0},
                        {{56, 0, 1}, 0, TER_SHADOW}}));
    for (int core = 0; core < 3; ++core) TRY(vco_band_calibration(core, 1));
    TRY(write_sequence({{{58, 5, 1}, 1, TER_SHADOW}, {{58, 6, 1}, 0, TER_FROM_SHADOW}}));
    TRY(vco_band_calibration(2, 0));
    return write_sequence({{{58, 5, 1}, 0, TER_SHADOW}, {{58, 6, 1}, 0, TER_FROM_SHADOW}});
}

uint32_t ter_tuner_init() {
    ter_tuner.standard = TER_TUNER_NO_STANDARD_CODE;
    ter_tuner.settings = nullptr;
    ter_tuner.state = STATE_CREATED;
    uint32_t r = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if ((r = ter_write_field(F_WAKE, 0, 0)) == 0) break;
        ter_wait_ms(1);
    }
    TRY(r);
    TRY(write_sequence({{F_RF_ENABLE, 0, 0}, {{76, 1, 1}, 1, TER_SHADOW}, {{76, 0, 1}, 1, TER_FROM_SHADOW}}));
    TRY(burst_read(0, TER_REGISTERS));
    if (shadow_value(F_ID_BIT) != 1) return TER_TUNER_BAD_CHIP;
    ter_tuner.state = STATE_IDENTIFIED;
    TRY(write_sequence({{{26, 6, 1}, 0, 0},
                        {{48, 5, 1}, 1, 0},
                        {{34, 4, 2}, 3, 0},
                        {{35, 6, 2}, 0, 0},
                        {{36, 0, 2}, 3, TER_SHADOW},
                        {{36, 4, 2}, 3, TER_SHADOW},
                        {{36, 6, 1}, 0, TER_FROM_SHADOW},
                        {{69, 5, 2}, 1, 0},
                        {{61, 0, 2}, 2, 0},
                        {{19, 7, 1}, 0, 0},
                        {{18, 7, 1}, 0, 0}}));
    bool first = first_revision(&r);
    TRY(r);
    if (first)
        TRY(write_sequence({{{72, 6, 2}, 0, 0}, {{71, 4, 2}, 3, 0}}));
    else
        TRY(write_sequence({{{71, 4, 2}, 2, 0},
                            {{27, 5, 2}, 3, TER_SHADOW},
                            {{27, 4, 1}, 1, TER_FROM_SHADOW},
                            {{28, 5, 2}, 3, TER_SHADOW},
                            {{28, 4, 1}, 1, TER_FROM_SHADOW}}));
    TRY(write_sequence({{{74, 2, 1}, 1, 0}, {{6, 0, 2}, 3, 0}}));
    TRY(calibration_start(28));
    TRY(poll_field(F_CAL_DONE, 10, 30));
    int code = 0;
    TRY(ter_read_field(F_CAL_CODE, &code, 0));
    TRY(calibrate_vco_cores());
    TRY(read_temperature());
    TRY(write_sequence({{{59, 5, 1}, 0, 0}, {{74, 2, 1}, 0, 0}, {{6, 0, 2}, 1, 0}}));
    ter_tuner.mode_index = 1;
    ter_tuner.power_state = 1;
    return 0;
}

// ---- standards --------------------------------------------------------------------------------------

uint32_t apply_agc_set(int set) {
    if (set < 0 || set > 3) return TER_TUNER_NO_WAIT;
    return write_fields_burst(agc_fields, agc_sets[set], 12, 34, 3);
}

uint32_t ter_tuner_set_standard(int standard) {
    if (standard < 1 || standard > 18) return TER_TUNER_BAD_ARGUMENT;
    const ter_tuner_standard_settings& settings = ter_tuner_standards[standard - 1];
    ter_tuner.settings = &settings;
    ter_tuner.standard = standard;
    ter_tuner.if_hz = static_cast<uint32_t>(settings.words[0]);
    uint32_t r = 0;
    bool first = first_revision(&r);
    TRY(r);
    constexpr int count = static_cast<int>(std::size(settings_fields));
    for (int i = 0; i < count; ++i) {
        int word = settings_word(i);
        int value = settings.words[word];
        if (word == SETTINGS_SPECIAL_WORD && first) value = value == 0 ? 1 : 0;
        // A register goes out once, with the last of its fields in the list.
        bool last = std::none_of(settings_fields + i + 1, settings_fields + count,
                                 [&](const ter_field& f) { return f.reg == settings_fields[i].reg; });
        TRY(ter_write_field(settings_fields[i], value, last ? TER_FROM_SHADOW : TER_SHADOW));
    }
    TRY(apply_agc_set(settings.words[45]));
    ter_tuner.state = STATE_STANDARD;
    return 0;
}

int standard_for(int bandwidth, ter_tuner_mode mode) {
    switch (mode) {
        case TUNER_MODE_DVB_T:
        case TUNER_MODE_DVB_T2:
            if (bandwidth == 1 || bandwidth == 2) return TER_STANDARD_NARROW;
            if (bandwidth == 6) return TER_STANDARD_6MHZ;
            if (bandwidth == 7) return TER_STANDARD_7MHZ;
            return bandwidth == 10 ? TER_STANDARD_10MHZ : TER_STANDARD_8MHZ;
        case TUNER_MODE_DVB_C:
        case TUNER_MODE_DVB_C2:
            return bandwidth == 6 ? TER_STANDARD_CABLE_6MHZ : TER_STANDARD_CABLE_8MHZ;
        case TUNER_MODE_ISDB_T:
            return TER_STANDARD_ISDB_T;
        case TUNER_MODE_LEVEL:
            return TER_STANDARD_WIDE;
        default:
            return TER_STANDARD_8MHZ;
    }
}

int band_of(uint32_t rf_hz) {
    constexpr uint32_t starts[] = {100000000, 180000000, 400000000, 470000000, 600000000, 766000000};
    int band = 0;
    for (uint32_t start : starts)
        if (rf_hz >= start) ++band;
    return band;
}

uint32_t round_50k(uint32_t rf_hz) {
    return (rf_hz + 25000) / 50000 * 50000;
}

// ---- tuning -----------------------------------------------------------------------------------------

struct lo_choice {
    int core;
    int64_t up, down;
};

// The core and the two distances of a VCO to the edges of the usable range.
lo_choice vco_distances(int64_t v, const int64_t low[3], const int64_t high[3], int64_t threshold) {
    const int64_t bottom2 = std::max<int64_t>(5855000, 5700000 + low[2]);
    if (v > 8700000) return {0, 9300000 - high[0] - v, v - 7100000 - low[0]};
    if (v > 7100000) {
        int64_t up = 8700000 - high[1] - v, down = v - 7100000 - low[0];
        if (down < threshold || up > threshold) return {1, up, v - 6400000 - low[1]};
        return {0, 9300000 - high[0] - v, down};
    }
    if (v > 7800000)
        return {1, 8700000 - high[1] - v, v - 6400000 - low[1]};  // kept as the chip's plan has it
    if (v > 6400000) {
        int64_t up = 7800000 - high[2] - v, down = v - 6400000 - low[1];
        if (down < threshold || up > threshold) return {2, up, v - bottom2};
        return {1, 8700000 - high[1] - v, down};
    }
    return {2, 7800000 - high[2] - v, v - bottom2};
}

uint32_t lo_plan() {
    const int64_t lo_khz = ter_tuner.lo_hz / 1000;
    const int64_t t = ter_tuner.temperature;
    int64_t low[3], high[3];
    for (int k = 0; k < 3; ++k) {
        int64_t unit = ter_tuner.vco_range[k][0] / 6622;
        low[k] = t * 3 * unit;
        high[k] = (125 - t) * 3 * unit;
    }
    int a = 0, b = 8;
    for (int i = 0; i < 9; ++i)
        if (lo_khz * dividers[i] <= 9300000) a = i;
    for (int i = 8; i >= 0; --i)
        if (lo_khz * dividers[i] > 5854999) b = i;
    auto judge = [&](int index) {
        int64_t threshold = dividers[index] * 2000 + 100000;
        lo_choice c = vco_distances(lo_khz * dividers[index], low, high, threshold);
        c.up -= threshold;  // excesses over the threshold
        c.down -= threshold;
        return c;
    };
    lo_choice ca = judge(a), cb = judge(b);
    int chosen = a;
    lo_choice choice = ca;
    if (a != b && !(ca.up > 0 && ca.down > 0)) {
        bool b_fails = !(cb.up > 0 && cb.down > 0);
        int64_t b_worst = std::min(cb.up, cb.down);
        if (!(b_fails && b_worst < ca.up && b_worst < ca.down)) {
            chosen = b;
            choice = cb;
        }
    }
    int64_t vco = lo_khz * dividers[chosen];
    ter_tuner.vco_khz = static_cast<uint32_t>(vco);
    TRY(ter_write_field(F_CORE, choice.core, 0));
    TRY(ter_write_field(F_DIVIDER, chosen > 3 ? chosen + 4 : chosen, TER_SHADOW));
    return ter_write_field({52, 4, 1}, vco > 8000000 ? 1 : 0, TER_FROM_SHADOW);
}

uint32_t reference_harmonic() {
    const int64_t lo = ter_tuner.lo_hz;
    int64_t h = lo / REFERENCE_HZ;
    if (h == 0) return TER_TUNER_BAD_ARGUMENT;
    int64_t d1 = lo / h - REFERENCE_HZ;
    int64_t d2 = REFERENCE_HZ - lo / (h + 1);
    if (d2 <= d1) ++h;
    int standard = ter_tuner.standard;
    if (standard >= TER_STANDARD_WIDE && standard <= TER_STANDARD_LAST_WIDE_HARMONIC) {
        int64_t d = d1 < 10000 ? d1 : d2;
        // Read as an unsigned difference: a harmonic already below 16.1 MHz never grows again.
        int64_t above = lo / h - 16100001;
        if (d < 10000 || (standard == TER_STANDARD_WIDE && above >= 0 && above < 39999)) ++h;
    }
    TRY(ter_write_field({51, 0, 6}, static_cast<int>(h - 2), 0));
    TRY(ter_write_field({56, 0, 1}, 1, 0));
    return ter_write_field({56, 0, 1}, 0, TER_SHADOW);
}

uint32_t synthesizer() {
    const uint64_t x = uint64_t{ter_tuner.vco_khz} * 128 / 125;
    int64_t n = 2 * static_cast<int64_t>(x >> 16);
    int64_t f = static_cast<int64_t>(x & 0xFFFF) * 128;
    if (((f + 1) >> 21) == 0) {
        n -= 129;
        f += 0x400001;
    } else {
        n -= 128;
        if (((f + 1) >> 21) > 2) {
            n += 1;
            f -= 0x3FFFFF;
        } else {
            f += 1;
        }
    }
    const ter_field fields[3] = {{54, 0, 7}, {55, 0, 8}, {53, 0, 8}};
    const int values[3] = {static_cast<int>((f >> 16) & 0x7F), static_cast<int>((f >> 8) & 0xFF),
                           static_cast<int>(n & 0xFF)};
    TRY(write_fields_burst(fields, values, 3, 53, 3));
    return reference_harmonic();
}

uint32_t read_k(int* k) {
    TRY(ter_write_field(F_K_LATCH, 0, 0));
    TRY(ter_read_field(F_K, k, 0));
    return ter_write_field(F_K_LATCH, 1, 0);
}

uint32_t rf_calibration_pulse(int value) {
    TRY(ter_write_field({64, 0, 4}, value, 0));
    TRY(ter_write_field({63, 4, 1}, 0, 0));
    TRY(calibration_start(2));
    return poll_field(F_CAL_DONE, 1, 10);
}

bool vco_in_core(int core) {
    return ter_tuner.vco_khz <= static_cast<uint32_t>(ter_tuner.vco_range[core][0]) &&
           ter_tuner.vco_khz >= static_cast<uint32_t>(ter_tuner.vco_range[core][1]);
}

uint32_t rf_calibration(bool first) {
    if (ter_tuner.mode_index != 0) TRY(set_power_state(0));
    ter_tuner.mode_index = 0;
    TRY(write_sequence({{F_RF_ENABLE, 0, 0},
                        {{58, 0, 3}, 4, TER_SHADOW},
                        {{58, 4, 1}, 0, TER_FROM_SHADOW},
                        {{63, 0, 4}, 0, TER_SHADOW},
                        {{63, 4, 1}, 1, TER_FROM_SHADOW}}));
    TRY(read_temperature());
    TRY(lo_plan());
    TRY(synthesizer());
    TRY(poll_field(F_PLL_LOCK, 1, 20));
    int k = 0;
    TRY(read_k(&k));
    TRY(rf_calibration_pulse(table_t[first ? 0 : 1][0][k]));
    TRY(read_k(&k));
    int core = shadow_value(F_CORE);
    const int t = ter_tuner.temperature;
    int moved = core;
    if (k <= 2 && t >= 91 && core != 2 && vco_in_core(core + 1))
        moved = core + 1;
    else if (k >= 6 && t <= 49 && core != 0 && vco_in_core(core - 1))
        moved = core - 1;
    if (moved != core) {
        core = moved;
        TRY(ter_write_field(F_CORE, core, 0));
        TRY(poll_field(F_PLL_LOCK, 1, 20));
        TRY(read_k(&k));
    }
    if (t <= 75) {
        TRY(rf_calibration_pulse(table_t[first ? 0 : 1][core][k]));
    } else {
        TRY(ter_write_field({63, 4, 1}, 1, TER_SHADOW));
        TRY(ter_write_field({63, 0, 4}, table_u[core][k], TER_FROM_SHADOW));
    }
    const int mode = ter_tuner.settings->words[42];
    if (mode == 0)
        TRY(write_sequence(
            {{{58, 4, 1}, k < 6 ? 1 : 0, TER_SHADOW}, {{58, 0, 3}, k > 5 ? 1 : 0, TER_FROM_SHADOW}}));
    else if (mode == 1)
        TRY(write_sequence(
            {{{58, 4, 1}, 0, TER_SHADOW}, {{58, 0, 3}, table_v[first ? 0 : 1][core][k], TER_FROM_SHADOW}}));
    return ter_write_field(F_RF_ENABLE, 1, 0);
}

// The standard's own value of one field of the settings list.
int settings_value(ter_field field) {
    for (int i = 0; i < static_cast<int>(std::size(settings_fields)); ++i) {
        const ter_field& f = settings_fields[i];
        if (f.reg == field.reg && f.bit == field.bit && f.width == field.width)
            return ter_tuner.settings->words[settings_word(i)];
    }
    return 0;
}

uint32_t choose_rf_filter() {
    constexpr ter_field F13_0{13, 0, 3}, F16_0{16, 0, 5}, F13_3{13, 3, 3}, F16_5{16, 5, 3}, F24_2{24, 2, 2},
        F26_4{26, 4, 1}, F37_3{37, 3, 1};
    for (ter_field f : {F13_0, F16_0, F13_3, F16_5, F24_2}) TRY(ter_write_field(f, settings_value(f), 0));
    TRY(ter_write_field(F26_4, 1, 0));
    const uint32_t rf = ter_tuner.rf_hz;
    const int standard = ter_tuner.standard;
    if (standard == TER_STANDARD_CABLE_6MHZ) {
        TRY(ter_write_field(F26_4, 0, 0));
        if (rf > 400000000)
            TRY(write_sequence({{F13_0, 4, 0}, {F16_0, 6, 0}}));
        else
            TRY(write_sequence({{F13_0, 7, 0}, {F16_0, 10, 0}, {F24_2, 1, 0}}));
    } else if (standard == TER_STANDARD_CABLE_8MHZ) {
        TRY(ter_write_field(F26_4, 0, 0));
        if (rf > 470000000)
            TRY(write_sequence({{F13_0, 4, 0}, {F16_0, 7, 0}}));
        else if (rf >= 200000000)
            TRY(write_sequence({{F13_0, 2, 0}, {F16_0, 10, 0}, {F24_2, 1, 0}}));
        else
            TRY(ter_write_field(F24_2, 1, 0));
    } else if (standard >= TER_STANDARD_GROUP_11) {
        TRY(ter_write_field(F26_4, 0, 0));
        if (standard == TER_STANDARD_LOW_VHF && rf <= 100000000)
            TRY(write_sequence({{F13_0, 3, 0}, {F13_3, 3, 0}, {F16_5, 3, 0}}));
    }
    if (shadow_value(F37_3) == 1 && rf < 250000000) TRY(ter_write_field(F37_3, 0, TER_SHADOW));

    int selector = 0;
    if (!((standard == TER_STANDARD_CABLE_6MHZ || standard == TER_STANDARD_CABLE_8MHZ) && rf > 333000000)) {
        const uint32_t wanted_khz =
            static_cast<uint32_t>((int64_t{rf} + ter_tuner.settings->words[1]) / 1000);
        const auto& table = ter_tuner_rf_filter_table;
        auto row = std::find_if(table.begin(), table.end(),
                                [&](const auto& r) { return r.frequency_khz >= wanted_khz; });
        if (row == table.end()) row = table.end() - 1;
        int code = shadow_value(F_CAL_CODE);
        // A 0 in the table would name selector -1: take filter 0 rather than read past the pairs.
        selector = std::clamp(row->selector[code] - 1, 0, TER_FILTER_PAIRS - 1);
    }
    const uint16_t first = ter_tuner_filter_pairs[selector][0], second = ter_tuner_filter_pairs[selector][1];
    const ter_field fields[4] = {{38, 0, 8}, {39, 4, 4}, {40, 0, 8}, {39, 0, 4}};
    const int values[4] = {(first >> 4) & 0xFF, first & 15, second & 255, (second >> 8) & 15};
    TRY(write_fields_burst(fields, values, 4, 38, 3));
    ter_tuner.filter_selector = selector;
    const uint32_t lo = ter_tuner.lo_hz;
    return ter_write_field({71, 2, 2}, lo < 200000000 ? 1 : lo < 600000000 ? 2 : 3, 0);
}

uint32_t set_band_field() {
    const uint32_t rf = ter_tuner.rf_hz;
    int band = 0;
    switch (ter_tuner.settings->words[41]) {
        case 0:
        case 1:
            band = rf >= 766000000 ? 0 : rf >= 600000000 ? 1 : rf >= 470000000 ? 2 : rf >= 180000000 ? 3 : 4;
            break;
        case 2:
            band = rf >= 600000000 ? 0 : rf >= 470000000 ? 2 : rf >= 180000000 ? 3 : 4;
            break;
        case 3:
            band = rf >= 100000000 && rf < 400000000 ? 2 : 4;
            break;
        case 4:
            band = 4;
            break;
        default:
            band = 0;
    }
    return ter_write_field(F_BAND, band, 0);
}

uint32_t ter_tuner_set_frequency(uint32_t rf_hz, bool choose_filter) {
    if (ter_tuner.standard == TER_TUNER_NO_STANDARD_CODE || !ter_tuner.settings) return TER_TUNER_NO_STANDARD;
    if (rf_hz < 42000000 || rf_hz > 1002000000) return TER_TUNER_BAD_ARGUMENT;
    ter_tuner.rf_hz = rf_hz;
    ter_tuner.lo_hz = rf_hz + ter_tuner.if_hz;
    uint32_t error = 0;
    bool first = first_revision(&error);
    TRY(error);
    TRY(rf_calibration(first));
    if (choose_filter) TRY(choose_rf_filter());
    TRY(set_band_field());
    TRY(ter_write_field(F_MANUAL_GAIN, 0, 0));
    ter_tuner.state = STATE_TUNED;
    return 0;
}

uint32_t manual_gains(int agc1, int agc2, int agc4, int agc5) {
    bool wrong_state = ter_tuner.state < STATE_STANDARD || ter_tuner.state > STATE_STEPPED;
    TRY(write_sequence({{F_MANUAL_GAIN, 1, 0},
                        {{15, 4, 1}, 1, 0},
                        {{15, 0, 4}, agc1, 0},
                        {{18, 2, 1}, 1, 0},
                        {{17, 0, 8}, agc2, 0},
                        {{21, 4, 1}, 1, TER_SHADOW},
                        {{21, 1, 3}, agc4, TER_FROM_SHADOW},
                        {{23, 3, 1}, 1, TER_SHADOW},
                        {{23, 0, 3}, agc5, TER_FROM_SHADOW}}));
    return wrong_state ? TER_TUNER_BAD_CHIP : 0;
}

uint32_t automatic_gains() {
    return write_sequence({{F_MANUAL_GAIN, 1, 0},
                           {{15, 0, 4}, 0, 0},
                           {{15, 4, 1}, 0, 0},
                           {{17, 0, 8}, 0, 0},
                           {{18, 2, 1}, 0, 0},
                           {{21, 1, 3}, 0, 0},
                           {{21, 4, 1}, 0, TER_SHADOW},
                           {{23, 0, 3}, 0, 0},
                           {{23, 3, 1}, 0, TER_SHADOW},
                           {F_MANUAL_GAIN, 0, 0}});
}

uint32_t check_unit(int unit) {
    return unit == 0 && ter_tuner.initialised ? 0 : TER_TUNER_NO_INSTANCE;
}

uint32_t lock_once(int* locked) {
    int pll = 0, cal = 0;
    TRY(ter_read_field(F_PLL_LOCK, &pll, 0));
    TRY(ter_read_field(F_CAL_DONE, &cal, 0));
    *locked = pll == 1 && cal == 1;
    return 0;
}

// Polls the lock outside the mutex, one poll at a time, 1 ms apart.
uint32_t poll_lock(int unit) {
    for (int i = 0; i < 100; ++i) {
        int locked = 0;
        uint32_t r = ter_tuner_get_lock(unit, &locked);
        if (r) return r;
        if (locked) return 0;
        sleep_ms(1);
    }
    return TER_TUNER_TIMEOUT;
}

}  // namespace

// ---- field access -----------------------------------------------------------------------------------

uint32_t ter_read_field(ter_field field, int* value, int flags) {
    if (!(flags & TER_FROM_SHADOW)) TRY(burst_read(field.reg, 1));
    *value = shadow_value(field);
    return 0;
}

uint32_t ter_write_field(ter_field field, int value, int flags) {
    if (!(flags & TER_FROM_SHADOW)) TRY(burst_read(field.reg, 1));
    const int mask = ((1 << field.width) - 1) << field.bit;
    uint8_t& reg = ter_tuner.shadow[field.reg];
    reg = static_cast<uint8_t>((reg & ~mask) | ((value << field.bit) & mask));
    if (!(flags & TER_SHADOW_ONLY)) TRY(burst_write(field.reg, 1));
    return 0;
}

uint32_t ter_wait_ms(int ms) {
    sleep_ms(static_cast<unsigned>(ms));
    return 0;
}

// ---- API --------------------------------------------------------------------------------------------

uint32_t ter_tuner_open(int unit, uint32_t rf_hz) {
    std::lock_guard lock(ter_tuner_mutex);
    if (unit != 0) return TER_TUNER_NO_INSTANCE;
    if (ter_tuner.initialised) return TER_TUNER_ALREADY_OPEN;
    ter_tuner = ter_tuner_instance{};
    band_index = -1;
    // Only a chip that came up counts as open, so that a failed open can be tried again.
    TRY(ter_tuner_init());
    ter_tuner.initialised = true;
    TRY(ter_tuner_set_standard(TER_STANDARD_WIDE));
    uint32_t rf = round_50k(rf_hz);
    TRY(ter_tuner_set_frequency(rf, true));
    band_index = band_of(rf);
    return 0;
}

uint32_t ter_tuner_tune(int unit, uint32_t rf_hz, int bandwidth, ter_tuner_mode mode) {
    {
        std::lock_guard lock(ter_tuner_mutex);
        TRY(check_unit(unit));
        uint32_t rf = round_50k(rf_hz);
        TRY(ter_tuner_set_standard(standard_for(bandwidth, mode)));
        TRY(ter_tuner_set_frequency(rf, true));
        band_index = band_of(rf);
    }
    return poll_lock(unit);
}

uint32_t ter_tuner_retune(int unit, uint32_t rf_hz) {
    {
        std::lock_guard lock(ter_tuner_mutex);
        TRY(check_unit(unit));
        uint32_t rf = round_50k(rf_hz);
        int band = band_of(rf);
        TRY(ter_tuner_set_frequency(rf, band != band_index));
        band_index = band;
    }
    return poll_lock(unit);
}

uint32_t ter_tuner_step_tune(int unit, int step) {
    std::lock_guard lock(ter_tuner_mutex);
    TRY(check_unit(unit));
    if (ter_tuner.standard == TER_TUNER_NO_STANDARD_CODE) return TER_TUNER_NO_STANDARD;
    if (ter_tuner.state != STATE_TUNED && ter_tuner.state != STATE_STEPPED) return TER_TUNER_NOT_TUNED;
    int code = 0;
    TRY(ter_read_field(F_DIVIDER, &code, 0));
    const int index = code > 7 ? code - 4 : code;
    if (index < 0 || index > 8) return TER_TUNER_BAD_ARGUMENT;
    const int64_t delta = int64_t{15625} * step;
    ter_tuner.rf_hz = static_cast<uint32_t>(ter_tuner.rf_hz + delta);
    ter_tuner.lo_hz = static_cast<uint32_t>(ter_tuner.lo_hz + delta);
    ter_tuner.vco_khz = static_cast<uint32_t>(int64_t{ter_tuner.lo_hz} * dividers[index] / 1000);
    TRY(synthesizer());
    ter_tuner.state = STATE_STEPPED;
    return 0;
}

uint32_t ter_tuner_get_lock(int unit, int* locked) {
    std::lock_guard lock(ter_tuner_mutex);
    if (!locked) return TER_TUNER_BAD_ARGUMENT;
    TRY(check_unit(unit));
    return lock_once(locked);
}

int ter_tuner_get_standard(int unit) {
    std::lock_guard lock(ter_tuner_mutex);
    return check_unit(unit) ? TER_TUNER_NO_STANDARD_CODE : ter_tuner.standard;
}

uint32_t ter_tuner_get_if(int unit) {
    std::lock_guard lock(ter_tuner_mutex);
    if (check_unit(unit) || ter_tuner.standard == TER_TUNER_NO_STANDARD_CODE) return 0;
    return ter_tuner.if_hz;
}

uint32_t ter_tuner_set_gains(int unit, int agc1, int agc2, int agc4, int agc5) {
    std::lock_guard lock(ter_tuner_mutex);
    TRY(check_unit(unit));
    int now[4] = {0, 0, 0, 0};
    constexpr ter_field readings[4] = {{44, 0, 4}, {45, 0, 8}, {46, 0, 3}, {46, 3, 3}};
    int wanted[4] = {agc1, agc2, agc4, agc5};
    constexpr int limits[4] = {11, 141, 4, 7};
    for (int i = 0; i < 4; ++i) {
        if (wanted[i] == 255) TRY(ter_read_field(readings[i], &now[i], 0));
        wanted[i] = std::clamp(wanted[i] == 255 ? now[i] : wanted[i], 0, limits[i]);
    }
    return manual_gains(wanted[0], wanted[1], wanted[2], wanted[3]);
}

int ter_tuner_auto_gain(int unit) {
    std::lock_guard lock(ter_tuner_mutex);
    if (check_unit(unit) == 0) automatic_gains();
    return 1;
}

int ter_tuner_gains_manual(int unit) {
    std::lock_guard lock(ter_tuner_mutex);
    int manual = 0;
    if (check_unit(unit) != 0 || ter_read_field(F_MANUAL_GAIN, &manual, 0) != 0) return -1;
    return manual != 0 ? 1 : 0;
}

int ter_tuner_set_agc_source(int unit, int source) {
    std::lock_guard lock(ter_tuner_mutex);
    if (check_unit(unit) == 0) ter_write_field({31, 3, 1}, source != 1 ? 1 : 0, 0);
    return 1;
}

void ter_tuner_set_bridge(bool on) {
    bridge_on = on;
}

void ter_tuner_forget() {
    std::lock_guard lock(ter_tuner_mutex);
    ter_tuner = ter_tuner_instance{};
    band_index = -1;
}
