// Spectrum arithmetic: conversions, linear integration and the channel analysis.
#include "measure/trace_math.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#if defined(__GNUC__) && defined(__x86_64__) && !defined(QV7_PORTABLE_VECTORS)
#include <immintrin.h>
// The dB conversion of many powers has a path for processors with AVX2, taken where it runs.
#define QV7_DB_AVX2 1
#endif

#include "core/channel.h"
#include "core/config.h"
#include "core/utils.h"
#include "measure/float4.h"
#include "measure/tuning.h"

namespace {

std::array<uint16_t, 4096> build_log_table() {
    std::array<uint16_t, 4096> table{};
    table[0] = 8;
    table[1] = 16;
    for (size_t k = 2; k < table.size(); ++k)
        table[k] = static_cast<uint16_t>(std::lround(320.0 * std::log10(static_cast<double>(k))));
    return table;
}

// The 1/32 dB of n halvings as db_halvings_table holds it; also computed where a loop over many
// values vectorises it.
int halvings_db(int n) {
    return n <= 10 ? (3083 * n) >> 5 : n <= 20 ? (1541 * n) >> 4 : (385 * n) >> 2;
}

std::array<int16_t, kDbHalvingsMax + 1> build_halvings_table() {
    std::array<int16_t, kDbHalvingsMax + 1> table{};
    for (int n = 0; n <= kDbHalvingsMax; ++n)
        table[static_cast<size_t>(n)] = static_cast<int16_t>(halvings_db(n));
    return table;
}

std::array<int32_t, 2912> build_exp_table() {
    std::array<int32_t, 2912> table{};
    for (size_t k = 0; k < table.size(); ++k)
        table[k] = static_cast<int32_t>(std::llround(std::pow(10.0, static_cast<double>(k) / 320.0)));
    return table;
}

constexpr int kExpLimit = 2912;
constexpr int kTwelveDb = 385;  // 1/32 dB of a factor 16
// Below 30 dB the table's entries are too coarse (entries 0..5 are all 1): weaker points are lifted
// by factors of 16 into the precise range and carry a negative exponent instead.
constexpr int kPreciseFrom = 960;
// The entry of a table index from 2048 to 4095 less this is what the log polynomial of the
// conversions computes (see db_four_strong).
constexpr int kStrongEntryBase = 1056;

}  // namespace

const std::array<uint16_t, 4096> db_log_table = build_log_table();
const std::array<int32_t, 2912> db_exp_table = build_exp_table();
const std::array<int16_t, kDbHalvingsMax + 1> db_halvings_table = build_halvings_table();

// ---- conversions ---------------------------------------------------------------------------------

int16_t db_from_float(const float* power) {
    const db_parts parts = db_from_float_parts(*power);
    return static_cast<int16_t>(db_log_table[static_cast<size_t>(parts.index)] +
                                db_halvings_table[static_cast<size_t>(parts.halvings)]);
}

namespace {

// The conversion tables as 32-bit words, which vector code can gather (made on first use: the
// tables are built when this file's statics are). The log table has one more entry, 4096, that
// stands for a value just under 4096 halved once more: entry 2047.
const int32_t* db_log_words() {
    static const std::array<int32_t, 4097> words = [] {
        std::array<int32_t, 4097> w{};
        std::copy(db_log_table.begin(), db_log_table.end(), w.begin());
        w[4096] = db_log_table[2047];
        return w;
    }();
    return words.data();
}
#ifdef QV7_DB_AVX2
#define QV7_DB_TARGET __attribute__((target("avx2,fma"), always_inline)) inline

// db_halvings_table's entry of eight halvings: 385 n >> 2 (n x 385 as a 16-bit multiply-add: n is
// at most 128), plus 1 for the n up to 20 where the steeper slopes of the first 20 halvings give one
// more (the bits of kSteeperHalvings); cheaper than a lookup.
QV7_DB_TARGET __m256i db_halvings_avx2(__m256i halvings) {
    constexpr int kSteeperHalvings = 0x1FEEC8;
    return _mm256_add_epi32(_mm256_srli_epi32(_mm256_madd_epi16(halvings, _mm256_set1_epi32(385)), 2),
                            _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(kSteeperHalvings), halvings),
                                             _mm256_set1_epi32(1)));
}

// Eight scaled powers as db_from_float_parts has them, in vector form: the table index and the
// halvings' share of the result (db_halvings_table's entry) plus add, in each 32-bit lane.
struct db_eight_parts {
    __m256 scaled;      // the power halved into [0, 4096)
    __m256i once_more;  // all ones where it lies over 4095 and halves once more
    __m256i rest;       // the halvings' share plus add
};
QV7_DB_TARGET db_eight_parts db_parts_avx2(__m256 v, __m256i add) {
    // max returns its second operand for a NaN: zero. Infinity needs no clamp to the largest float
    // here: it lands on entry 2048 with 117 halvings, the largest float on entry 2047 (halved once
    // more) with as many, and both entries are 1060.
    const __m256i bits = _mm256_castps_si256(_mm256_max_ps(v, _mm256_setzero_ps()));
    const __m256i coarse = _mm256_max_epi32(
        _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127 + 11)), _mm256_setzero_si256());
    const __m256 scaled = _mm256_castsi256_ps(_mm256_sub_epi32(bits, _mm256_slli_epi32(coarse, 23)));
    const __m256i once_more = _mm256_castps_si256(_mm256_cmp_ps(scaled, _mm256_set1_ps(4095.0f), _CMP_GT_OQ));
    const __m256i halvings = _mm256_sub_epi32(coarse, once_more);
    return {scaled, once_more, _mm256_add_epi32(db_halvings_avx2(halvings), add)};
}

// The result of eight powers of any size: the table entry gathered. A value over 4095 reads entry
// 4096, which stands for entry 2047.
QV7_DB_TARGET __m256i db_eight_gathered(__m256 v, __m256i add, const int32_t* log_words) {
    const db_eight_parts parts = db_parts_avx2(v, add);
    const __m256i index = _mm256_sub_epi32(_mm256_cvttps_epi32(parts.scaled), parts.once_more);
    return _mm256_add_epi32(_mm256_i32gather_epi32(log_words, index, 4), parts.rest);
}

// 320 log10 (1 + t) + c0 for t in [0, 1) on the grid of 1/2048: a polynomial fitted to the grid
// (least maximum error), its float result within 2e-4 of the value. An index k of the log table is
// 2^e (1 + t) with such a t, and its entry, 320 log10 k rounded, is 96 e + the rounded sum of this
// (with c0 = 0) and e (320 log10 2 - 96). The sum rounds to the entry at every index from 2 to 4095,
// which the conversion tests check one by one: where the value lies nearest a half (index 3386,
// 1.7e-4 from it) the error is smaller. Computed in pairs and then pairs of pairs, which shortens
// the chain of dependent steps.
QV7_DB_TARGET __m256 db_log_poly_avx2(__m256 t, float c0) {
    const __m256 t2 = _mm256_mul_ps(t, t);
    const __m256 t4 = _mm256_mul_ps(t2, t2);
    auto pair = [&](float low, float high) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm256_fmadd_ps(_mm256_set1_ps(high), t, _mm256_set1_ps(low));
    };
    const __m256 low =
        _mm256_fmadd_ps(pair(-6.914509583e+01f, 4.397927094e+01f), t2, pair(c0, 1.389550323e+02f));
    const __m256 high =
        _mm256_fmadd_ps(_mm256_set1_ps(-2.476914406e+00f), t2, pair(-2.664490509e+01f, 1.166184425e+01f));
    return _mm256_fmadd_ps(high, t4, low);
}

