// ADC capture and power spectrum composition.
#include "measure/adc_capture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/channel.h"
#include "core/fpga.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "core/utils.h"
#include "measure/ffts.h"
#include "measure/float4.h"
#include "measure/trace_math.h"
#include "measure/vector_pass.h"

fft_work_state fft_work;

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

// Page-aligned storage for the composition's arrays. Every array then starts at the same place in
// a page as the FFT buffers, so that a pass's loads from one array never look to the processor as
// if they could depend on its latest stores into another (arrays a few bytes apart modulo 4 KiB
// stall the loads).
template <typename T>
struct page_allocator {
    using value_type = T;
    page_allocator() = default;
    template <typename U>
    explicit page_allocator(const page_allocator<U>&) {}
    T* allocate(size_t n) {
        void* p = nullptr;
        if (posix_memalign(&p, kPage, n * sizeof(T)) != 0) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { free(p); }
    friend bool operator==(const page_allocator&, const page_allocator&) { return true; }
};
using page_floats = std::vector<float, page_allocator<float>>;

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
// of a tone (mean 1).
struct hann_tables {
    page_floats power, tone;
};

hann_tables make_hann(int n) {
    hann_tables t{page_floats(static_cast<size_t>(n)), page_floats(static_cast<size_t>(n))};
    const double power_scale = std::sqrt(8.0 / 3.0), tone_scale = 2.0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 * (1.0 - std::cos(2.0 * M_PI * i / n));
        t.power[static_cast<size_t>(i)] = static_cast<float>(w * power_scale);
        t.tone[static_cast<size_t>(i)] = static_cast<float>(w * tone_scale);
    }
    return t;
}

#if !defined(__ARM_NEON)
// Eight floats anywhere in memory as one vector (the compiler's generic vectors: SIMD registers
// where the processor has them). Passed by address: vectors as arguments would change the calling
// convention between the passes' builds.
typedef float float8 __attribute__((vector_size(32), aligned(4), may_alias));
float8& as_float8(float* p) {
    return *reinterpret_cast<float8*>(p);
}
const float8& as_float8(const float* p) {
    return *reinterpret_cast<const float8*>(p);
}

#endif

// The terrestrial gain correction of each bin of a frame of n points: entry (i x 512 / N) / 8 =
// i x 64 / N of db_window_table for bin i (a run of N/64 bins shares an entry; at 32 points every
// other entry), and 1 for the empty bin N/2; with the table it was made from.
struct bin_gains {
    page_floats bins;
    std::array<float, 32> from{};
};

bin_gains make_bin_gains(int n) {
    bin_gains g{page_floats(static_cast<size_t>(n / 2 + 1), 1.0f), db_window_table};
    for (int i = 0; i < n / 2; ++i)
        g.bins[static_cast<size_t>(i)] = db_window_table[static_cast<size_t>(i * 64 / n)];
    return g;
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

#if defined(__ARM_NEON)
// count samples (less the DC offset, and weighted when weights are given) as interleaved complex
// values (imaginary 0), their range folded into high and low: NEON eight samples at a time (the
// same floats as the portable loops: the offset subtracted exactly, one rounded multiplication).
void convert_neon(const int16_t* __restrict block, int count, float* __restrict out, int dc_offset,
                  const float* __restrict weights, int16_t* high, int16_t* low) {
    int16x8_t h = vdupq_n_s16(*high), l = vdupq_n_s16(*low);
    const int32x4_t offset = vdupq_n_s32(dc_offset);
    const float4 zero = f4_splat(0.0f);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const int16x8_t v = vld1q_s16(block + i);
        h = vmaxq_s16(h, v);
        l = vminq_s16(l, v);
        float4 a = vcvtq_f32_s32(vsubq_s32(vmovl_s16(vget_low_s16(v)), offset));
        float4 b = vcvtq_f32_s32(vsubq_s32(vmovl_s16(vget_high_s16(v)), offset));
        if (weights) {
            a = f4_mul(a, f4_load(weights + i));
            b = f4_mul(b, f4_load(weights + i + 4));
        }
        f4_store_complex(out + 2 * i, a, zero);
        f4_store_complex(out + 2 * i + 8, b, zero);
    }
    int16x4_t h4 = vmax_s16(vget_low_s16(h), vget_high_s16(h)),
              l4 = vmin_s16(vget_low_s16(l), vget_high_s16(l));
    h4 = vpmax_s16(h4, h4);
    l4 = vpmin_s16(l4, l4);
    int16_t hs = vget_lane_s16(vpmax_s16(h4, h4), 0), ls = vget_lane_s16(vpmin_s16(l4, l4), 0);
    for (; i < count; ++i) {
        hs = block[i] > hs ? block[i] : hs;
        ls = block[i] < ls ? block[i] : ls;
        const auto v = static_cast<float>(block[i] - dc_offset);
        out[2 * i] = weights ? v * weights[i] : v;
        out[2 * i + 1] = 0.0f;
    }
    *high = hs;
    *low = ls;
}

