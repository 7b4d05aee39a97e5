// The terrestrial tuner's total gain and RF input level from its gain codes, its detector and the
// correction polynomials (all terms in units of 1/5000000 of a half dB).
#include <algorithm>
#include <array>
#include <cstdint>

#include "frontend/ter_tuner.h"
#include "frontend/ter_tuner_internal.h"

namespace {

struct poly {
    int64_t c0, c1, c2;
};

constexpr int64_t SCALE = 5000000;

// c0 + c1 f + c2 f^2 / 10.
int64_t term(const poly& p, int64_t f) {
    return p.c0 + p.c1 * f + (p.c2 * f * f) / 10;
}

constexpr poly band_terms[2][4] = {
    {{630000000, 1300000, -50000},
     {716158863, -40802, 243},
     {732047223, -89289, 602},
     {597529820, 331257, -2677}},
    {{642000000, 1255000, -49000},
     {721098730, -9914, -663},
     {887342380, -644882, 5564},
     {692536833, 147116, -1828}},
};

constexpr poly agc1_terms[12] = {
    {-319161060, -27083, 453}, {-291822337, -19605, 357}, {-263351683, -13359, 294},
    {-234249100, -11712, 271}, {-204395520, -11847, 282}, {-175445833, -6338, 230},
    {-149473533, -5592, 205},  {-118116107, -2866, 167},  {-88949868, -3155, 154},
    {-60558196, -1514, 121},   {-30531181, -3531, 93},    {0, 0, 0},
};

// The AGC2 rows at every tenth code (and the last); the rows between lie on straight lines.
constexpr poly agc2_anchors[15] = {
    {-163287443, -1054, 232}, {-152738640, -201, 229},  {-140376847, -1291, 239}, {-128376550, -1926, 242},
    {-117073820, -914, 234},  {-104996943, -1230, 232}, {-92694168, -628, 215},   {-81447897, 1659, 186},
    {-70039643, 2751, 165},   {-58311039, 1528, 163},   {-46653363, 1129, 154},   {-35038723, -315, 138},
    {-23853374, -783, 107},   {-11742350, -859, 60},    {-1077459, 52, 6},
};

constexpr std::array<poly, 142> make_agc2_terms() {
    std::array<poly, 142> rows{};
    for (int code = 0; code < 141; ++code) {
        int i = code / 10, j = code % 10;
        const poly& a = agc2_anchors[i];
        const poly& b = i + 1 < 15 ? agc2_anchors[i + 1] : poly{0, 0, 0};
        const int span = i + 1 < 15 ? 10 : 1;
        rows[code] = {a.c0 + (b.c0 - a.c0) * j / span, a.c1 + (b.c1 - a.c1) * j / span,
                      a.c2 + (b.c2 - a.c2) * j / span};
    }
    rows[141] = {0, 0, 0};
    return rows;
}
constexpr auto agc2_terms = make_agc2_terms();

constexpr int64_t agc4_terms[5] = {-116289622, -87783305, -58626150, -29563930, 0};
constexpr int64_t agc5_terms[8] = {-207611568, -178962886, -147921117, -118669104,
                                   -88630651,  -59249802,  -29794363,  0};

constexpr int64_t segment_rows[5][5] = {
    {-105490418, -62334290, -19015503, -6528321, 223693},
    {-80109253, -40654526, -7992631, -1037217, 1504974},
    {-51453782, -19889985, -549088, 2013397, 2155761},
    {-27699662, -7179108, 1240615, 1159210, 1443939},
    {0, 0, 0, 0, 0},
};

constexpr int64_t standard_offsets[19] = {
    0,        -23030000, -15649000, -43045000, -26069000, 97213000,  -22653000, -7000000, 1896000,  -34653000,
    -7312000, 94436000,  -89559000, -94559000, -51252000, -79109000, -78777000, 9257000,  -20248000};

constexpr ter_field F_AGC1{44, 0, 4}, F_AGC2{45, 0, 8}, F_AGC4{46, 0, 3}, F_AGC5{46, 3, 3}, F_BAND{37, 0, 3},
    F_DETECTOR{7, 0, 8};

int64_t frequency_mhz() {
    return ter_tuner.rf_hz / 1000000;
}

int64_t band_term(int64_t f) {
    int k = f <= 180 ? 0 : f <= 470 ? 1 : f <= 670 ? 2 : 3;
    const poly& p = band_terms[ter_tuner.filter_selector != 0 ? 1 : 0][k];
    return p.c0 + p.c1 * f + f * (f * (p.c2 / 10));
}

int64_t segment_term(int b, int64_t f) {
    const int64_t* r = segment_rows[b];
    if (f < 180) return r[0] + (f - 100) * ((r[1] - r[0]) / 80);
    if (f < 400) return r[1] + (f - 180) * ((r[2] - r[1]) / 220);
    if (f < 600) return r[2] + (f - 400) * ((r[3] - r[2]) / 200);
    return r[3] + (f - 600) * ((r[4] - r[3]) / 400);
}

struct gain_reading {
    int codes[4] = {0, 0, 0, 0};
    int64_t sum = 0;
    uint32_t error = 0;
};

// Band term and the four gain terms; a code the chip reports beyond its table takes the table's last
// row. Stops at the first failed read, with the terms so far.
gain_reading read_gains() {
    gain_reading g;
    const int64_t f = frequency_mhz();
    g.sum = band_term(f);
    const ter_field fields[4] = {F_AGC1, F_AGC2, F_AGC4, F_AGC5};
    for (int i = 0; i < 4; ++i) {
        if ((g.error = ter_read_field(fields[i], &g.codes[i], 0))) return g;
        int c = g.codes[i];
        switch (i) {
            case 0:
                g.sum += term(agc1_terms[std::min(c, 11)], f);
                break;
            case 1:
                g.sum += term(agc2_terms[std::min(c, 141)], f);
                break;
            case 2:
                g.sum += agc4_terms[std::min(c, 4)];
                break;
            default:
                g.sum += agc5_terms[std::min(c, 7)];
                break;
        }
    }
    return g;
}

bool standard_loaded() {
    return ter_tuner.initialised && ter_tuner.standard >= 1 && ter_tuner.standard <= 18;
}

}  // namespace