// The result of eight powers of at least 2048 (no NaN), whose table index k lies in 2048..4095:
// the entry computed (a gather costs more here), t the float's leading 11 mantissa bits and e 11,
// its share folded into c0 with the entry's 1056 taken out (added back with add). A value that
// halves to over 4095 takes entry 2047, the same as entry 2048's (t = 0): 1060.
QV7_DB_TARGET __m256i db_eight_strong(__m256 v, __m256i add_and_base) {
    const __m256i bits = _mm256_castps_si256(v);
    const __m256i mantissa = _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF));
    constexpr int kLeading = 0x7FF000;  // the leading 11 mantissa bits
    const __m256i once_more = _mm256_cmpgt_epi32(mantissa, _mm256_set1_epi32(kLeading));
    const __m256i halvings = _mm256_sub_epi32(
        _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127 + 11)), once_more);
    const __m256 t = _mm256_sub_ps(
        _mm256_castsi256_ps(_mm256_or_si256(
            _mm256_andnot_si256(once_more, _mm256_and_si256(mantissa, _mm256_set1_epi32(kLeading))),
            _mm256_set1_epi32(0x3F800000))),
        _mm256_set1_ps(1.0f));
    const __m256 y = db_log_poly_avx2(t, 3.625761747e+00f);
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(y), db_halvings_avx2(halvings)),
                            add_and_base);
}

// The result of eight powers from 2 to under 2048 (none halves): index k is the power truncated,
// 2^e (1 + t) with e 1..10.
QV7_DB_TARGET __m256i db_eight_weak(__m256 v, __m256i add) {
    const __m256i bits = _mm256_castps_si256(_mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    const __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
    const __m256 t =
        _mm256_sub_ps(_mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)),
                                                          _mm256_set1_epi32(0x3F800000))),
                      _mm256_set1_ps(1.0f));
    const __m256 y = _mm256_fmadd_ps(_mm256_cvtepi32_ps(e), _mm256_set1_ps(0.329598612f),
                                     db_log_poly_avx2(t, 1.771125244e-04f));
    // 96 e as a 16-bit multiply-add (e is below 16).
    const __m256i entry =
        _mm256_add_epi32(_mm256_cvtps_epi32(y), _mm256_madd_epi16(e, _mm256_set1_epi32(96)));
    return _mm256_add_epi32(entry, add);
}

// Sixteen results at a time. With kGains each power is weighted first; with kScales it is then
// scaled (a scale of 1 changes no float); with kWraps a result may lie outside 16 bits and is
// truncated, else the values fit and pack as they are.
template <bool kGains, bool kScales, bool kWraps>
__attribute__((target("avx2,fma"))) void db_from_floats_avx2(const float* power, const float* gain,
                                                             float scale, int add, int16_t* out, int count) {
    const int32_t* log_words = db_log_words();
    const __m256 scales = _mm256_set1_ps(scale);
    const __m256i adds = _mm256_set1_epi32(add);
    const __m256i strong_adds = _mm256_set1_epi32(add + kStrongEntryBase);
    auto scaled = [&](int at) __attribute__((target("avx2,fma"), always_inline)) {
        __m256 p = _mm256_loadu_ps(power + at);
        if constexpr (kGains) p = _mm256_mul_ps(p, _mm256_loadu_ps(gain + at));
        if constexpr (kScales) p = _mm256_mul_ps(p, scales);
        return p;
    };
    auto pack = [&](__m256i low, __m256i high) __attribute__((target("avx2,fma"), always_inline)) {
        // Both packs interleave the halves' lanes; the unsigned one saturates nothing of 16-bit values.
        __m256i packed;
        if constexpr (kWraps) {
            const __m256i low_half = _mm256_set1_epi32(0xFFFF);
            packed = _mm256_packus_epi32(_mm256_and_si256(low, low_half), _mm256_and_si256(high, low_half));
        } else {
            packed = _mm256_packs_epi32(low, high);
        }
        return _mm256_permute4x64_epi64(packed, 0xD8);
    };
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256 low = scaled(i), high = scaled(i + 8);
        // Sixteen powers of 2048 and more, or sixteen from 2 to under 2048, compute their entries;
        // others (a NaN, a mix of both) gather them. Each lane is compared (a minimum of two
        // vectors would pass over a NaN).
        auto all = [&](__m256 low_in, __m256 high_in) __attribute__((target("avx2,fma"), always_inline)) {
            return _mm256_movemask_ps(_mm256_and_ps(low_in, high_in)) == 0xFF;
        };
        auto from = [&](__m256 v, float bound) __attribute__((target("avx2,fma"), always_inline)) {
            return _mm256_cmp_ps(v, _mm256_set1_ps(bound), _CMP_GE_OQ);
        };
        auto below = [&](__m256 v, float bound) __attribute__((target("avx2,fma"), always_inline)) {
            return _mm256_cmp_ps(v, _mm256_set1_ps(bound), _CMP_LT_OQ);
        };
        __m256i packed;
        if (all(from(low, 2048.0f), from(high, 2048.0f))) {
            packed = pack(db_eight_strong(low, strong_adds), db_eight_strong(high, strong_adds));
        } else if (all(_mm256_and_ps(from(low, 2.0f), below(low, 2048.0f)),
                       _mm256_and_ps(from(high, 2.0f), below(high, 2048.0f)))) {
            packed = pack(db_eight_weak(low, adds), db_eight_weak(high, adds));
        } else {
            packed = pack(db_eight_gathered(low, adds, log_words), db_eight_gathered(high, adds, log_words));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(out + i), packed);
    }
    for (; i < count; ++i) {
        const float v = (kGains ? power[i] * gain[i] : power[i]) * scale;
        out[i] = static_cast<int16_t>(db_from_float(&v) + add);
    }
}

void db_from_floats_avx2(const float* power, const float* gain, float scale, int add, int16_t* out,
                         int count) {
    // Table entries are 8 to 1156 and the halvings add at most 12320: the sums fit 16 bits unless
    // add moves them out.
    const bool wraps = add < INT16_MIN - 8 || add > INT16_MAX - 1156 - 12320;
    using form = void (*)(const float*, const float*, float, int, int16_t*, int);
    static constexpr form kForms[2][2][2] = {
        {{db_from_floats_avx2<false, false, false>, db_from_floats_avx2<false, false, true>},
         {db_from_floats_avx2<false, true, false>, db_from_floats_avx2<false, true, true>}},
        {{db_from_floats_avx2<true, false, false>, db_from_floats_avx2<true, false, true>},
         {db_from_floats_avx2<true, true, false>, db_from_floats_avx2<true, true, true>}}};
    const form convert = kForms[gain != nullptr][scale != 1.0f][wraps];
    convert(power, gain, scale, add, out, count);
}
#endif

}  // namespace

