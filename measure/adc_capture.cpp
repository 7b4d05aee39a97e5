// ADC capture and power spectrum composition.
#include "measure/adc_capture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/channel.h"
#include "core/fpga.h"
#include "core/system_flags.h"
#include "core/utils.h"
#include "measure/ffts.h"
#include "measure/trace_math.h"

fft_work_state fft_work;

// The per-sample and per-bin passes of a capture and a composition: plain loops over contiguous
// arrays that the compiler turns into vector code (the library asks for it in every optimised
// build). On x86-64 each pass is also built for AVX2, taken at run time where the processor has it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define QV7_VECTOR_PASS __attribute__((target_clones("avx2", "default")))
#else
#define QV7_VECTOR_PASS
#endif

namespace {

constexpr size_t kPage = 4096;
constexpr int kWorkBins = 8192;

std::array<uint32_t, 256> build_gain_table() {
    // The first entries are fixed; from entry 7 the curve rises geometrically to full scale.
    std::array<uint32_t, 256> table{4, 4, 4, 5, 6, 7, 9, 11};
    const double ratio = std::pow(65535.0 / 11.0, 1.0 / 248.0);
    for (size_t i = 8; i < table.size(); ++i) {
        const auto v = static_cast<uint32_t>(std::lround(11.0 * std::pow(ratio, static_cast<double>(i - 7))));
        table[i] = std::max(v, table[i - 1]);
    }
    table[255] = 65535;
    return table;
}

constexpr float kWindowSourceDb[32] = {69.28f, 69.34f, 70.75f, 71.34f, 71.47f, 71.56f, 71.62f, 71.75f,
                                       72.00f, 72.50f, 72.62f, 73.00f, 73.28f, 73.41f, 73.50f, 73.78f,
                                       74.06f, 74.12f, 74.34f, 74.28f, 74.31f, 74.41f, 74.09f, 74.12f,
                                       74.31f, 74.50f, 74.31f, 74.69f, 74.72f, 74.44f, 74.44f, 74.44f};

float* page_alloc(size_t floats) {
    void* p = nullptr;
    if (posix_memalign(&p, kPage, floats * sizeof(float)) != 0) return nullptr;
    return static_cast<float*>(p);
}

bool fft_size_ok(int points) {
    return points >= 32 && points <= 4096 && (points & (points - 1)) == 0;
}

uint8_t capture_configuration(int index) {
    static constexpr uint8_t kCodes[] = {15, 7, 3, 1, 0};
    return index >= 0 && index < 5 ? kCodes[index] : 0;
}

// FFT-size compensation (1/32 dB).
int size_compensation(int points) {
    switch (points) {
        case 256:
            return 192;
        case 128:
            return 384;
        case 64:
            return 576;
        case 32:
            return 768;
        default:
            return 0;
    }
}

// Reads one block; prints the short-read line. False (and a zeroed block) when it failed.
bool read_block(int16_t* block) {
    if (GetEspFPGA(block, kAdcBlock) < kAdcBlock * 2) {
        printf("ERROR leyendo datos ADC\n");
        std::memset(block, 0, kAdcBlock * sizeof(int16_t));
        return false;
    }
    return true;
}

constexpr int kFftSizes = 8;  // 32 .. 4096 points

// The Hann window of a frame size, scaled to keep the power of noise (mean square 1) or the height
// of a tone (mean 1), each weight twice over to match the interleaved complex samples.
struct hann_tables {
    std::vector<float> power, tone;
};

hann_tables make_hann(int n) {
    hann_tables t{std::vector<float>(2 * static_cast<size_t>(n)),
                  std::vector<float>(2 * static_cast<size_t>(n))};
    const double power_scale = std::sqrt(8.0 / 3.0), tone_scale = 2.0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 * (1.0 - std::cos(2.0 * M_PI * i / n));
        const auto k = 2 * static_cast<size_t>(i);
        t.power[k] = t.power[k + 1] = static_cast<float>(w * power_scale);
        t.tone[k] = t.tone[k + 1] = static_cast<float>(w * tone_scale);
    }
    return t;
}

// The largest and smallest of a block's samples, folded into high and low.
QV7_VECTOR_PASS
void fold_range(const int16_t* __restrict block, int count, int16_t* high, int16_t* low) {
    int16_t h = *high, l = *low;
    for (int i = 0; i < count; ++i) {
        h = block[i] > h ? block[i] : h;
        l = block[i] < l ? block[i] : l;
    }
    *high = h;
    *low = l;
}