void convert_samples(const int16_t* block, int count, float* out, int dc_offset, int16_t* high,
                     int16_t* low) {
    convert_neon(block, count, out, dc_offset, nullptr, high, low);
}

void convert_weighted(const int16_t* block, int count, float* out, int dc_offset, const float* weights,
                      int16_t* high, int16_t* low) {
    convert_neon(block, count, out, dc_offset, weights, high, low);
}
#else
// count samples less the DC offset as interleaved complex values (imaginary 0), their range folded
// into high and low in the same pass.
QV7_VECTOR_PASS
void convert_samples(const int16_t* __restrict block, int count, float* __restrict out, int dc_offset,
                     int16_t* high, int16_t* low) {
    int16_t h = *high, l = *low;
    for (int i = 0; i < count; ++i) {
        h = block[i] > h ? block[i] : h;
        l = block[i] < l ? block[i] : l;
        out[2 * i] = static_cast<float>(block[i] - dc_offset);
        out[2 * i + 1] = 0.0f;
    }
    *high = h;
    *low = l;
}

// The loop of convert_weighted; without an offset it subtracts none (the same floats, fewer steps).
template <bool kOffset>
[[gnu::always_inline]] inline void convert_weighted_loop(const int16_t* __restrict block, int count,
                                                         float* __restrict out, int dc_offset,
                                                         const float* __restrict weights, int16_t& high,
                                                         int16_t& low) {
    int16_t h = high, l = low;
    for (int i = 0; i < count; ++i) {
        h = block[i] > h ? block[i] : h;
        l = block[i] < l ? block[i] : l;
        out[2 * i] = static_cast<float>(kOffset ? block[i] - dc_offset : block[i]) * weights[i];
        out[2 * i + 1] = 0.0f;
    }
    high = h;
    low = l;
}

// The same weighted by a window of count weights: each real part multiplied by its weight, as the
// composition's weighing multiplies it (the imaginary parts stay 0: no weight is negative).
QV7_VECTOR_PASS
void convert_weighted(const int16_t* __restrict block, int count, float* __restrict out, int dc_offset,
                      const float* __restrict weights, int16_t* high, int16_t* low) {
    if (dc_offset == 0)
        convert_weighted_loop<false>(block, count, out, 0, weights, *high, *low);
    else
        convert_weighted_loop<true>(block, count, out, dc_offset, weights, *high, *low);
}

#endif

// The composition's work arrays, kept per thread so that a composition does not allocate.
struct compose_work {
    page_floats power = page_floats(kWorkBins);
    page_floats smoothed = page_floats(kWorkBins);
    page_floats maximum = page_floats(kWorkBins);
    page_floats frame;                             // a windowed frame, interleaved complex
    std::array<hann_tables, kFftSizes> windows{};  // by log2(points) - 5, made when first used

    std::array<bin_gains, kFftSizes> gains{};  // by log2(points) - 5

    const page_floats& window(int points, bool tone) {
        hann_tables& t = windows[size_slot(points)];
        if (t.power.empty()) t = make_hann(points);
        return tone ? t.tone : t.power;
    }
    // The gain correction of each bin of a frame size, made anew when db_window_table changed.
    const float* bin_gain(int points) {
        bin_gains& g = gains[size_slot(points)];
        if (g.bins.empty() || g.from != db_window_table) g = make_bin_gains(points);
        return g.bins.data();
    }