namespace {

// db_halvings_table's entries of four halvings counts n (0 to 128): 385 n >> 2, plus 1 for the n up
// to 20 where the steeper slopes of the first 20 halvings give one more (bit n of kSteeperHalvings,
// shifted out by a float's exact scaling by 2^-n: vector units without a shift by lane have that).
[[gnu::always_inline]] inline int4 halvings_db_four(int4 n) {
    const int4 times_385 = i4_add(i4_add(i4_shift_left<8>(n), i4_shift_left<7>(n)), n);
    constexpr float kSteeperHalvings = 0x1FEEC8;
    const float4 shifted =
        f4_mul(f4_splat(kSteeperHalvings), f4_of_bits(i4_shift_left<23>(i4_sub(i4_splat(127), n))));
    return i4_add(i4_shift_right<2>(times_385), i4_and(f4_truncate(shifted), i4_splat(1)));
}

// db_from_float of four powers plus add, any powers: the table index and the halvings as
// db_from_float_parts has them, in vector form (the comparisons keep a NaN out as the scalar form
// does; a denormal power, which NEON reads as 0, gives entry 0 either way), and the table entries
// looked up one by one.
[[gnu::always_inline]] inline void db_four_looked_up(float4 p, int add, const int32_t* __restrict log_words,
                                                     int16_t* out) {
    const float4 positive = f4_select(f4_greater(p, f4_splat(0.0f)), p, f4_splat(0.0f));
    const float4 finite = f4_min(positive, f4_splat(std::numeric_limits<float>::max()));
    const int4 bits = f4_bits(finite);
    const int4 coarse = i4_max(i4_sub(i4_shift_right<23>(bits), i4_splat(127 + 11)), i4_splat(0));
    const float4 scaled = f4_of_bits(i4_sub(bits, i4_shift_left<23>(coarse)));
    const mask4 once_more = f4_greater(scaled, f4_splat(4095.0f));
    const float4 halved = f4_mul(scaled, f4_select(once_more, f4_splat(0.5f), f4_splat(1.0f)));
    alignas(16) int32_t index[4], rest[4];
    i4_store(index, f4_truncate(halved));
    // coarse + once_more (a true lane is all ones: -1).
    i4_store(rest, i4_add(halvings_db_four(i4_sub(coarse, i4_of_mask(once_more))), i4_splat(add)));
    for (int l = 0; l < 4; ++l) out[l] = static_cast<int16_t>(log_words[index[l]] + rest[l]);
}

// 320 log10 (1 + t) + c0 for t in [0, 1) on the grid of 1/2048, as the AVX2 form computes it (the
// same polynomial, its products rounded before each sum): within 2.5e-4 of the value, so that the
// entry still rounds right at every index, which the conversion tests check one by one.
[[gnu::always_inline]] inline float4 db_log_poly_four(float4 t, float c0) {
    const float4 t2 = f4_mul(t, t);
    const float4 t4 = f4_mul(t2, t2);
    auto pair = [&](float low, float high) { return f4_mul_add(f4_splat(low), f4_splat(high), t); };
    const float4 low = f4_mul_add(pair(c0, 1.389550323e+02f), pair(-6.914509583e+01f, 4.397927094e+01f), t2);
    const float4 high =
        f4_mul_add(pair(-2.664490509e+01f, 1.166184425e+01f), f4_splat(-2.476914406e+00f), t2);
    return f4_mul_add(low, high, t4);
}

// db_from_float of four powers of at least 2048 (no NaN) plus add, whose table index lies in
// 2048..4095: the entry computed rather than looked up (t the float's leading 11 mantissa bits, e
// 11, its share folded into c0 with the entry's 1056 taken out). A value that halves to over 4095
// takes entry 2047, the same as entry 2048's (t = 0): 1060. The entry rounds to nearest (half up,
// where no entry lies).
[[gnu::always_inline]] inline int4 db_four_strong(float4 p, int add) {
    const int4 bits = f4_bits(p);
    const int4 mantissa = i4_and(bits, i4_splat(0x7FFFFF));
    constexpr int kLeading = 0x7FF000;  // the leading 11 mantissa bits
    const mask4 once_more = i4_greater(mantissa, i4_splat(kLeading));
    const int4 halvings = i4_sub(i4_sub(i4_shift_right<23>(bits), i4_splat(127 + 11)), i4_of_mask(once_more));
    const float4 t = f4_sub(
        f4_of_bits(i4_or(i4_clear(once_more, i4_and(mantissa, i4_splat(kLeading))), i4_splat(0x3F800000))),
        f4_splat(1.0f));
    const float4 y = db_log_poly_four(t, 3.625761747e+00f + 0.5f);
    return i4_add(i4_add(f4_truncate(y), halvings_db_four(halvings)), i4_splat(add + kStrongEntryBase));
}

}  // namespace

void db_from_floats_portable(const float* __restrict power, const float* __restrict gain, float scale,
                             int add, int16_t* __restrict out, int count) {
    // Eight at a time: eight powers of 2048 and more compute their entries, others look them up.
    const int32_t* __restrict log_words = db_log_words();
    const float4 scales = f4_splat(scale), strong_from = f4_splat(2048.0f);
    // A computed entry (1056 to 1156) and its halvings (at most 12320) fit 16 bits unless add moves
    // them out.
    const bool fits = add >= INT16_MIN - kStrongEntryBase && add <= INT16_MAX - 1156 - 12320;
    auto scaled = [&](int at) {
        const float4 p = f4_load(power + at);
        return f4_mul(gain ? f4_mul(p, f4_load(gain + at)) : p, scales);
    };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const float4 low = scaled(i), high = scaled(i + 4);
        if (m4_all(m4_and(f4_at_least(low, strong_from), f4_at_least(high, strong_from)))) {
            const int4 low_db = db_four_strong(low, add), high_db = db_four_strong(high, add);
            if (fits)
                i4_store_int16_pair_fitting(out + i, low_db, high_db);
            else
                i4_store_int16_pair(out + i, low_db, high_db);
        } else {
            db_four_looked_up(low, add, log_words, out + i);
            db_four_looked_up(high, add, log_words, out + i + 4);
        }
    }
    for (; i + 4 <= count; i += 4) db_four_looked_up(scaled(i), add, log_words, out + i);
    for (; i < count; ++i) {
        const float v = (gain ? power[i] * gain[i] : power[i]) * scale;
        out[i] = static_cast<int16_t>(db_from_float(&v) + add);
    }
}

void db_from_floats(const float* power, const float* gain, float scale, int add, int16_t* out, int count) {
#ifdef QV7_DB_AVX2
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    if (avx2) return db_from_floats_avx2(power, gain, scale, add, out, count);
#endif
    db_from_floats_portable(power, gain, scale, add, out, count);
}

int db_from_mantissa(int exponent, int32_t mantissa) {
    uint32_t m = mantissa < 0 ? 0u : static_cast<uint32_t>(mantissa);
    while (m > 4092) {
        m >>= 1;
        ++exponent;
    }
    return db_log_table[m] + (exponent >= 0 ? halvings_db(exponent) : -halvings_db(-exponent));
}

int32_t linear_from_db(int d) {
    if (d < 0) d = 0;
    while (d >= kExpLimit) d -= kTwelveDb;
    return db_exp_table[static_cast<size_t>(d)];
}

int tenths_from_db32(int x) {
    return (x >> 5) * 10 + (((x & 31) * 10) >> 5);
}

int rbw_from_index(int fft_index, int smoothing_width) {
    static constexpr int kFftLengths[] = {32, 64, 128, 256, 512};
    const int bin = fft_index >= 0 && fft_index < 5 ? 26000 / kFftLengths[fft_index] : 50;
    // A composed bin holds the power of two bins' width; the smoothing stores half the sum of S + 1
    // bins, the power of S + 1 bins' width. That is what a point of the trace weighs, and what a
    // band power summed over its points must divide by.
    return smoothing_width == 0 ? 2 * bin : bin * (smoothing_width + 1);
}

int audio_carrier_offset() {
    static constexpr int kOffsets[] = {4500, 5500, 6000, 6500};
    const int setting = config_seen().audio_carrier;
    return setting >= 0 && setting < 4 ? kOffsets[setting] : 4500;
}

// ---- linear integration --------------------------------------------------------------------------

namespace {

// A power as mantissa x 2^exponent, summed with exponent alignment. Every point counts with its own
// power, however weak: a point below 0 dB (a noise floor under 0 dBuV per bin) is not raised to 0 dB,
// which would put a floor under every band power and noise estimate of a weak channel.
class linear_sum {
  public:
    void add(int v) {
        int exponent = 0;
        while (v >= kExpLimit) {
            v -= kTwelveDb;
            exponent += 4;
        }
        while (v < kPreciseFrom) {
            v += kTwelveDb;
            exponent -= 4;
        }
        add(static_cast<uint32_t>(db_exp_table[static_cast<size_t>(v)]), exponent);
    }

    // r of the window: 1/32 dB of the sum, plus one (below 0 for a window under 0 dB in all).
    int result() {
        while (sum_ > 65534) {
            sum_ >>= 1;
            ++exponent_;
        }
        return db_from_mantissa(exponent_, static_cast<int32_t>(sum_)) + 1;
    }

  private:
    void add(uint32_t m, int exponent) {
        // An empty sum takes the exponent of its first operand, however small.
        if (sum_ == 0) exponent_ = std::min(exponent_, exponent);
        while (exponent_ < exponent) {
            sum_ >>= 1;
            ++exponent_;
        }
        while (exponent < exponent_) {
            m >>= 1;
            ++exponent;
        }
        while (sum_ > UINT32_MAX - m) {
            sum_ >>= 1;
            m >>= 1;
            ++exponent_;
        }
        sum_ += m;
    }