// count samples less the DC offset as interleaved complex values (imaginary 0).
QV7_VECTOR_PASS
void to_complex(const int16_t* __restrict block, float* __restrict out, int count, int dc_offset) {
    for (int i = 0; i < count; ++i) {
        out[2 * i] = static_cast<float>(block[i] - dc_offset);
        out[2 * i + 1] = 0.0f;
    }
}

// The composition's work arrays, kept per thread so that a composition does not allocate.
struct compose_work {
    std::vector<float> power = std::vector<float>(kWorkBins);
    std::vector<float> smoothed = std::vector<float>(kWorkBins);
    std::vector<float> maximum = std::vector<float>(kWorkBins);
    std::vector<float> frame;                      // a windowed frame, interleaved complex
    std::array<hann_tables, kFftSizes> windows{};  // by log2(points) - 5, made when first used

    const std::vector<float>& window(int points, bool tone) {
        hann_tables& t = windows[static_cast<size_t>(std::countr_zero(static_cast<unsigned>(points)) - 5)];
        if (t.power.empty()) t = make_hann(points);
        return tone ? t.tone : t.power;
    }
};

}  // namespace

const std::array<uint32_t, 256> fpga_gain_table = build_gain_table();
std::array<float, 32> db_window_table{};

// ---- FFT state -----------------------------------------------------------------------------------

void fft_free() {
    free(fft_work.samples);
    free(fft_work.output);
    ffts_free(fft_work.plan);
    fft_work = fft_work_state{};
}

int fft_setup(int points, int averages) {
    fft_free();
    if (!fft_size_ok(points) || averages < 1) return -1;
    averages = std::min(averages, kMaxFrames);
    fft_work.samples = page_alloc(static_cast<size_t>(points) * 2 * static_cast<size_t>(averages));
    fft_work.output = page_alloc(static_cast<size_t>(points) * 2);
    fft_work.plan = ffts_init_1d(static_cast<size_t>(points), FFTS_BACKWARD);
    if (!fft_work.samples || !fft_work.output || !fft_work.plan) {
        fft_free();
        return -1;
    }
    fft_work.points = points;
    fft_work.averages = averages;
    return 0;
}

int fft_plan_create(int points) {
    ffts_free(fft_work.plan);
    fft_work.plan = fft_size_ok(points) ? ffts_init_1d(static_cast<size_t>(points), FFTS_BACKWARD) : nullptr;
    return fft_work.plan ? 0 : -1;
}

int fpga_load_gain_table() {
    std::array<uint16_t, 256> entries{};
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<uint16_t>(fpga_gain_table[i]);
    fpga_load_table(entries.data(), static_cast<int>(entries.size()));
    return 1;
}

void db_window_table_init() {
    const float reference = kWindowSourceDb[17];
    for (size_t i = 0; i < db_window_table.size(); ++i)
        db_window_table[i] = std::pow(10.0f, (reference - kWindowSourceDb[i]) / 10.0f);
}

// ---- capture -------------------------------------------------------------------------------------

std::recursive_mutex& adc_capture_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

int adc_capture_spectrum(float* samples, int points, int averages, int config_index, int* largest,
                         int* smallest, int dc_offset) {
    if (!samples || points <= 0 || averages <= 0) return 0;
    std::lock_guard capture(adc_capture_mutex());
    averages = std::min(averages, kMaxFrames);
    const size_t wanted = static_cast<size_t>(points) * static_cast<size_t>(averages);
    const size_t blocks = (wanted + kAdcBlock - 1) / kAdcBlock;

    if (kSatelliteDcCorrection && dc_offset != 0 && current_channel.satellite)
        fpga_adc_start(0);
    else
        fpga_adc_stop();
    fpga_adc_config(capture_configuration(config_index));

    int16_t high = INT16_MIN, low = INT16_MAX;
    int16_t block[kAdcBlock];
    size_t stored = 0;
    int failed = 0;
    for (size_t b = 0; b < blocks; ++b) {
        if (!read_block(block)) ++failed;
        const auto n = static_cast<int>(std::min<size_t>(kAdcBlock, wanted - stored));
        adc_convert_block(block, n, samples + 2 * stored, dc_offset, &high, &low);
        stored += static_cast<size_t>(n);
    }
    if (largest) *largest = high;
    if (smallest) *smallest = low;
    return failed;
}

