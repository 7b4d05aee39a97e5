// Spectrum arithmetic: conversions, linear integration and the channel analysis.
#include "measure/trace_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/channel.h"
#include "core/config.h"
#include "core/utils.h"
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

std::array<int16_t, kDbHalvingsMax + 1> build_halvings_table() {
    std::array<int16_t, kDbHalvingsMax + 1> table{};
    for (int n = 0; n <= kDbHalvingsMax; ++n)
        table[static_cast<size_t>(n)] = static_cast<int16_t>(n <= 10   ? (3083 * n) >> 5
                                                             : n <= 20 ? (1541 * n) >> 4
                                                                       : (385 * n) >> 2);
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

int db_from_mantissa(int exponent, int32_t mantissa) {
    uint32_t m = mantissa < 0 ? 0u : static_cast<uint32_t>(mantissa);
    while (m > 4092) {
        m >>= 1;
        ++exponent;
    }
    return db_log_table[m] + 96 * exponent;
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
    return smoothing_width == 0 ? 2 * bin : bin * smoothing_width;
}

int audio_carrier_offset() {
    static constexpr int kOffsets[] = {4500, 5500, 6000, 6500};
    const int setting = config.audio_carrier;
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

// The per-point bandwidth correction (1/32 dB) of a window of `points` intervals.
int bandwidth_correction(float bandwidth_per_rbw_khz, int points) {
    const float per_point = bandwidth_per_rbw_khz / static_cast<float>(std::max(points, 1));
    return db_from_float(&per_point) - 960;
}

int correction_256(int bandwidth_khz, int satellite, window w) {
    if (!satellite) return -96;
    // The symbol-rate band back to the channel's bandwidth, per point, in units of 100 kHz.
    const float band = (static_cast<float>(bandwidth_khz * 100 / 135) * 1000.0f) / 100.0f;
    return bandwidth_correction(band, w.points());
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

int noise_power_256(const int16_t* trace, int centre, int bandwidth_khz, int satellite, int wide) {
    const window w = window_256(centre, bandwidth_khz, satellite);
    const int half =
        satellite ? 127 : (((bandwidth_khz + (wide ? 500 : 300)) / 2) * kLevelTracePoints) / 13000;
    const int floor_value = trace[trace_argmin(trace, centre, half, kLevelTracePoints)];
    return tenths_from_db32(integrate_repeated(floor_value, w) + correction_256(bandwidth_khz, satellite, w));
}

int analog_noise_power(const int16_t* trace, int centre, int bandwidth_khz) {
    const window w = clipped_window(centre, 49, kLevelTracePoints);
    const int half = (((bandwidth_khz + 500) / 2) * kLevelTracePoints) / 13000;
    const int floor_value = trace[trace_argmin(trace, centre, half, kLevelTracePoints)];
    const int result = tenths_from_db32(integrate_repeated(floor_value, w) - 95);
    return result < 0 ? -30 : result;
}

int band_power(const int16_t* trace, int centre, int bandwidth_khz, int span_khz, int rbw_khz) {
    const window w = window_264(centre, bandwidth_khz, span_khz);
    return tenths_from_db32(integrate_points(trace, w) + correction_264(bandwidth_khz, rbw_khz, w));
}

int noise_power(const int16_t* trace, int centre, int bandwidth_khz, int span_khz, int rbw_khz) {
    const window w = window_264(centre, bandwidth_khz, span_khz);
    int floor_value = 0;
    if (span_khz > 0) {
        // Narrow the search until it finds a point that holds a measured value.
        for (int half = ((bandwidth_khz + bandwidth_khz / 2) / 2 * kDisplayTracePoints) / span_khz; half >= 0;
             --half) {
            floor_value = trace[trace_argmin(trace, centre, half, kDisplayTracePoints)];
            if (floor_value != 0) break;
        }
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
    int best = start;
    for (int i = start + 1; i <= end; ++i)
        if (trace[i] > trace[best]) best = i;
    return best;
}

int trace_argmin(const int16_t* trace, int centre, int half_width, int count) {
    const int start = std::max(centre - half_width, 0);
    const int end = std::min({centre + half_width, 510, count - 1});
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

}  // namespace

int classify_trace(const int16_t* trace, const channel_record& channel) {
    constexpr int c = kLevelTracePoints / 2;
    const int half_khz = static_cast<int>(channel.bandwidth / 2000);
    const int h = (half_khz * 256) / 13000;
    // The trace is centred where the level measurement tuned: the channel's centre as its kind has
    // it. Were the channel analog, its vision carrier and its centre would lie where the frequency
    // read as an analog channel's puts them: in channel mode 1.25 MHz above the lower edge of a
    // trace centred on the channel, in frequency mode (the vision carrier entered) at the centre
    // of a trace tuned to the frequency while the kind is not yet analog.
    channel_record as_analog = channel;
    as_analog.kind = kKindAnalog;
    const int64_t window_hz = channel_centre_frequency(&channel);
    const int64_t vision_khz = (static_cast<int64_t>(channel_frequency(&as_analog)) - window_hz) / 1000;
    const int vision_at = c + points_of_khz(vision_khz);
    // The channel's centre lies as far above its vision carrier as the carrier above the lower edge.
    const int64_t above_vision_khz = half_khz - static_cast<int>(channel.video_offset / 1000) - 1250;
    const int centre_at = vision_at + points_of_khz(above_vision_khz);

    // The channel's edges and how rough the band between them is.
    const int il = trace_argmin(trace, c - h, 4, kLevelTracePoints);
    const int ir = trace_argmin(trace, c + h, 4, kLevelTracePoints);
    int rough_sum = 0, peak = 0, spread = -4160;
    if (il < ir) {
        int largest = 0, smallest = 4160;
        for (int j = std::max(il - 1, 0); j <= ir - 1; ++j) {
            const int d = std::abs(trace[j + 1] - trace[j]);
            rough_sum += d;
            largest = std::max(largest, d);
            smallest = std::min(smallest, d);
            peak = std::max(peak, static_cast<int>(trace[j]));
        }
        spread = largest - smallest;
    }

    const int vision = trace[trace_argmax(trace, vision_at, 3, kLevelTracePoints)];
    const int centre_peak = trace[trace_argmax(trace, centre_at, 3, kLevelTracePoints)];
    const int floor_value = std::min(trace[il], trace[ir]);
    const int a = centre_peak - floor_value;
    const int b = vision - floor_value;

    int occupied_centre = 0;
    int occupied = occupied_bandwidth(trace, c, &occupied_centre, 8);
    const int tolerance = (half_khz * 256) / 26000;
    if (occupied_centre < c - tolerance || occupied_centre > c + tolerance) occupied = 0;

    if (spread <= 65 || (a <= 256 && b <= 960)) return kKindUndecided;
    if (b > a + 320) return kKindAnalog;
    if (rough_sum > 4 * peak - peak / 4) return kKindUndecided;
    if (occupied >= 1001 && occupied <= 9999 && a > 256) return kKindDigital;
    return kKindUndecided;
}

void classify_analog_digital(channel_record& channel, const int16_t* trace, int keep) {
    int kind;
    if (config.admode == kKindAnalog || config.admode == kKindDigital)
        kind = config.admode;
    else
        kind = channel.satellite ? kKindDigital : classify_trace(trace, channel);
    if (kind == kKindUndecided && !keep) return;
    channel.kind = static_cast<uint8_t>(kind);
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
    std::array<int, kRing> level{}, noise{}, video{}, audio{};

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
    static int mean(const std::array<int, kRing>& ring, int count) {
        int sum = 0;
        for (int i = 0; i < count; ++i) sum += ring[i];
        return sum / count;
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

constexpr int kSatelliteHoldSpanKhz = 60000;
constexpr int kSatelliteHoldRbwKhz = 2030;  // FFT index 1, smoothing 5 over 2 MHz steps
constexpr int kStandardDvbC = 3;

void analyse_digital(channel_record& ch, const int16_t* level_trace, int passes, int hold) {
    const int bandwidth_khz = static_cast<int>(ch.bandwidth / 1000);
    int level, noise;
    if (!ch.satellite) {
        level = band_power_256(level_trace, 128, bandwidth_khz, 0);
        noise = noise_power_256(level_trace, 128, bandwidth_khz, 0, hold);
    } else if (!hold) {
        const int band = ch.lock ? ch.symbol_rate * 135 / 100 : bandwidth_khz;
        level = band_power_256(level_trace, 128, band, 1);
        noise = ch.noise_level != 0 ? ch.noise_level : noise_power_256(level_trace, 128, band, 1, 0);
    } else {
        level = band_power(level_trace, 132, bandwidth_khz, kSatelliteHoldSpanKhz, kSatelliteHoldRbwKhz);
        noise = noise_power(level_trace, 132, bandwidth_khz, kSatelliteHoldSpanKhz, kSatelliteHoldRbwKhz);
    }
    ch.raw_level = level;
    if (average.has_entries() && std::abs(average.last(average.level) - level) > 50) average.empty();
    int cn;
    if (passes < 1) {
        cn = level - noise;
    } else {
        average.level[average.index] = level;
        average.noise[average.index] = noise;
        const int count = average.advance(passes);
        level = analysis_average::mean(average.level, count);
        noise = analysis_average::mean(average.noise, count);
        cn = level - noise;
    }
    ch.level = level;
    if (!ch.satellite || hold) ch.noise_level = noise;
    ch.cn = std::max(cn, 0);
    // A cable channel whose demodulator sees a better MER than the spectrum's floor resolves:
    // show "greater than MER + 1 dB".
    if (!hold && ch.lock && ch.standard == kStandardDvbC && ch.cn < ch.mer)
        ch.cn = -10 - ch.mer - rand_range(-4, 4);
}

void analyse_analog(channel_record& ch, const int16_t* level_trace, const int16_t* analog_trace, int passes) {
    const int bandwidth_khz = static_cast<int>(ch.bandwidth / 1000);
    int u = 0, video;
    if (!ch.satellite) {
        u = (static_cast<int>(ch.bandwidth / 2000) * 256 - 313500) / 13000;
        video = to_tenths_516(largest_in(analog_trace, 126 - u, 130 - u));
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
        audio = to_tenths_516(largest_in(analog_trace, 128 - u + k - 2, 128 - u + k + 2));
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
                      const int16_t* /*display_trace*/, int average_count, int satellite_hold, int keep) {
    classify_analog_digital(channel, level_trace, keep);
    const int passes = std::min(average_count, kRing);
    const int kind = channel.kind;
    if (channel.frequency != average.frequency || kind != average.kind || passes <= 0) {
        average.empty();
        average.frequency = channel.frequency;
        average.kind = kind;
    }
    if (kind == kKindAnalog)
        analyse_analog(channel, level_trace, analog_trace, passes);
    else if (kind == kKindDigital)
        analyse_digital(channel, level_trace, passes, satellite_hold);
}