    uint32_t sum_ = 0;
    int exponent_ = 0;
};

struct window {
    int start;
    int end;  // inclusive; end < start is empty
    int points() const { return end - start; }
};

window clipped_window(int centre, int half_width, int count) {
    return {std::max(centre - half_width, 0), std::min(centre + half_width, count - 1)};
}

// r over the window, each point's own value.
int integrate_points(const int16_t* trace, window w) {
    linear_sum sum;
    for (int i = w.start; i <= w.end; ++i) sum.add(trace[i]);
    return sum.result();
}

// r over the window, one value repeated.
int integrate_repeated(int value, window w) {
    linear_sum sum;
    for (int i = w.start; i <= w.end; ++i) sum.add(value);
    return sum.result();
}

// The per-point bandwidth correction (1/32 dB) of a window of `points` intervals (or points).
int bandwidth_correction(float bandwidth_per_rbw_khz, int points) {
    const float per_point = bandwidth_per_rbw_khz / static_cast<float>(std::max(points, 1));
    return db_from_float(&per_point) - 960;
}

int correction_256(int bandwidth_khz, int satellite, window w) {
    if (!satellite) return -96;
    // The symbol-rate band back to the channel's bandwidth, per point, in units of 100 kHz. The
    // points lie at the carrier's flat top, each holding the power of its own width: the band is
    // shared among the points summed (not their intervals, which would read a 19-point window
    // 0.23 dB high).
    const float band = (static_cast<float>(bandwidth_khz * 100 / 135) * 1000.0f) / 100.0f;
    return bandwidth_correction(band, w.points() + 1);
}

int correction_264(int bandwidth_khz, int rbw_khz, window w) {
    const float band = static_cast<float>(bandwidth_khz) * 1000.0f / static_cast<float>(std::max(rbw_khz, 1));
    return bandwidth_correction(band, w.points());
}

window window_256(int centre, int bandwidth_khz, int satellite) {
    const int h = satellite ? 9 : ((bandwidth_khz / 2) * kLevelTracePoints) / 13000;
    return clipped_window(centre, h, kLevelTracePoints);
}

window window_264(int centre, int bandwidth_khz, int span_khz) {
    if (span_khz <= 0) return {0, -1};
    const int h = ((bandwidth_khz / 2) * kDisplayTracePoints) / span_khz;
    return clipped_window(centre, h, kDisplayTracePoints);
}

}  // namespace

int band_power_256(const int16_t* trace, int centre, int bandwidth_khz, int satellite) {
    const window w = window_256(centre, bandwidth_khz, satellite);
    return tenths_from_db32(integrate_points(trace, w) + correction_256(bandwidth_khz, satellite, w));
}

namespace {

// The lowest point within half points of centre, repeated over the band's window.
int noise_over_band_256(const int16_t* trace, int centre, int bandwidth_khz, int satellite, int half) {
    const window w = window_256(centre, bandwidth_khz, satellite);
    const int floor_value = trace[trace_argmin(trace, centre, half, kLevelTracePoints)];
    return tenths_from_db32(integrate_repeated(floor_value, w) + correction_256(bandwidth_khz, satellite, w));
}

int noise_search_half_256(int bandwidth_khz, int wide) {
    return (((bandwidth_khz + (wide ? 500 : 300)) / 2) * kLevelTracePoints) / 13000;
}

constexpr int kHalfPowerDb32 = 96;  // 3 dB
constexpr double kKhzPerPoint = 13000.0 / kLevelTracePoints;

// The lowest mean of `run` (odd) neighbouring points of a count-point trace centred within half
// points of centre; with measured_only, of runs with no unmeasured (0) point in them. The lowest
// single point among a hundred or so averaged noise points lies about 1 dB under their mean, which
// a carrier's C/N would carry; the mean of a run of them leaves a fraction of that. `none` when no
// run lies within the trace there.
int lowest_run_mean(const int16_t* trace, int count, int centre, int half, int run, bool measured_only,
                    int none) {
    const int r = run / 2;
    const int start = std::max(centre - half, r);
    const int end = std::min(centre + half, count - 1 - r);
    if (start > end) return none;
    // A sliding sum of the run and the number of unmeasured points in it.
    int sum = 0, unmeasured = 0;
    for (int j = start - r; j <= start + r; ++j) {
        sum += trace[j];
        unmeasured += trace[j] == 0;
    }
    int lowest = std::numeric_limits<int>::max();
    for (int i = start;; ++i) {
        if (!measured_only || unmeasured == 0) lowest = std::min(lowest, sum);
        if (i == end) break;
        sum += trace[i + r + 1] - trace[i - r];
        unmeasured += (trace[i + r + 1] == 0) - (trace[i - r] == 0);
    }
    if (lowest == std::numeric_limits<int>::max()) return none;
    return static_cast<int>(std::lround(static_cast<double>(lowest) / run));
}

}  // namespace

int noise_power_256(const int16_t* trace, int centre, int bandwidth_khz, int satellite, int wide) {
    const int half = satellite ? 127 : noise_search_half_256(bandwidth_khz, wide);
    return noise_over_band_256(trace, centre, bandwidth_khz, satellite, half);
}

namespace {

// The narrowest channel width whose OFDM occupancy (95 %) holds a carrier of a width (kHz); the
// channel's own bandwidth when none narrower does.
int band_holding(double width_khz, int bandwidth_khz) {
    for (const int khz : {6000, 7000, 8000}) {
        if (khz >= bandwidth_khz) break;
        if (width_khz <= khz * 95 / 100 + 100) return khz;
    }
    return bandwidth_khz;
}

}  // namespace

carrier_extent carrier_extent_256(const int16_t* trace, int centre, int bandwidth_khz) {
    const window w = window_256(centre, bandwidth_khz, 0);
    carrier_extent extent{bandwidth_khz, bandwidth_khz};
    if (w.points() < 4) return extent;
    // The carrier's top: the mean of the middle half of the channel, which every carrier that the
    // channel carries fills.
    const window middle = clipped_window(centre, (w.end - w.start) / 4, kLevelTracePoints);
    int sum = 0;
    for (int i = middle.start; i <= middle.end; ++i) sum += trace[i];
    const int half_power = sum / (middle.end - middle.start + 1) - kHalfPowerDb32;
    // Its half-power edges, walked from the channel's edges inwards: a dip inside the band (an echo's
    // notch) cannot cut the carrier short.
    int left = w.start, right = w.end;
    while (left < centre && trace[left] < half_power) ++left;
    while (right > centre && trace[right] < half_power) --right;
    const int width_khz = static_cast<int>((right - left + 1) * kKhzPerPoint);
    // The narrowest channel width whose OFDM occupancy (95 %) holds the carrier: its noise
    // bandwidth, as the carrier's C/N is reckoned in it.
    extent.band_khz = band_holding(width_khz, bandwidth_khz);
    // A single carrier's roll-off reaches past its half-power width by up to 15 % of it (the cable
    // standards' roll-off); an OFDM carrier ends at its half-power edges. Either way the noise is
    // read within the carrier's own channel and its guard, never out in the channel beside that.
    extent.noise_from_khz = std::min({bandwidth_khz, width_khz * 115 / 100, extent.band_khz});
    return extent;
}