void adc_convert_block(const int16_t* block, int count, float* samples, int dc_offset, int16_t* high,
                       int16_t* low) {
    // Every sample read counts for the range; the last block may hold more than the buffer takes.
    fold_range(block, kAdcBlock, high, low);
    to_complex(block, samples, count, dc_offset);
}

int adc_mean() {
    std::lock_guard capture(adc_capture_mutex());
    fpga_adc_start(0);
    int16_t block[kAdcBlock];
    read_block(block);
    long sum = 0;
    for (int16_t v : block) sum += v;
    fpga_adc_stop();
    return static_cast<int>(sum / kAdcBlock);
}

// ---- composition ---------------------------------------------------------------------------------

namespace {

// A frame of count interleaved floats weighted by an interleaved window.
QV7_VECTOR_PASS
void weigh_frame(const float* __restrict samples, const float* __restrict window, float* __restrict frame,
                 int count) {
    for (int i = 0; i < count; ++i) frame[i] = samples[i] * window[i];
}

// Power re^2 + im^2 of count interleaved bins: the first frame sets the sum (and the maximum when
// one is kept), later ones add to the sum and raise the maximum.
QV7_VECTOR_PASS
void accumulate_power(const float* __restrict bins, float* __restrict sum, float* __restrict maximum,
                      int count, bool first_frame) {
    if (first_frame) {
        for (int i = 0; i < count; ++i)
            sum[i] = bins[2 * i] * bins[2 * i] + bins[2 * i + 1] * bins[2 * i + 1];
        if (maximum) std::copy_n(sum, count, maximum);
        return;
    }
    if (!maximum) {
        for (int i = 0; i < count; ++i)
            sum[i] += bins[2 * i] * bins[2 * i] + bins[2 * i + 1] * bins[2 * i + 1];
        return;
    }
    for (int i = 0; i < count; ++i) {
        const float p = bins[2 * i] * bins[2 * i] + bins[2 * i + 1] * bins[2 * i + 1];
        sum[i] += p;
        maximum[i] = maximum[i] < p ? p : maximum[i];
    }
}

// The terrestrial gain correction: entry (i x 512 / N) / 8 = i x 64 / N of db_window_table for bin
// i, applied run by run (a run of N/64 bins shares an entry; below 64 points every other entry).
QV7_VECTOR_PASS
void apply_window_gain(float* __restrict bins, int n) {
    const int half = n / 2;
    const int run = std::max(n / 64, 1);
    const int step = std::max(64 / n, 1);
    for (int start = 0, entry = 0; start < half; start += run, entry += step) {
        const float gain = db_window_table[static_cast<size_t>(std::min(entry, 31))];
        for (int i = start; i < start + run; ++i) bins[i] *= gain;
    }
}

// The smoothing over source[0 .. last]: for every i from S on, the sum of the S + 1 bins up to i,
// stored at i (S = 0) or halved at i - S/2. Each sum is formed afresh, added in bin order, so that a
// strong carrier leaves no rounding residue in the bins after it (a running sum that subtracts the
// bin leaving the window would).
// Positions 0 .. last + 1 of smoothed hold the sums; where none is stored they are 0.
QV7_VECTOR_PASS
void smooth(const float* __restrict source, float* __restrict smoothed, int last, int smoothing) {
    const int count = std::max(last - smoothing + 1, 0);  // the sums formed
    const int at = smoothing - smoothing / 2;             // where the first one is stored
    std::fill_n(smoothed, std::min(at, last + 2), 0.0f);
    std::fill(smoothed + std::min(at + count, last + 2), smoothed + last + 2, 0.0f);
    if (count == 0) return;
    float* __restrict out = smoothed + at;
    if (smoothing == 0) {
        std::copy_n(source, count, out);
        return;
    }
    for (int i = 0; i < count; ++i) out[i] = source[i] + source[i + 1];
    for (int k = 2; k <= smoothing; ++k)
        for (int i = 0; i < count; ++i) out[i] += source[i + k];
    for (int i = 0; i < count; ++i) out[i] *= 0.5f;
}

// 1/32 dB of count powers, each scaled and then shifted by add: the table indices in one vector
// pass, the table lookups in a second one, chunk by chunk.
// The conversion tables as 32-bit words, which vector code can gather (made on first use: the
// tables are built when their own file's statics are).
template <typename T, size_t N>
std::array<int32_t, N> widened(const std::array<T, N>& table) {
    std::array<int32_t, N> wide{};
    std::copy(table.begin(), table.end(), wide.begin());
    return wide;
}
const int32_t* db_log_words() {
    static const std::array<int32_t, 4096> words = widened(db_log_table);
    return words.data();
}
const int32_t* db_halvings_words() {
    static const std::array<int32_t, kDbHalvingsMax + 1> words = widened(db_halvings_table);
    return words.data();
}

QV7_VECTOR_PASS
void db_trace(const float* __restrict power, float scale, int add, int16_t* __restrict trace, int count) {
    constexpr int kChunk = 256;
    int index[kChunk], halvings[kChunk];
    const int32_t* __restrict log_words = db_log_words();
    const int32_t* __restrict halving_words = db_halvings_words();
    for (int at = 0; at < count; at += kChunk) {
        const int n = std::min(kChunk, count - at);
        for (int i = 0; i < n; ++i) {
            const db_parts parts = db_from_float_parts(power[at + i] * scale);
            index[i] = parts.index;
            halvings[i] = parts.halvings;
        }
        for (int i = 0; i < n; ++i)
            trace[at + i] = static_cast<int16_t>(log_words[index[i]] + halving_words[halvings[i]] + add);
    }
}

}  // namespace