int ter_tuner_get_gains(int unit, int* agc1, int* agc2, int* agc4, int* agc5) {
    std::lock_guard lock(ter_tuner_mutex);
    if (unit != 0 || !standard_loaded()) return 0;
    gain_reading g = read_gains();
    int* outs[4] = {agc1, agc2, agc4, agc5};
    for (int i = 0; i < 4; ++i)
        if (outs[i]) *outs[i] = g.codes[i];
    return static_cast<int>(5 * (g.sum / SCALE));
}

uint32_t ter_tuner_rf_level(int unit, int* level) {
    std::lock_guard lock(ter_tuner_mutex);
    if (!level) return TER_TUNER_BAD_ARGUMENT;
    if (unit != 0 || !ter_tuner.initialised) return TER_TUNER_NO_INSTANCE;
    // Without a standard there is no offset to apply (and no tuned frequency).
    if (!standard_loaded()) return TER_TUNER_BAD_ARGUMENT;
    uint32_t detector_sum = 0;
    int good = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        int value = 0;
        if (ter_wait_ms(1) || ter_read_field(F_DETECTOR, &value, 0)) continue;
        detector_sum += static_cast<uint32_t>(value);
        ++good;
    }
    // The average of the reads that came back; none at all is a failed reading, not a level of 0.
    if (good == 0) return TER_TUNER_READ_FAILED;
    const int64_t detector = detector_sum / good;
    gain_reading g = read_gains();
    int64_t sum = g.sum;
    int band = 0;
    if (!g.error && ter_read_field(F_BAND, &band, 0) == 0)
        sum += segment_term(std::min(band, 4), frequency_mhz());
    int64_t value = detector - (sum + standard_offsets[ter_tuner.standard]) / SCALE;
    // An 8-bit level: below 0 or above 255 it is held at the end instead of wrapping.
    *level = static_cast<int>(5 * std::clamp<int64_t>(value, 0, 255));
    return g.error;
}