namespace {

// A power on the linear scale of input_powers in 1/32 dB.
int db32_of(double power) {
    return static_cast<int>(std::lround(320.0 * std::log10(power)));
}

// The points of a 256-point trace on a linear power scale (1 for 0 dB), with the receiver's response
// taken off: the powers the input had there.
struct input_powers {
    std::array<double, kLevelTracePoints> p{};
    input_powers(const int16_t* trace, const int16_t* response) {
        for (int i = 0; i < kLevelTracePoints; ++i)
            p[static_cast<size_t>(i)] = std::pow(10.0, (trace[i] - (response ? response[i] : 0)) / 320.0);
    }
    double operator[](int i) const { return p[static_cast<size_t>(i)]; }
    double mean(window w) const {
        double sum = 0;
        for (int i = w.start; i <= w.end; ++i) sum += p[static_cast<size_t>(i)];
        return sum / (w.end - w.start + 1);
    }
};

// The noise density over a window, as one point's power: the mean of the points whose power lies
// within 1.25 dB of the window's lowest three-point run (a mean of a few points, then of the points
// near it). A single lowest point lies well under the noise's mean, the further the more points it
// is the lowest of (1 dB among a dozen averaged ones, more on a channel filter's skirt); the points
// near the lowest run are the noise's own, and their mean is the noise.
constexpr int kNoiseRun = 3;
const double kNoiseSpread = std::pow(10.0, 0.125);  // 1.25 dB
double noise_density(const input_powers& p, window w) {
    double lowest = std::numeric_limits<double>::max();
    for (int i = w.start; i + kNoiseRun - 1 <= w.end; ++i) {
        double run = 0;
        for (int j = 0; j < kNoiseRun; ++j) run += p[i + j];
        lowest = std::min(lowest, run / kNoiseRun);
    }
    if (lowest == std::numeric_limits<double>::max()) return p[w.start];
    const double ceiling = lowest * kNoiseSpread;
    double sum = 0;
    int count = 0;
    for (int i = w.start; i <= w.end; ++i) {
        if (p[i] > ceiling) continue;
        sum += p[i];
        ++count;
    }
    return count ? sum / count : lowest;
}

// Where a carrier's power first reaches a level, walked inwards from an edge of its channel (step +1
// from the window's start, -1 from its end, towards `to`): between the last point under the level and
// the first at it, as far along as the level lies between their powers (a point the carrier half
// covers reads half its density: the edge is that point's middle).
double edge_towards(const input_powers& p, int from, int to, int step, double level) {
    for (int i = from; i != to; i += step) {
        if (p[i] < level) continue;
        if (i == from) return i - 0.5 * step;
        return (i - step) + step * (level - p[i - step]) / (p[i] - p[i - step]);
    }
    return to;
}

// A carrier's span in its channel: where it stands at half its density over the noise, walked from
// the channel's edges inwards so that an echo's notch cannot cut it short (and the power of the
// channel beyond it, another carrier's noise spilt over its edge, is not the carrier's). Its width is
// the carrier's equivalent width: an OFDM carrier's occupied width, a single carrier's symbol rate.
struct carrier_span {
    double left = 0, right = 0, width = 0;  // points; width 0: no carrier over the noise
};
carrier_span carrier_span_over(const input_powers& p, window channel, int centre, double top, double noise) {
    carrier_span span;
    const double density = top - noise;
    if (density <= 0) return span;
    const double half_level = noise + density / 2;
    span.left = edge_towards(p, channel.start, centre, 1, half_level);
    span.right = edge_towards(p, channel.end, centre, -1, half_level);
    span.width = std::max(span.right - span.left, 0.0);
    return span;
}

// The first plateau past the edge of a carrier's top (where it falls 1.5 dB under its middle), walked
// outwards to the end of the noise's search: two neighbouring runs of three points within 1 dB of each
// other (a carrier's roll-off falls faster over 150 kHz while it stands high), not on a fall that goes
// on past them; their mean, or 0 when the walk finds none. The roll-off of a single carrier starts
// gently (some 1 dB over 150 kHz): two runs there, taken for a plateau, read a C/N of 25 or 45 dB
// as one of a few dB, once in a hundred passes.
const double kTopEdge = std::pow(10.0, -0.15);
const double kPlateauFlat = std::pow(10.0, 0.1);
const double kPlateauUnderTop = std::pow(10.0, -0.2);
const double kStillFalling = std::pow(10.0, 0.05);  // 0.5 dB
const double kSteadyFall = std::pow(10.0, 0.3);     // 3 dB
double first_plateau(const input_powers& p, double edge, int step, window search) {
    auto inside = [&](int i) { return i >= search.start && i <= search.end; };
    auto run = [&](int i) { return (p[i] + p[i + step] + p[i + 2 * step]) / 3; };
    for (int i = static_cast<int>(step > 0 ? std::ceil(edge) : std::floor(edge)); inside(i + 5 * step);
         i += step) {
        const double near = run(i), far = run(i + 3 * step);
        if (std::max(near, far) >= std::min(near, far) * kPlateauFlat) continue;
        if (inside(i + 8 * step)) {
            // Two close runs on a steady fall, which goes on past them by 0.5 to 3 dB (where a
            // plateau's noise ends, it drops faster): the gentle start of a single carrier's roll-off.
            const double beyond = run(i + 6 * step);
            if (near > far * kStillFalling && far > beyond * kStillFalling && beyond * kSteadyFall > far)
                continue;
        }
        return (near + far) / 2;
    }
    return 0;
}
// A plateau 2 dB and more under the carrier's top and 20 dB over the lowest noise of the search is the
// carrier's own noise, the lowest beyond it the channel's empty floor (past the noise's guard, along
// the transmitter's mask, 50 dB down).
constexpr double kPlateauOverFloor = 100.0;  // 20 dB

}  // namespace

carrier_reading carrier_noise_256(const int16_t* trace, const int16_t* response, int centre,
                                  int bandwidth_khz, int wide) {
    const carrier_extent extent = carrier_extent_256(trace, centre, bandwidth_khz);
    const int half = std::min(noise_search_half_256(bandwidth_khz, wide),
                              noise_search_half_256(extent.noise_from_khz, wide));
    const input_powers p(trace, response);
    const window search = clipped_window(centre, half, kLevelTracePoints);
    double noise = noise_density(p, search);
    int band_khz = extent.band_khz;
    carrier_reading r;
    const window channel = window_256(centre, bandwidth_khz, 0);
    if (channel.points() >= 4) {
        // The carrier's density: the middle half of the channel (which every carrier it carries
        // fills) less the noise there.
        const double top =
            p.mean(clipped_window(centre, (channel.end - channel.start) / 4, kLevelTracePoints));
        carrier_span span = carrier_span_over(p, channel, centre, top, noise);
        // A carrier narrower than its channel, its noise hardly under it (a C/N of a few dB and less),
        // may be taken for one as wide as its noise's guard: the noise is then sought out past the
        // guard, in the channel's empty floor. Its noise is the plateau just past either edge of it,
        // well over that floor.
        const double left =
            first_plateau(p, edge_towards(p, channel.start, centre, 1, top * kTopEdge), -1, search);
        const double right =
            first_plateau(p, edge_towards(p, channel.end, centre, -1, top * kTopEdge), 1, search);
        if (span.width > 0 && std::min(left, right) > noise * kPlateauOverFloor &&
            std::max(left, right) < top * kPlateauUnderTop) {
            noise = (left + right) / 2;
            span = carrier_span_over(p, channel, centre, top, noise);
            band_khz = band_holding(span.width * kKhzPerPoint, bandwidth_khz);
        }
        // Counted over the band's own width, not its window's whole points (which hold 6043 kHz of a
        // 6 MHz band, 7973 kHz of an 8 MHz one), so that the carrier less the noise is the C/N in the
        // band to the hundredth of a dB.
        if (span.width > 0)
            r.carrier = static_cast<int>(std::lround(
                100.0 * std::log10((top - noise) * span.width / (noise * band_khz / kKhzPerPoint))));
    }
    const window band = window_256(centre, band_khz, 0);
    r.noise = tenths_from_db32(integrate_repeated(db32_of(noise), band) + correction_256(band_khz, 0, band));
    if (r.carrier != kNoCarrier) r.carrier += r.noise;
    return r;
}

int carrier_noise_power_256(const int16_t* trace, int centre, int bandwidth_khz, int wide) {
    return carrier_noise_256(trace, nullptr, centre, bandwidth_khz, wide).noise;
}

namespace {

// Neighbouring points whose mean is a swept trace's floor (they span some six bins of the level
// row's sweep, whose smoothed and resampled points lie close to their neighbours).
constexpr int kSweptFloorRun = 15;

}  // namespace

int analog_floor_point(const int16_t* trace, int centre, int bandwidth_khz) {
    // The noise density beside the picture's carriers and video, as a digital carrier's is read.
    const int half = (((bandwidth_khz + 500) / 2) * kLevelTracePoints) / 13000;
    const input_powers p(trace, nullptr);
    return db32_of(noise_density(p, clipped_window(centre, half, kLevelTracePoints)));
}