int compose_spectrum(const float* samples, float* output, int points, int16_t* trace, int hold, int span_khz,
                     int averages, int level_offset, int if_offset_khz, int smoothing, int dc_offset) {
    return compose_spectrum_with(fft_work.plan, current_channel.satellite != 0, samples, output, points,
                                 trace, hold, span_khz, averages, level_offset, if_offset_khz, smoothing,
                                 dc_offset, spectrum_window::none);
}

int compose_spectrum_with(ffts_plan_t* plan, int satellite_band, const float* samples, float* output,
                          int points, int16_t* trace, int hold, int span_khz, int averages, int level_offset,
                          int if_offset_khz, int smoothing, int dc_offset, spectrum_window window) {
    if (!samples || !output || !trace || !fft_size_ok(points) || averages < 1) return 0;
    averages = std::min(averages, kMaxFrames);
    const int n = points;
    const int half = n / 2;
    const bool satellite = satellite_band != 0;
    thread_local compose_work work;
    float* power = work.power.data();
    float* smoothed = work.smoothed.data();
    float* maximum = work.maximum.data();
    // The first frame sets bins 0 .. N/2 - 1; the full-width satellite smoothing reads one more.
    power[half] = maximum[half] = 0.0f;

    // The window of N/2 bins: the upper half-band, or the bins around zero frequency (the top
    // quarter, then the bottom one), as contiguous runs of the transform. The maximum is output
    // only in hold mode, and only then kept (the zero-frequency repair's test reads the sum).
    float* kept_maximum = hold ? maximum : nullptr;
    if (!plan) {
        std::fill_n(power, half, 0.0f);
        std::fill_n(maximum, half, 0.0f);
    } else {
        const float* weights = nullptr;
        if (window == spectrum_window::hann) {
            weights = work.window(n, hold != 0).data();
            work.frame.resize(2 * static_cast<size_t>(n));
        }
        for (int f = 0; f < averages; ++f) {
            const float* frame = samples + static_cast<size_t>(f) * 2 * static_cast<size_t>(n);
            if (weights) {
                weigh_frame(frame, weights, work.frame.data(), 2 * n);
                frame = work.frame.data();
            }
            ffts_execute(plan, frame, output);
            if (satellite) {
                accumulate_power(output + 2 * (3 * n / 4), power, kept_maximum, n / 4, f == 0);
                accumulate_power(output, power + n / 4, kept_maximum ? kept_maximum + n / 4 : nullptr, n / 4,
                                 f == 0);
            } else {
                accumulate_power(output + 2 * half, power, kept_maximum, half, f == 0);
            }
        }
    }

    const int width = (half * span_khz + 6500) / 13000;

    float* source = hold ? maximum : power;
    if (!satellite && level_offset != 0) apply_window_gain(source, n);

    if (satellite && (dc_offset == 0 || !kSatelliteDcCorrection) && level_offset != 0) {
        // Repair the zero-frequency bin unless it stands far above its surroundings.
        const int c = n / 4;
        if (power[c] / power[c - 4] < 5000.0f) {
            power[c - 2] = power[c - 3];
            power[c + 2] = power[c + 3];
            const float m = (power[c - 2] + power[c + 2]) / 2.0f;
            power[c - 1] = power[c] = power[c + 1] = m;
            maximum[c - 1] = maximum[c - 2];
            maximum[c + 1] = maximum[c + 2];
            maximum[c] = (maximum[c - 2] + maximum[c + 2]) / 2.0f;
        }
    }

    int first = n / 4 - width / 2;
    if (!satellite) {
        if (!measure_pause) first += n / 4 - (if_offset_khz * half + 6500) / 13000;
    } else if (width == half) {
        first = 0;
    }

    // Without smoothing the source itself is read (its bin N/2 is as empty as a smoothed array's).
    const float* composed = source;
    if (smoothing > 0) {
        smooth(source, smoothed, satellite && width == half ? half : half - 1, smoothing);
        composed = smoothed;
    }

    // Output positions outside the smoothed bins read an empty bin.
    const int add = size_compensation(n) - level_offset;
    const float scale = hold ? 1.0f : 1.0f / static_cast<float>(averages);
    const int inside_from = std::clamp(-first, 0, std::max(width, 0));
    const int inside_to = std::clamp(half + 1 - first, inside_from, std::max(width, 0));
    const float empty = 0.0f;
    const auto outside = static_cast<int16_t>(db_from_float(&empty) + add);
    std::fill(trace, trace + inside_from, outside);
    db_trace(composed + first + inside_from, scale, add, trace + inside_from, inside_to - inside_from);
    std::fill(trace + inside_to, trace + std::max(width, inside_to), outside);
    return width;
}