  private:
    static size_t size_slot(int points) {
        return static_cast<size_t>(std::countr_zero(static_cast<unsigned>(points)) - 5);
    }
};

// The calling thread's work arrays.
compose_work& thread_work() {
    thread_local compose_work work;
    return work;
}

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
                         int* smallest, int dc_offset, capture_window window) {
    if (!samples || points <= 0 || averages <= 0) return 0;
    std::lock_guard capture(adc_capture_mutex());
    averages = std::min(averages, kMaxFrames);
    const size_t wanted = static_cast<size_t>(points) * static_cast<size_t>(averages);
    const size_t blocks = (wanted + kAdcBlock - 1) / kAdcBlock;

    // The run bits go with the DC offset: only a satellite measurement passes one, and it takes the
    // hotter run's lift off again by the channel it measures, which need not be the current one (the
    // Satellite Test's and the scans' channels are not).
    if (kSatelliteDcCorrection && dc_offset != 0)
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
        adc_convert_block(block, n, samples + 2 * stored, dc_offset, &high, &low, window, stored);
        stored += static_cast<size_t>(n);
    }
    if (largest) *largest = high;
    if (smallest) *smallest = low;
    return failed;
}

void adc_convert_block(const int16_t* block, int count, float* samples, int dc_offset, int16_t* high,
                       int16_t* low, capture_window window, size_t position) {
    count = std::clamp(count, 0, kAdcBlock);
    if (!window.weights || window.points <= 0) {
        convert_samples(block, count, samples, dc_offset, high, low);
    } else {
        // In runs that stay within one frame, each against its stretch of the weights.
        for (int done = 0; done < count;) {
            const auto in_frame =
                static_cast<int>((position + static_cast<size_t>(done)) % static_cast<size_t>(window.points));
            const int n = std::min(count - done, window.points - in_frame);
            convert_weighted(block + done, n, samples + 2 * done, dc_offset, window.weights + in_frame, high,
                             low);
            done += n;
        }
    }
    // Every sample read counts for the range; the last block may hold more than the buffer takes.
    if (count < kAdcBlock) fold_range(block + count, kAdcBlock - count, high, low);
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

#if defined(__ARM_NEON)
// A frame of n interleaved complex values weighted by a window of n weights (n a multiple of 4).
void weigh_frame(const float* __restrict samples, const float* __restrict window, float* __restrict frame,
                 int n) {
    for (int i = 0; i < n; i += 4) {
        const float32x4x2_t z = vld2q_f32(samples + 2 * i);
        const float4 w = f4_load(window + i);
        f4_store_complex(frame + 2 * i, f4_mul(z.val[0], w), f4_mul(z.val[1], w));
    }
}

#else
// A frame of n interleaved complex values weighted by a window of n weights (n a multiple of 8),
// each weight duplicated in the vector for its value's two parts.
QV7_VECTOR_PASS
void weigh_frame(const float* __restrict samples, const float* __restrict window, float* __restrict frame,
                 int n) {
    for (int i = 0; i < n; i += 8) {
        const float8 w = as_float8(window + i);
        as_float8(frame + 2 * i) =
            as_float8(samples + 2 * i) * __builtin_shufflevector(w, w, 0, 0, 1, 1, 2, 2, 3, 3);
        as_float8(frame + 2 * i + 8) =
            as_float8(samples + 2 * i + 8) * __builtin_shufflevector(w, w, 4, 4, 5, 5, 6, 6, 7, 7);
    }
}

#endif

// Power re^2 + im^2 of count interleaved bins (a multiple of 4): the first frame sets the sum (and
// the maximum when one is kept), later ones add to the sum and raise the maximum. Four bins at a
// time on every processor: a wider vector would split its complex pairs across its halves.
QV7_VECTOR_PASS
void accumulate_power(const float* __restrict bins, float* __restrict sum, float* __restrict maximum,
                      int count, bool first_frame) {
    for (int i = 0; i < count; i += 4) {
        const float4 p = f4_power_of_complex(bins + 2 * i);
        if (first_frame) {
            f4_store(sum + i, p);
            if (maximum) f4_store(maximum + i, p);
            continue;
        }
        f4_store(sum + i, f4_add(f4_load(sum + i), p));
        if (maximum) {
            const float4 m = f4_load(maximum + i);
            f4_store(maximum + i, f4_select(f4_greater(p, m), p, m));
        }
    }
}

// Bins weighted by their gains.
QV7_VECTOR_PASS
void apply_gains(float* __restrict bins, const float* __restrict gains, int count) {
    for (int i = 0; i < count; ++i) bins[i] *= gains[i];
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

// One composition's frames and its work arrays, as every step of it reads them.
struct composition {
    compose_work& work;
    int n;     // points of a frame
    int half;  // bins of the composed window
    bool satellite;
    bool hold;
    int averages;
};

// Adds one transformed frame to the window of N/2 bins: the upper half-band, or the bins around zero
// frequency (the top quarter, then the bottom one), as contiguous runs of the transform. The maximum
// is kept only in hold mode, where it is output (the zero-frequency repair's test reads the sum).
void accumulate_frame(const composition& c, float* bins, zero_bin zero, bool first_frame) {
    float* power = c.work.power.data();
    float* kept_maximum = c.hold ? c.work.maximum.data() : nullptr;
    const int n = c.n;
    if (c.satellite) {
        if (zero == zero_bin::adc_offset) bins[0] = bins[1] = 0.0f;
        accumulate_power(bins + 2 * (3 * n / 4), power, kept_maximum, n / 4, first_frame);
        accumulate_power(bins, power + n / 4, kept_maximum ? kept_maximum + n / 4 : nullptr, n / 4,
                         first_frame);
    } else {
        accumulate_power(bins + 2 * c.half, power, kept_maximum, c.half, first_frame);
    }
}

// The power (and the maximum) of the averaged frames, each weighted by the window and transformed
// into output; without a plan, empty bins.
void sum_frames(const composition& c, ffts_plan_t* plan, const float* samples, float* output,
                spectrum_window window, zero_bin zero) {
    float* power = c.work.power.data();
    float* maximum = c.work.maximum.data();
    // The first frame sets bins 0 .. N/2 - 1; the full-width satellite smoothing reads one more.
    power[c.half] = maximum[c.half] = 0.0f;
    if (!plan) {
        std::fill_n(power, c.half, 0.0f);
        std::fill_n(maximum, c.half, 0.0f);
        return;
    }
    const float* weights = nullptr;
    if (window == spectrum_window::hann) {
        weights = c.work.window(c.n, c.hold).data();
        c.work.frame.resize(2 * static_cast<size_t>(c.n));
    }
    for (int f = 0; f < c.averages; ++f) {
        const float* frame = samples + static_cast<size_t>(f) * 2 * static_cast<size_t>(c.n);
        if (weights) {
            weigh_frame(frame, weights, c.work.frame.data(), c.n);
            frame = c.work.frame.data();
        }
        ffts_execute(plan, frame, output);
        accumulate_frame(c, output, zero, f == 0);
    }
}

// Where the output trace lies over the composed bins: its width in bins for the span, and the bin
// its first position reads.
struct output_window {
    int width;
    int first;
};

output_window output_window_of(const composition& c, int span_khz, int if_offset_khz) {
    const int half = c.half;
    const int width = (half * span_khz + 6500) / 13000;
    int first = c.n / 4 - width / 2;
    if (!c.satellite) {
        if (!flag_get(measure_pause)) first += c.n / 4 - (if_offset_khz * half + 6500) / 13000;
    } else if (width == half) {
        first = 0;
    }
    return {width, first};
}

// The terrestrial gain correction: before a smoothing, which sums corrected bins, applied to the
// source here; otherwise the gains left for the conversion of each output bin (none when nothing
// is corrected).
const float* gains_left_for_output(const composition& c, float* source, int level_offset, int smoothing) {
    const float* gains = !c.satellite && level_offset != 0 ? c.work.bin_gain(c.n) : nullptr;
    if (gains && smoothing > 0) {
        apply_gains(source, gains, c.half);
        return nullptr;
    }
    return gains;
}

// Repairs the zero-frequency bin of a satellite composition unless it stands far above its
// surroundings.
void repair_zero_frequency(const composition& c) {
    float* power = c.work.power.data();
    float* maximum = c.work.maximum.data();
    const int z = c.n / 4;
    if (power[z] / power[z - 4] < 5000.0f) {
        power[z - 2] = power[z - 3];
        power[z + 2] = power[z + 3];
        const float m = (power[z - 2] + power[z + 2]) / 2.0f;
        power[z - 1] = power[z] = power[z + 1] = m;
        maximum[z - 1] = maximum[z - 2];
        maximum[z + 1] = maximum[z + 2];
        maximum[z] = (maximum[z - 2] + maximum[z + 2]) / 2.0f;
    }
}

// The bins the trace is read from: the smoothed source, or without smoothing the source itself (its
// bin N/2 is as empty as a smoothed array's).
const float* smoothed_source(const composition& c, const float* source, const output_window& out,
                             int smoothing) {
    if (smoothing <= 0) return source;
    float* smoothed = c.work.smoothed.data();
    smooth(source, smoothed, c.satellite && out.width == c.half ? c.half : c.half - 1, smoothing);
    return smoothed;
}

// Converts the composed bins into the trace's positions (dB, 1/32 dB, add added); positions outside
// the composed bins read an empty bin.
void write_trace(const composition& c, const float* composed, const float* gains, const output_window& out,
                 int add, int16_t* trace) {
    const float scale = c.hold ? 1.0f : 1.0f / static_cast<float>(c.averages);
    const int width = std::max(out.width, 0);
    const int inside_from = std::clamp(-out.first, 0, width);
    const int inside_to = std::clamp(c.half + 1 - out.first, inside_from, width);
    const float empty = 0.0f;
    const auto outside = static_cast<int16_t>(db_from_float(&empty) + add);
    std::fill(trace, trace + inside_from, outside);
    const int from = out.first + inside_from;
    db_from_floats(composed + from, gains ? gains + from : nullptr, scale, add, trace + inside_from,
                   inside_to - inside_from);
    std::fill(trace + inside_to, trace + std::max(out.width, inside_to), outside);
}

}  // namespace

int compose_spectrum(const float* samples, float* output, int points, int16_t* trace, int hold, int span_khz,
                     int averages, int level_offset, int if_offset_khz, int smoothing, int dc_offset) {
    return compose_spectrum_with(fft_work.plan, current_channel.satellite != CHANNEL_TERRESTRIAL, samples,
                                 output, points, trace, hold, span_khz, averages, level_offset, if_offset_khz,
                                 smoothing, dc_offset, spectrum_window::none);
}

capture_window spectrum_capture_window(int points, spectrum_window window, int hold) {
    if (window != spectrum_window::hann || !fft_size_ok(points)) return {};
    return {thread_work().window(points, hold != 0).data(), points};
}

int compose_spectrum_with(ffts_plan_t* plan, int satellite_band, const float* samples, float* output,
                          int points, int16_t* trace, int hold, int span_khz, int averages, int level_offset,
                          int if_offset_khz, int smoothing, int dc_offset, spectrum_window window,
                          zero_bin zero) {
    if (!samples || !output || !trace || !fft_size_ok(points) || averages < 1) return 0;
    const composition c{thread_work(),       points,    points / 2,
                        satellite_band != 0, hold != 0, std::min(averages, kMaxFrames)};
    sum_frames(c, plan, samples, output, window, zero);
    float* source = c.hold ? c.work.maximum.data() : c.work.power.data();
    const float* gains = gains_left_for_output(c, source, level_offset, smoothing);
    if (c.satellite && (dc_offset == 0 || !kSatelliteDcCorrection) && level_offset != 0)
        repair_zero_frequency(c);
    const output_window out = output_window_of(c, span_khz, if_offset_khz);
    const float* composed = smoothed_source(c, source, out, smoothing);
    write_trace(c, composed, gains, out, size_compensation(points) - level_offset, trace);
    return out.width;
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