int analog_noise_power(const int16_t* trace, int centre, int bandwidth_khz) {
    const window w = clipped_window(centre, 49, kLevelTracePoints);
    const int floor_value = analog_floor_point(trace, centre, bandwidth_khz);
    // Noise under 0 dBuV reads as it is (a weak carrier's C/N would stop at its level + 3 dB).
    return tenths_from_db32(integrate_repeated(floor_value, w) - 95);
}

int band_power(const int16_t* trace, int centre, int bandwidth_khz, int span_khz, int rbw_khz) {
    const window w = window_264(centre, bandwidth_khz, span_khz);
    return tenths_from_db32(integrate_points(trace, w) + correction_264(bandwidth_khz, rbw_khz, w));
}

namespace {

// How far the resampling's slope reaches from the last measured bin down to the unmeasured points
// (0) of steps past a band limit: points so near one hold no floor.
constexpr int kUnmeasuredSlopePoints = 3;

// The display trace with the points beside an unmeasured one unmeasured too.
std::array<int16_t, kDisplayTracePoints> clear_of_unmeasured(const int16_t* trace) {
    std::array<int16_t, kDisplayTracePoints> clear;
    std::copy_n(trace, kDisplayTracePoints, clear.begin());
    for (int i = 0; i < kDisplayTracePoints; ++i) {
        if (trace[i] != 0) continue;
        const int from = std::max(i - kUnmeasuredSlopePoints, 0);
        const int to = std::min(i + kUnmeasuredSlopePoints, kDisplayTracePoints - 1);
        std::fill(clear.begin() + from, clear.begin() + to + 1, int16_t{0});
    }
    return clear;
}

}  // namespace

int noise_power(const int16_t* trace, int centre, int bandwidth_khz, int span_khz, int rbw_khz) {
    const window w = window_264(centre, bandwidth_khz, span_khz);
    int floor_value = 0;
    if (span_khz > 0) {
        int half = ((bandwidth_khz + bandwidth_khz / 2) / 2 * kDisplayTracePoints) / span_khz;
        // A channel at a band limit has the sweep's unmeasured steps in its window: its floor is the
        // lowest run of measured points away from them (narrowing the search towards the centre
        // would end on the slope down to them).
        const auto clear = clear_of_unmeasured(trace);
        floor_value =
            lowest_run_mean(clear.data(), kDisplayTracePoints, centre, half, kSweptFloorRun, true, 0);
        if (floor_value != 0)
            return tenths_from_db32(integrate_repeated(floor_value, w) +
                                    correction_264(bandwidth_khz, rbw_khz, w));
        // Narrow the search until it finds a point that holds a measured value.
        for (; half >= 0; --half) {
            floor_value = trace[trace_argmin(trace, centre, half, kDisplayTracePoints)];
            if (floor_value != 0) break;
        }
        // The floor: the lowest mean of a run of measured points there, else that lowest point.
        floor_value =
            lowest_run_mean(trace, kDisplayTracePoints, centre, half, kSweptFloorRun, true, floor_value);
    }
    return tenths_from_db32(integrate_repeated(floor_value, w) + correction_264(bandwidth_khz, rbw_khz, w));
}

int flat_band_power(int level, int bandwidth_khz, int span_khz, int rbw_khz) {
    const int count = span_khz > 0 ? 2 * (((bandwidth_khz / 2) * kDisplayTracePoints) / span_khz) + 1 : 0;
    const window w{0, count - 1};
    return tenths_from_db32(integrate_repeated(level, w) + correction_264(bandwidth_khz, rbw_khz, w));
}

// ---- peaks and widths ----------------------------------------------------------------------------

int16_t trace_max(const int16_t* trace, int count) {
    if (count < 2) return trace[0];
    return *std::max_element(trace, trace + count);
}

int trace_argmax(const int16_t* trace, int centre, int half_width, int count) {
    const int start = std::max(centre - half_width, 0);
    const int end = std::min({centre + half_width, 511, count - 1});
    // A window wholly off the trace gives the trace's nearest point, never one beyond it.
    if (start > end) return std::clamp(centre, 0, end < 0 ? 0 : end);
    int best = start;
    for (int i = start + 1; i <= end; ++i)
        if (trace[i] > trace[best]) best = i;
    return best;
}

int trace_argmin(const int16_t* trace, int centre, int half_width, int count) {
    const int start = std::max(centre - half_width, 0);
    const int end = std::min({centre + half_width, 510, count - 1});
    // A window wholly off the trace gives the trace's nearest point, never one beyond it.
    if (start > end) return std::clamp(centre, 0, end < 0 ? 0 : end);
    int best = start;
    for (int i = start + 1; i <= end; ++i)
        if (trace[i] < trace[best]) best = i;
    return best;
}

void trace_to_pixels(const int16_t* trace, int* pixels, int count, int low, int high, int height) {
    const float per_pixel = static_cast<float>(high - low) / static_cast<float>(height);
    for (int i = 0; i < count; ++i) {
        const int v = trace[i];
        if (v < low)
            pixels[i] = 0;
        else if (v > high || per_pixel <= 0.0f)
            pixels[i] = v >= high ? height : 0;
        else
            pixels[i] = static_cast<int>(std::lround(static_cast<float>(v - low) / per_pixel));
    }
}

int occupied_bandwidth(const int16_t* trace, int centre, int* result_centre, int threshold) {
    constexpr int n = kLevelTracePoints;
    auto tenths = [&](int i) {
        const int v = tenths_from_db32(trace[std::clamp(i, 0, n - 1)] + 1);
        return v < 0 ? 0 : v;
    };
    int sum = 0;
    for (int i = centre - 3; i <= centre + 2; ++i) sum += tenths(i);
    const int mean = sum / 6;
    auto is_edge = [&](int v) { return v < mean - 30 && v < mean - threshold; };

    int left = -1, last_left = -1;
    for (int i = centre - 1; i >= 1 && left < 0; --i) {
        const int v = tenths(i);
        if (v < mean - 30) last_left = i;
        if (is_edge(v)) left = i;
    }
    if (left < 0) left = last_left >= 0 ? last_left : 0;

    int right = -1, last_right = -1;
    for (int i = centre + 1; i <= 254 && right < 0; ++i) {
        const int v = tenths(i);
        if (v < mean - 30) last_right = i;
        if (is_edge(v)) right = i;
    }
    if (right < 0) right = last_right >= 0 ? last_right : 255;

    if (result_centre) *result_centre = (left + right) / 2;
    const int right_khz = centre + 1 >= 255 ? 12949 : right * 13000 / 256;
    return right_khz - left * 13000 / 256;
}

// ---- classification ------------------------------------------------------------------------------