// ---- resampling ----------------------------------------------------------------------------------

namespace {

int floor_base(int floor) {
    return floor - (((floor % 32) + 32) % 32);
}

int mod32(int v) {
    return ((v % 32) + 32) % 32;
}

}  // namespace

int cubic_interp(int p0, int p1, int p2, int p3, int64_t t, int64_t t2, int64_t t3) {
    const int64_t a = static_cast<int64_t>(p3) - p2 - p0 + p1;
    const int64_t b = static_cast<int64_t>(p0) - p1 - a;
    const int64_t c = static_cast<int64_t>(p2) - p0;
    return static_cast<int>(p1 + ((c * t) >> 8) + ((b * t2) >> 16) + ((a * t3) >> 24));
}

void resample_trace(int n_in, int n_out, const int16_t* in, int16_t* out, int floor) {
    if (n_in <= 0 || n_out <= 0) return;
    if (std::abs(n_in - n_out) <= 3) {
        const int copied = std::min(n_in, n_out);
        std::copy_n(in, copied, out);
        std::fill(out + copied, out + n_out, in[n_in - 1]);
        for (int i = 0; i < n_out; ++i)
            if (out[i] != 0 && out[i] <= floor) out[i] = static_cast<int16_t>(floor + rand_range(0, 31));
        return;
    }

    const int base = floor_base(floor);
    auto at = [&](int64_t k) -> int { return in[std::min<int64_t>(k, n_in - 1)]; };
    out[0] = in[0] != 0 && in[0] < floor ? static_cast<int16_t>(mod32(in[0]) + base) : in[0];
    const int64_t step = (static_cast<int64_t>(n_in) * 256) / n_out;
    int64_t position = 3 * 256;
    for (int i = 1; i < n_out; ++i, position += step) {
        const int64_t k = position >> 8;
        const int64_t t = position & 255;
        const int p0 = k <= 1 ? 2 * at(0) - at(1) : at(k - 1);
        const int p1 = at(k), p2 = at(k + 1), p3 = at(k + 2);
        int v = cubic_interp(p0, p1, p2, p3, t, t * t, t * t * t);
        if (v < 1)
            v = p1 == 0 && p2 == 0 && p3 == 0 ? 0 : (floor >= 1 ? base + rand_range(0, 31) : 0);
        else if (v < floor)
            v = mod32(v) + base;
        out[i] = static_cast<int16_t>(v);
    }
}

int adc_saturation() {
    return 0;
}
void adc_capture_setup(int, int, int) {}
void adc_capture_arm(int) {}
void plan_classify_begin() {}
void plan_classify_end() {}