namespace {

// Trace points of an offset (kHz) from the trace's centre, rounded toward the centre.
int points_of_khz(int64_t khz) {
    return static_cast<int>(khz < 0 ? -((-khz * 256) / 13000) : (khz * 256) / 13000);
}

// Whether the channel holds a band standing clear of its floor (the lower of the points at its
// edges): its middle half, on the power scale, over 8 dB above that floor, and its edges (where it
// climbs halfway, in power, from the floor to its middle), walked in from the channel's edges, 1 to
// 10 MHz apart and about the channel's centre. An echo's ripple across a multiplex moves neither the
// power of its middle nor its edges; noise, an empty channel, or the noise of the channel beside
// spilt over its edge, make no such band.
constexpr int kBandOverFloorDb32 = 256;  // 8 dB
bool band_stands_clear(const int16_t* trace, int left_edge, int right_edge, int floor_value, int tolerance) {
    constexpr int c = kLevelTracePoints / 2;
    if (right_edge - left_edge < 8) return false;
    const int quarter = (right_edge - left_edge) / 4;
    double sum = 0;
    for (int i = c - quarter; i <= c + quarter; ++i) sum += std::pow(10.0, trace[i] / 320.0);
    const double middle = 320.0 * std::log10(sum / (2 * quarter + 1));
    if (middle - floor_value <= kBandOverFloorDb32) return false;
    const double halfway =
        320.0 * std::log10((std::pow(10.0, middle / 320.0) + std::pow(10.0, floor_value / 320.0)) / 2);
    int left = left_edge, right = right_edge;
    while (left < c && trace[left] < halfway) ++left;
    while (right > c && trace[right] < halfway) --right;
    const int width_khz = static_cast<int>((right - left + 1) * 13000 / kLevelTracePoints);
    const int centre = (left + right) / 2;
    return width_khz >= 1001 && width_khz <= 9999 && centre >= c - tolerance && centre <= c + tolerance;
}

// Whether a peak is a single line: it stands 10 dB clear of every point 200 to 600 kHz either side of
// it. A vision carrier does at any C/N worth measuring (its video sidebands lie 20 dB and more under
// it there); the highest point of a band of noise, or of a digital carrier, lies among points of its
// own height.
bool stands_as_line(const int16_t* trace, int at) {
    constexpr int kNearest = 4, kFarthest = 12, kClear = 320;
    int highest = std::numeric_limits<int>::min();
    for (int d = kNearest; d <= kFarthest; ++d) {
        if (at - d >= 0) highest = std::max(highest, static_cast<int>(trace[at - d]));
        if (at + d < kLevelTracePoints) highest = std::max(highest, static_cast<int>(trace[at + d]));
    }
    return trace[at] > highest + kClear;
}

// The trace point where the channel's vision carrier would lie. The trace is centred where the
// level measurement tuned: the channel's centre as its kind has it. Were the channel analog, its
// vision carrier would lie where the frequency read as an analog channel's puts it: in channel mode
// 1.25 MHz above the lower edge of a trace centred on the channel, in frequency mode (the vision
// carrier entered) at the centre of a trace tuned to the frequency while the kind is not yet analog.
int vision_point(const channel_record& channel) {
    channel_record as_analog = channel;
    as_analog.kind = CHANNEL_KIND_ANALOG;
    const int64_t window_hz = channel_centre_frequency(&channel);
    const int64_t vision_khz = (static_cast<int64_t>(channel_frequency(&as_analog)) - window_hz) / 1000;
    return kLevelTracePoints / 2 + points_of_khz(vision_khz);
}

}  // namespace

int classify_trace(const int16_t* trace, const channel_record& channel) {
    constexpr int c = kLevelTracePoints / 2;
    const int half_khz = static_cast<int>(channel.bandwidth / 2000);
    const int h = (half_khz * 256) / 13000;
    const int vision_at = vision_point(channel);
    // The channel's centre lies as far above its vision carrier as the carrier above the lower edge.
    const int64_t above_vision_khz = half_khz - static_cast<int>(channel.video_offset / 1000) - 1250;
    const int centre_at = vision_at + points_of_khz(above_vision_khz);

    // The channel's edges and the spread of the steps from point to point between them.
    const int il = trace_argmin(trace, c - h, 4, kLevelTracePoints);
    const int ir = trace_argmin(trace, c + h, 4, kLevelTracePoints);
    int spread = -4160;
    if (il < ir) {
        int largest = 0, smallest = 4160;
        for (int j = std::max(il - 1, 0); j <= ir - 1; ++j) {
            const int d = std::abs(trace[j + 1] - trace[j]);
            largest = std::max(largest, d);
            smallest = std::min(smallest, d);
        }
        spread = largest - smallest;
    }

    const int vision_index = trace_argmax(trace, vision_at, 3, kLevelTracePoints);
    const int vision = trace[vision_index];
    const int centre_peak = trace[trace_argmax(trace, centre_at, 3, kLevelTracePoints)];
    const int floor_value = std::min(trace[il], trace[ir]);
    const int a = centre_peak - floor_value;
    const int b = vision - floor_value;

    const int tolerance = (half_khz * 256) / 26000;

    if (spread <= 65) return kTraceUndecided;
    // A vision carrier 10 dB over the channel's middle, standing as a line clear of its video (the
    // weakest picture's band lies as low as noise); a multiplex's echo ripple may raise a point where
    // the vision carrier would lie that high over a notch in the middle, but not as a line.
    if (b > a + 320 && stands_as_line(trace, vision_index)) return CHANNEL_KIND_ANALOG;
    if (band_stands_clear(trace, il, ir, floor_value, tolerance)) return CHANNEL_KIND_DIGITAL;
    return kTraceUndecided;
}

int classify_analog_digital(channel_record& channel, const int16_t* trace, int keep) {
    int kind;
    if (config_seen().admode == ADMODE_ANALOG || config_seen().admode == ADMODE_DIGITAL)
        kind = config_seen().admode;
    else
        kind = channel.satellite ? CHANNEL_KIND_DIGITAL : classify_trace(trace, channel);
    // An analog kind held while the trace cannot tell may be another channel's: the kind stays
    // with the record when the user moves to another channel or frequency. When no vision carrier
    // shows where this channel's would lie, nor at the trace's centre (in frequency mode, a trace
    // taken before the window moved 2.75 MHz above the frequency), the channel (chosen after an
    // analog one, an empty one beside it included, whose trace sees the neighbour's carriers past
    // its edges) holds another signal or none: its kind is unknown again, so that the next pass
    // looks at the channel itself.
    const auto line_near = [trace](int at) {
        return stands_as_line(trace, trace_argmax(trace, at, 3, kLevelTracePoints));
    };
    if (kind == kTraceUndecided && !keep && !channel.satellite && channel.kind == CHANNEL_KIND_ANALOG &&
        !line_near(vision_point(channel)) && !line_near(kLevelTracePoints / 2))
        kind = CHANNEL_KIND_UNCLASSIFIED;
    if (kind == kTraceUndecided && !keep) return kind;
    channel.kind = code_from<channel_kind_code>(kind);
    return kind;
}

// ---- analysis ------------------------------------------------------------------------------------

namespace {

constexpr int kRing = 32;

// Running average of the analysis over the last passes of one channel.
struct analysis_average {
    uint8_t index = 0;
    uint8_t last_index = 0;
    bool full = false;
    uint32_t frequency = 0;
    int kind = -2;
    int verdict = kTraceUndecided;  // the classification of the last analysis
    std::array<int, kRing> level{}, noise{}, carrier{}, video{}, audio{};

    void empty() {
        index = 0;
        full = false;
    }
    bool has_entries() const { return full || index > 0; }
    // The entry stored by the last pass (the ring wraps at the pass count, not at its size).
    int last(const std::array<int, kRing>& ring) const { return ring[last_index]; }
    // Advances after a pass was stored; the number of entries to average.
    int advance(int passes) {
        last_index = index;
        if (++index >= passes) {
            index = 0;
            full = true;
        }
        return full ? passes : index;
    }
    static int sum(const std::array<int, kRing>& ring, int count) {
        int total = 0;
        for (int i = 0; i < count; ++i) total += ring[i];
        return total;
    }
    static int mean(const std::array<int, kRing>& ring, int count) { return sum(ring, count) / count; }
    // The mean of one ring less the other's, to the nearest tenth: the two means truncated one by
    // one would put up to 0.1 dB of their own on the difference.
    static int mean_difference(const std::array<int, kRing>& ring, const std::array<int, kRing>& less,
                               int count) {
        return static_cast<int>(
            std::lround(static_cast<double>(sum(ring, count) - sum(less, count)) / count));
    }
};

analysis_average average;

int largest_in(const int16_t* trace, int from, int to) {
    from = std::clamp(from, 0, kLevelTracePoints - 1);
    to = std::clamp(to, 0, kLevelTracePoints - 1);
    int best = trace[from];
    for (int i = from + 1; i <= to; ++i) best = std::max(best, static_cast<int>(trace[i]));
    return best;
}

int to_tenths_516(int v) {
    return v * 5 / 16;
}

// A carrier's peak held over a level capture's frames with the lift of the noise in its point taken
// off. Each frame adds to the carrier's amplitude the noise's component in phase with it, and the
// hold keeps the frame where that component was largest: about 2.49 times its deviation, the mean
// largest of 96 normal draws (the frames of a level capture). The noise's power in a point, mean
// over the frames, is the average trace's floor (1/32 dB) on its power scale, 1.5 times that (the
// Hann window's noise bandwidth in points) on the held trace's tone scale; its in-phase part carries
// half of it. At a carrier 15 dB over the noise in its point the hold reads 2.4 dB high, after this
// 0.1 dB. A peak under twice the lift is the noise's own and is left as it was held.
int held_peak_without_noise(int held, int floor_value) {
    constexpr double kLargestOfFrames = 2.49;
    constexpr double kInPhaseOnToneScale = 1.5 / 2;
    const double amplitude = std::pow(10.0, held / 640.0);
    const double lift =
        kLargestOfFrames * std::sqrt(kInPhaseOnToneScale) * std::pow(10.0, floor_value / 640.0);
    if (amplitude <= 2 * lift) return held;
    return static_cast<int>(std::lround(640.0 * std::log10(amplitude - lift)));
}

constexpr int kSatelliteHoldSpanKhz = 60000;

// A carrier that does not stand over its noise, kept in the average as this far under the noise
// (tenths of a dB): its C/N reads under 1 dB.
constexpr int kNoCarrierUnderNoise = 200;

// A power less another (tenths of a dB), on the power scale; kNoCarrierUnderNoise under the second
// when nothing is left.
int power_less(int power, int less) {
    const double left = std::pow(10.0, power / 100.0) - std::pow(10.0, less / 100.0);
    if (left <= std::pow(10.0, (less - kNoCarrierUnderNoise) / 100.0)) return less - kNoCarrierUnderNoise;
    return static_cast<int>(std::lround(100.0 * std::log10(left)));
}

void analyse_digital(channel_record& ch, const int16_t* level_trace, const int16_t* response, int passes,
                     int hold) {
    const int bandwidth_khz = static_cast<int>(ch.bandwidth / 1000);
    int level, noise;
    // The carrier's own power (tenths of a dB), which its C/N counts over the noise; without one the
    // level less the noise.
    int carrier = kNoCarrier;
    bool swept_nothing = false;
    if (!ch.satellite) {
        level = band_power_256(level_trace, 128, bandwidth_khz, 0);
        const carrier_reading r = carrier_noise_256(level_trace, response, 128, bandwidth_khz, 1);
        noise = r.noise;
        carrier = r.carrier == kNoCarrier ? noise - kNoCarrierUnderNoise : r.carrier;
    } else if (!hold) {
        const int band = ch.lock ? ch.symbol_rate * 135 / 100 : bandwidth_khz;
        level = band_power_256(level_trace, 128, band, 1);
        noise = ch.noise_level != 0 ? ch.noise_level : noise_power_256(level_trace, 128, band, 1, 0);
    } else {
        // The resolution bandwidth of the level row's points (FFT index 1, smoothing 5).
        const int rbw_khz = rbw_from_index(satellite_level_row.fft_index, satellite_level_row.smoothing);
        level = band_power(level_trace, 132, bandwidth_khz, kSatelliteHoldSpanKhz, rbw_khz);
        noise = noise_power(level_trace, 132, bandwidth_khz, kSatelliteHoldSpanKhz, rbw_khz);
        // A sweep wholly outside the tuner's range measured nothing: it has no floor to keep for the
        // level passes, and no carrier over it.
        swept_nothing = std::all_of(level_trace, level_trace + kDisplayTracePoints,
                                    [](int16_t point) { return point == 0; });
        if (swept_nothing) noise = level;
    }
    // A satellite channel's level holds its noise beside its carrier: the carrier is what the noise
    // leaves of it.
    if (carrier == kNoCarrier) carrier = power_less(level, noise);
    ch.raw_level = level;
    if (average.has_entries() && std::abs(average.last(average.level) - level) > 50) average.empty();
    int cn;
    if (passes < 1) {
        cn = carrier - noise;
    } else {
        average.level[average.index] = level;
        average.noise[average.index] = noise;
        average.carrier[average.index] = carrier;
        const int count = average.advance(passes);
        level = analysis_average::mean(average.level, count);
        noise = analysis_average::mean(average.noise, count);
        cn = analysis_average::mean_difference(average.carrier, average.noise, count);
    }
    ch.level = level;
    if (!ch.satellite || (hold && !swept_nothing)) ch.noise_level = noise;
    ch.cn = std::max(cn, 0);
    // A cable channel whose demodulator sees a better MER than the spectrum's floor resolves:
    // show "greater than MER + 1 dB".
    if (!hold && ch.lock && ch.standard == STANDARD_DVB_C && ch.cn < ch.mer)
        ch.cn = -10 - ch.mer - rand_range(-4, 4);
}

void analyse_analog(channel_record& ch, const int16_t* level_trace, const int16_t* analog_trace, int passes) {
    const int bandwidth_khz = static_cast<int>(ch.bandwidth / 1000);
    int u = 0, video, floor_value = 0;
    if (!ch.satellite) {
        u = (static_cast<int>(ch.bandwidth / 2000) * 256 - 313500) / 13000;
        floor_value = analog_floor_point(level_trace, 128, bandwidth_khz);
        video =
            to_tenths_516(held_peak_without_noise(largest_in(analog_trace, 126 - u, 130 - u), floor_value));
    } else {
        video = to_tenths_516(largest_in(analog_trace, 126, 130));
    }
    if (average.has_entries() && std::abs(average.last(average.video) - video) > 50) average.empty();
    ch.raw_analog_level = video;

    int noise = 0, audio = 0;
    if (!ch.satellite) {
        noise = analog_noise_power(level_trace, 128, bandwidth_khz);
        const int offset = audio_carrier_offset();
        int k = 89;
        if (offset >= 1000 && offset <= 12000) {
            ch.audio_offset = offset;
            k = (offset * 256 + 6500) / 13000;
        } else {
            ch.audio_offset = 4500;
        }
        audio = to_tenths_516(
            held_peak_without_noise(largest_in(analog_trace, 128 - u + k - 2, 128 - u + k + 2), floor_value));
    }
    if (passes >= 1) {
        average.video[average.index] = video;
        average.audio[average.index] = audio;
        average.noise[average.index] = noise;
        const int count = average.advance(passes);
        video = analysis_average::mean(average.video, count);
        audio = analysis_average::mean(average.audio, count);
        noise = analysis_average::mean(average.noise, count);
    }
    ch.analog_level = video;
    ch.audio_level = audio;
    ch.noise_level = noise;
    ch.va = video - audio;
    ch.analog_cn = std::max(video - noise, 0);
}

}  // namespace

void spectrum_analyse_reset() {
    average = analysis_average{};
}

void spectrum_analyse(channel_record& channel, const int16_t* level_trace, const int16_t* analog_trace,
                      const int16_t* /*display_trace*/, int average_count, int satellite_hold, int keep,
                      const int16_t* level_response) {
    average.verdict = classify_analog_digital(channel, level_trace, keep);
    spectrum_analyse_as(channel, level_trace, analog_trace, average_count, satellite_hold, level_response);
}

void spectrum_analyse_as(channel_record& channel, const int16_t* level_trace, const int16_t* analog_trace,
                         int average_count, int satellite_hold, const int16_t* level_response) {
    const int passes = std::min(average_count, kRing);
    const channel_kind_code kind = channel.kind;
    if (channel.frequency != average.frequency || code_value(kind) != average.kind || passes <= 0) {
        average.empty();
        average.frequency = channel.frequency;
        average.kind = kind;
    }
    if (kind == CHANNEL_KIND_ANALOG)
        analyse_analog(channel, level_trace, analog_trace, passes);
    else if (kind == CHANNEL_KIND_DIGITAL)
        analyse_digital(channel, level_trace, level_response, passes, satellite_hold);
}

bool spectrum_analyse_starts_average(const channel_record& channel) {
    return channel.frequency != average.frequency || code_value(channel.kind) != average.kind ||
           !average.has_entries();
}

int spectrum_analyse_verdict() {
    return average.verdict;
}
