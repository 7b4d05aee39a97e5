// The echo analysis.
#include "measure/echo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/gui_lock.h"
#include "frontend/silabs_api.h"
#include "measure/adc_capture.h"
#include "measure/ffts.h"
#include "measure/float4.h"
#include "measure/level.h"
#include "measure/trace_math.h"

int16_t echo_trace[kEchoTraceSize];
echo_list echo_peaks{};

namespace {

constexpr int kCapturePoints = 4096;
constexpr int kCaptureTraces = 256;
constexpr int kWindowedRead = 2048;  // samples read into the middle of a windowed block
constexpr int kSecondPoints = 512;   // bins of the band that the second transform takes
constexpr int kBandFirst = 768;      // first of them in the band array
constexpr int kBandArray = 8192;     // floats of the band array
constexpr int kAccumulated = 2048;   // entries of the accumulator
// Every term of the second transform after the main path is decimated into the trace: 255 terms,
// six of every seven kept, fill the 219 entries after the main path (44 + 219 = 264 shown).
constexpr int kWalked = kEchoWorkPoints - kEchoMainPath - 1;
constexpr int kGroup = 7;               // of each group of seven the first six are output
constexpr int kPeakRise = 96;           // 3 dB
constexpr int16_t kPeakFloor = -960;    // -30 dB
constexpr int kHarmonicLowering = 800;  // 25 dB
constexpr int kAxisPoints = kEchoShownPoints - kEchoMainPath - 1;  // 219 points from 0 to the axis' end
constexpr float kTwoPiApprox = 6.28f;  // the windows' constant as the receiver has it

// The tilt of the accumulated profile (1/32 dB).
int tilt(int k) {
    if (k < 45) return 0;
    if (k < 128) return 64;
    return k < kEchoWorkPoints ? 64 + 2 * (k - 127) : 0;
}

bool echo_standard(int standard) {
    return standard == SILABS_DVB_T || standard == SILABS_DVB_T2 || standard == SILABS_ISDB_T;
}

// The capture window of a 4096-sample block (a rising ramp over the 2048 samples in its middle).
float capture_window(int j) {
    return (1.0f - std::cos(static_cast<float>(j) * kTwoPiApprox / 8191.0f)) / 2.0f;
}

// The most the floor shape and the tilt together lift an entry (1/32 dB): far out the receiver's
// loss grows without bound, and lifting by it would lift the profile's own noise (some 48 dB below
// the main path) over the screen's floor, where it would be taken for echoes.
constexpr int kMaxLift = 608;  // 19 dB: to about 62 us

// The receiver's floor shape. An echo d after the main path overlaps it in a capture only where
// both fall in the 2048 samples read under the capture window, so the echo's term stands below the
// echo by the window's overlap at d against its overlap at 0. Entry k (term k - 44, a lag of
// 8 (k - 44) samples) makes up that loss together with the tilt: table[0] - table[k] = loss - tilt;
// bent to meet the receiver's measured entries 60, 150 and 299 (the loss is computed beyond 250
// only to fall on to the last).
std::array<int16_t, kEchoWorkPoints> build_floor_table() {
    constexpr int kFirst = (kCapturePoints - kWindowedRead) / 2;
    std::vector<double> w(kCapturePoints, 0.0);
    for (int j = kFirst; j < kFirst + kWindowedRead; ++j) w[static_cast<size_t>(j)] = capture_window(j);
    auto overlap = [&](int lag) {
        double sum = 0;
        for (int j = kFirst; j + lag < kFirst + kWindowedRead; ++j)
            sum += w[static_cast<size_t>(j)] * w[static_cast<size_t>(j + lag)];
        return sum;
    };
    constexpr int16_t kFlat = -1532;  // entries 0..47
    const double whole = overlap(0);
    std::array<double, kEchoWorkPoints> shape{};  // table[0] - table[k] before the bending
    for (int k = 48; k < kEchoWorkPoints; ++k) {
        const double r = std::max(overlap(8 * (k - kEchoMainPath)) / whole, 1e-6);
        shape[static_cast<size_t>(k)] = -20.0 * std::log10(r) * 32.0 - tilt(k);
    }
    // The bending: by the difference at each measured entry, linear between them, none at 47 and 250.
    struct anchor {
        int at;
        double by;
    };
    auto measured = [&](int k, int value) {
        return anchor{k, (kFlat - value) - shape[static_cast<size_t>(k)]};
    };
    const anchor bends[] = {
        {47, 0}, measured(60, -1486), measured(150, -1641), {250, 0}, measured(299, -2553)};
    std::array<int16_t, kEchoWorkPoints> t{};
    t.fill(kFlat);
    for (size_t a = 0; a + 1 < std::size(bends); ++a)
        for (int k = bends[a].at + 1; k <= bends[a + 1].at; ++k) {
            const double f = static_cast<double>(k - bends[a].at) / (bends[a + 1].at - bends[a].at);
            const double by = bends[a].by + (bends[a + 1].by - bends[a].by) * f;
            t[static_cast<size_t>(k)] =
                static_cast<int16_t>(std::lround(kFlat - shape[static_cast<size_t>(k)] - by));
        }
    return t;
}

}  // namespace

const std::array<int16_t, kEchoWorkPoints> echo_floor_table = build_floor_table();

namespace {

// The flat trace and no echoes; the caller holds the GUI mutex.
void flatten_held() {
    std::fill(std::begin(echo_trace), std::end(echo_trace), kEchoFloor);
    echo_peaks = echo_list{};
}

}  // namespace

void echo_trace_flatten() {
    // The Echoes screen draws the trace and the echo list under the GUI mutex.
    const gui_guard hold;
    flatten_held();
}

// ---- capture ---------------------------------------------------------------------------------------

namespace {

struct free_deleter {
    void operator()(float* p) const { free(p); }
};
using aligned_floats = std::unique_ptr<float[], free_deleter>;

aligned_floats page_floats(size_t count) {
    void* p = nullptr;
    if (posix_memalign(&p, 4096, count * sizeof(float)) != 0) return nullptr;
    return aligned_floats(static_cast<float*>(p));
}

// The middle of a windowed block: where the samples read lie in the 4096 of a capture.
constexpr int kReadFirst = (kCapturePoints - kWindowedRead) / 2;
constexpr int kHalf = kCapturePoints / 2;

// What a pass needs, made once: the transforms, a frame at a time with its power sums, and the
// windows' weights. A pass maps no buffer and leaves the spectrum's FFT geometry as it was.
//
// A capture's 4096 points are zeros but for the 2048 samples read into their middle, so its
// transform Z is made of two of 2048 points (the zeros' additions left out): with z the samples read
// (z[j] at point 1024 + j), and E and O the transforms of its samples of even and of odd index,
// each zero-padded to 2048, Z[k] = E[k mod 2048] + w^k O[k mod 2048] with w = e^(2 pi i / 4096),
// times a phase that the power does not see. The twiddle w^k is applied to the bins the band takes
// only.
struct echo_state {
    ffts_plan_t* half = ffts_init_1d(kWindowedRead, FFTS_BACKWARD);
    ffts_plan_t* second = ffts_init_1d(kSecondPoints, FFTS_BACKWARD);
    // The samples of even and of odd index of z, in the first halves (the second halves stay zero).
    aligned_floats even = page_floats(2 * kWindowedRead);
    aligned_floats odd = page_floats(2 * kWindowedRead);
    // E and O, each with its bin 0 repeated as bin 2048 (where the band's mirror starts).
    aligned_floats even_terms = page_floats(2 * kWindowedRead + 2);
    aligned_floats odd_terms = page_floats(2 * kWindowedRead + 2);
    aligned_floats band_input = page_floats(2 * kSecondPoints);
    aligned_floats output = page_floats(2 * kSecondPoints);
    std::vector<float> sums = std::vector<float>(kHalf);
    std::vector<float> band = std::vector<float>(kBandArray);
    std::array<std::array<int16_t, kWindowedRead>, 2> blocks{};
    std::array<float, kWindowedRead> capture_weights{};
    std::array<float, kHalf> twiddle_re{}, twiddle_im{};  // -w^k
    std::array<float, kSecondPoints> band_weights{};

    echo_state() {
        for (int j = 0; j < kWindowedRead; ++j)
            capture_weights[static_cast<size_t>(j)] = capture_window(kReadFirst + j);
        for (int k = 0; k < kHalf; ++k) {
            const double angle = 2.0 * M_PI * k / kCapturePoints;
            twiddle_re[static_cast<size_t>(k)] = static_cast<float>(-std::cos(angle));
            twiddle_im[static_cast<size_t>(k)] = static_cast<float>(-std::sin(angle));
        }
        for (int k = 0; k < kSecondPoints; ++k)
            band_weights[static_cast<size_t>(k)] =
                (1.0f - std::cos(static_cast<float>(k) * kTwoPiApprox / 511.0f)) / 2.0f;
        if (even && odd) {
            std::fill_n(even.get(), 2 * kWindowedRead, 0.0f);
            std::fill_n(odd.get(), 2 * kWindowedRead, 0.0f);
        }
    }
    ~echo_state() {
        ffts_free(half);
        ffts_free(second);
    }
    echo_state(const echo_state&) = delete;
    echo_state& operator=(const echo_state&) = delete;
    bool ready() const {
        return half && second && even && odd && even_terms && odd_terms && band_input && output;
    }
};

echo_state& echo_work() {
    static echo_state state;
    return state;
}

// Samples weighted by the capture window and cut to 16 bits (toward zero, as the receiver's integer
// samples are), as floats.
float4 weigh(float4 samples, float4 weights) {
    return f4_from_int(f4_truncate(f4_mul(samples, weights)));
}

// Two windowed blocks as one complex sequence z, the first the real parts, the second the
// imaginary ones (the samples read, weighted by the capture window and cut to 16 bits): its samples
// of even index into even, those of odd index into odd.
void weigh_pair(const int16_t* __restrict first, const int16_t* __restrict second, const echo_state& st,
                float* __restrict even, float* __restrict odd) {
    const float* w = st.capture_weights.data();
    for (int j = 0; j < kWindowedRead; j += 8) {
        float4 w_even, w_odd, a_even, a_odd, b_even, b_odd;
        f4_load_complex(w + j, &w_even, &w_odd);
        f4_load_int16_pairs(first + j, &a_even, &a_odd);
        f4_load_int16_pairs(second + j, &b_even, &b_odd);
        f4_store_complex(even + j, weigh(a_even, w_even), weigh(b_even, w_even));
        f4_store_complex(odd + j, weigh(a_odd, w_odd), weigh(b_odd, w_odd));
    }
}

// The powers of four bins of E + t O and of E + conj(t) O, t given by its parts (t_re, t_im).
float4 power_of_sum(float4 e_re, float4 e_im, float4 o_re, float4 o_im, float4 t_re, float4 t_im) {
    const float4 re = f4_add(e_re, f4_mul_sub(f4_mul(t_re, o_re), t_im, o_im));
    const float4 im = f4_add(e_im, f4_mul_add(f4_mul(t_re, o_im), t_im, o_re));
    return f4_mul_add(f4_mul(re, re), im, im);
}
float4 power_of_conjugate_sum(float4 e_re, float4 e_im, float4 o_re, float4 o_im, float4 t_re, float4 t_im) {
    const float4 re = f4_add(e_re, f4_mul_add(f4_mul(t_re, o_re), t_im, o_im));
    const float4 im = f4_add(e_im, f4_mul_sub(f4_mul(t_re, o_im), t_im, o_re));
    return f4_mul_add(f4_mul(re, re), im, im);
}

// Adds the upper half-band's powers of both real frames of a paired transform Z to the sums of
// bins [from, to) of the half-band (to at most 2048): for real a and b in Z = A + i B,
// |A[k]|^2 + |B[k]|^2 = (|Z[k]|^2 + |Z[N - k]|^2) / 2; the sums hold twice that (halved at the end).
// With t = -w^i: Z[2048 + i] = E[i] + t O[i] and Z[2048 - i] = E[2048 - i] + conj(t) O[2048 - i].
void add_pair_powers(const float* __restrict e, const float* __restrict o, const echo_state& st,
                     float* __restrict sums, int from, int to) {
    const float* t_re = st.twiddle_re.data();
    const float* t_im = st.twiddle_im.data();
    int i = from;
    for (; i + 4 <= to; i += 4) {
        float4 e_re, e_im, o_re, o_im, m_e_re, m_e_im, m_o_re, m_o_im;
        f4_load_complex(e + 2 * i, &e_re, &e_im);
        f4_load_complex(o + 2 * i, &o_re, &o_im);
        // Bins 2048 - i - 3 .. 2048 - i, turned round to run with the upper ones.
        f4_load_complex(e + 2 * (kHalf - i - 3), &m_e_re, &m_e_im);
        f4_load_complex(o + 2 * (kHalf - i - 3), &m_o_re, &m_o_im);
        const float4 tr = f4_load(t_re + i), ti = f4_load(t_im + i);
        const float4 up = power_of_sum(e_re, e_im, o_re, o_im, tr, ti);
        const float4 down = power_of_conjugate_sum(f4_reverse(m_e_re), f4_reverse(m_e_im), f4_reverse(m_o_re),
                                                   f4_reverse(m_o_im), tr, ti);
        f4_store(sums + i, f4_add(f4_load(sums + i), f4_add(up, down)));
    }
    for (; i < to; ++i) {
        auto power = [&](const float* ek, const float* ok, float tr, float ti) {
            const float re = ek[0] + (tr * ok[0] - ti * ok[1]);
            const float im = ek[1] + (tr * ok[1] + ti * ok[0]);
            return re * re + im * im;
        };
        sums[i] += power(e + 2 * i, o + 2 * i, t_re[i], t_im[i]) +
                   power(e + 2 * (kHalf - i), o + 2 * (kHalf - i), t_re[i], -t_im[i]);
    }
}

}  // namespace

int echo_spectrum_db(ffts_plan_t* plan, const float* samples, float* fft_output, int points, int16_t* work) {
    if (!plan || !samples || !fft_output || !work) return 0;
    ffts_execute(plan, samples, fft_output);
    const int half = points / 2;
    std::vector<int16_t> d(static_cast<size_t>(half));
    int strongest = 0;
    for (int i = 0; i < half; ++i) {
        const float re = fft_output[2 * i], im = fft_output[2 * i + 1];
        const float p = re * re + im * im;
        d[static_cast<size_t>(i)] = db_from_float(&p);
        strongest = std::max<int>(strongest, d[static_cast<size_t>(i)]);
    }
    std::fill_n(work, kEchoWorkPoints, int16_t{0});
    std::fill_n(work, kEchoMainPath, kEchoFloor);
    work[kEchoMainPath] = 0;
    for (int i = 1; i < half && kEchoMainPath + i < kEchoWorkPoints; ++i)
        work[kEchoMainPath + i] = static_cast<int16_t>(d[static_cast<size_t>(i)] - strongest);
    // The entry before the main path repeats the first term after it.
    work[kEchoMainPath - 1] = work[kEchoMainPath + 1];
    return half;
}

int echo_acquire(uint32_t frequency_hz, int16_t* work, const channel_record* channel) {
    if (!work || !channel) return -1;
    echo_state& st = echo_work();
    if (!st.ready()) return -1;
    const int if_khz = level_if_khz(channel) + static_cast<int>((frequency_hz % 50000) / 1000);

    // The captures, transformed as they are read: the upper half-band's mean power, 13 MHz wide and
    // centred on the IF. Only its bins that the second transform takes are summed.
    const int width = (13000 * kHalf + 6500) / 13000;
    const int first = kCapturePoints / 4 - width / 2 + kCapturePoints / 4 - (if_khz * kHalf + 6500) / 13000;
    const int from = std::clamp(first + kBandFirst, 0, kHalf);
    const int to = std::clamp(first + kBandFirst + kSecondPoints, from, kHalf);
    std::fill(st.sums.begin(), st.sums.end(), 0.0f);
    int failed = 0;
    {
        std::lock_guard capture(adc_capture_mutex());
        fpga_adc_config(0);
        fpga_adc_start(1);
        // The captures are real: two share one transform.
        for (int t = 0; t < kCaptureTraces; t += 2) {
            for (auto& block : st.blocks) {
                if (GetEspFPGA(block.data(), kWindowedRead) < kWindowedRead * 2) {
                    printf("ERROR leyendo datos ADC\n");
                    block.fill(0);
                    ++failed;
                }
            }
            weigh_pair(st.blocks[0].data(), st.blocks[1].data(), st, st.even.get(), st.odd.get());
            float* e = st.even_terms.get();
            float* o = st.odd_terms.get();
            ffts_execute(st.half, st.even.get(), e);
            ffts_execute(st.half, st.odd.get(), o);
            std::copy_n(e, 2, e + 2 * kHalf);
            std::copy_n(o, 2, o + 2 * kHalf);
            add_pair_powers(e, o, st, st.sums.data(), from, to);
        }
        fpga_adc_stop();
    }
    if (failed) return -1;
    // The sums hold twice each bin's power over the captures; bins beyond the half-band read as empty.
    std::fill_n(st.band.begin() + kBandFirst, kSecondPoints, 0.0f);
    for (int i = from; i < to; ++i)
        st.band[static_cast<size_t>(i - first)] = st.sums[static_cast<size_t>(i)] / (2.0f * kCaptureTraces);

    // 512 bins of it under a Hann window, transformed again.
    float* input = st.band_input.get();
    for (int k = 0; k < kSecondPoints; ++k) {
        input[2 * k] = st.band[static_cast<size_t>(kBandFirst + k)] * st.band_weights[static_cast<size_t>(k)];
        input[2 * k + 1] = 0.0f;
    }
    echo_spectrum_db(st.second, input, st.output.get(), kSecondPoints, work);
    return 256;
}

// ---- the profile -------------------------------------------------------------------------------------

int echo_measure(channel_record* channel, uint32_t frequency_hz) {
    if (!channel || channel->kind != CHANNEL_KIND_DIGITAL || channel->lock != 1 ||
        !echo_standard(channel->standard)) {
        {
            const gui_guard hold;
            std::fill_n(echo_trace, kEchoShownPoints, kEchoFloor);
            echo_peaks = echo_list{};
        }
        if (channel) channel->echoes = 0;
        return 0;
    }
    // The work trace with zeros behind it, so that the accumulation reads whole entries.
    std::vector<int16_t> work(kAccumulated, 0);
    if (echo_acquire(frequency_hz, work.data(), channel) < 0) {
        echo_trace_flatten();
        channel->echoes = 0;
        return -1;
    }
    // The trace and the echo list are made where the Echoes screen draws them, under the GUI mutex
    // (arithmetic only: the capture is done).
    const gui_guard hold;
    // A history of one pass: the sum of this pass, divided by a count of 1.
    std::vector<int32_t> sum(kAccumulated, 0);
    for (int k = 0; k < kAccumulated; ++k) {
        int lift = tilt(k);
        if (k < kEchoWorkPoints) lift += echo_floor_table[0] - echo_floor_table[static_cast<size_t>(k)];
        sum[static_cast<size_t>(k)] += std::min(lift, kMaxLift) + work[static_cast<size_t>(k)];
    }

    std::fill(std::begin(echo_trace), std::end(echo_trace), kEchoFloor);
    for (int k = 0; k <= kEchoMainPath; ++k)
        echo_trace[k] =
            static_cast<int16_t>(std::clamp<int32_t>(sum[static_cast<size_t>(k)], INT16_MIN, INT16_MAX));
    // Six of every seven entries go on; the seventh lifts the entry after it.
    int out = kEchoMainPath + 1;
    int32_t lift = INT32_MIN;
    for (int k = kEchoMainPath + 1; k < kEchoMainPath + 1 + kWalked && out < kEchoTraceSize; ++k) {
        const int32_t v = sum[static_cast<size_t>(k)];
        if ((k - kEchoMainPath - 1) % kGroup == kGroup - 1) {
            lift = v;
            continue;
        }
        const int32_t shown = std::max(v, lift);
        lift = INT32_MIN;
        echo_trace[out++] = static_cast<int16_t>(std::clamp<int32_t>(shown, kEchoFloor, INT16_MAX));
    }
    echo_find_peaks(channel, echo_trace);
    echo_rescale(channel, echo_trace, channel->guard_duration);
    return 1;
}

namespace {

// A peak of the echo trace: its value and its position.
struct echo_peak {
    int16_t value, index;
};

// A value that stands a peak's rise above the one before, or the one before that.
bool rises_steeply(int v, int previous, int before) {
    return v >= kPeakFloor && (v - previous >= kPeakRise || v - before >= kPeakRise);
}

// A value a peak's rise under the one before, or the one before that, either over the peak floor.
bool falls_deep(int v, int previous, int before) {
    return (previous >= kPeakFloor && previous - v >= kPeakRise) ||
           (before >= kPeakFloor && before - v >= kPeakRise);
}

// The peaks of the shown trace in order (at most kEchoMaxPeaks): a steep rise opens a candidate,
// which follows the climb while it goes on, and a deep fall after it closes the peak.
std::vector<echo_peak> rising_peaks(const int16_t* trace) {
    std::vector<echo_peak> peaks;
    int previous = kPeakFloor, before = kPeakFloor;
    bool climbing = false, following = false;
    int candidate = 0;
    for (int i = 0; i < kEchoShownPoints; ++i) {
        const int v = trace[i];
        if (v > previous) {
            if (rises_steeply(v, previous, before)) {
                climbing = following = true;
                candidate = i;
            } else if (climbing && following) {
                candidate = i;
            }
        } else if (v < previous && climbing) {
            if (falls_deep(v, previous, before)) {
                if (static_cast<int>(peaks.size()) < kEchoMaxPeaks)
                    peaks.push_back({trace[candidate], static_cast<int16_t>(candidate)});
                climbing = following = false;
            } else {
                following = false;
            }
        }
        before = previous;
        previous = v;
    }
    return peaks;
}

// Lowers the trace around a harmonic's position.
void lower_harmonic(int16_t* trace, int index) {
    for (int i = index - 1; i <= index + 1; ++i)
        if (i >= 0 && i < kEchoShownPoints)
            trace[i] = static_cast<int16_t>(std::max(trace[i] - kHarmonicLowering, int{INT16_MIN}));
}

// A peak at the distance of two others from the main path is their product: marked (to be dropped)
// and lowered on the trace.
std::vector<bool> mark_harmonics(const std::vector<echo_peak>& peaks, int16_t* trace) {
    std::vector<bool> harmonic(peaks.size(), false);
    for (size_t a = 0; a < peaks.size(); ++a) {
        for (size_t b = a + 1; b < peaks.size(); ++b) {
            if (harmonic[a] || harmonic[b]) continue;
            const int distance = std::abs(peaks[a].index - peaks[b].index);
            for (size_t c = b + 1; c < peaks.size(); ++c) {
                if (harmonic[c] || std::abs(peaks[c].index - (distance + 45)) > 2) continue;
                harmonic[c] = true;
                lower_harmonic(trace, peaks[c].index);
            }
        }
    }
    return harmonic;
}

}  // namespace

void echo_find_peaks(channel_record* channel, int16_t* trace) {
    std::vector<echo_peak> peaks = rising_peaks(trace);
    // The first peak is the main path.
    if (!peaks.empty()) peaks.erase(peaks.begin());
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const echo_peak& a, const echo_peak& b) { return a.value > b.value; });
    const std::vector<bool> harmonic = mark_harmonics(peaks, trace);
    echo_list found{};
    for (size_t i = 0; i < peaks.size(); ++i) {
        if (harmonic[i]) continue;
        found.value[found.count] = peaks[i].value;
        found.index[found.count] = peaks[i].index;
        ++found.count;
    }
    echo_peaks = found;
    if (channel) channel->echoes = found.count;
}

echo_axis echo_axis_for(int guard_us, bool km) {
    const int us = std::clamp(guard_us, 0, kEchoAxisMaxUs);
    if (!km) return {us, static_cast<double>(us)};
    // Light runs 0.3 km a microsecond; the axis ends at a whole kilometre.
    const int end = us * 3 / 10;
    return {end, end * 10.0 / 3.0};
}

namespace {

// Where a delay of tau terms of the second transform lies in the trace (a fractional entry): six of
// every seven terms have an entry of their own, the seventh shares the next one's.
double entry_of_terms(double tau) {
    if (tau < 1) return kEchoMainPath + tau;
    const double g = std::floor((tau - 1) / kGroup), r = tau - 1 - kGroup * g;
    const double in_group = r <= kGroup - 2 ? r : (kGroup - 2) + (r - (kGroup - 2)) / 2;
    return kEchoMainPath + 1 + (kGroup - 1) * g + in_group;
}

constexpr double kTermsPerUs = 3.25;  // 512 bins of 26 MHz / 4096

}  // namespace

void echo_rescale(const channel_record*, int16_t* trace, int guard_us) {
    const double axis_us = echo_axis_for(guard_us, config.echo_units == ECHO_UNITS_KM).span_us;
    if (!trace || axis_us <= 0) return;
    // The trace is read from a copy of its shown entries; past them nothing was measured.
    const std::vector<int16_t> source(trace, trace + kEchoShownPoints);
    auto at = [&](int64_t k) -> int {
        return k >= 0 && k < kEchoShownPoints ? source[static_cast<size_t>(k)] : kEchoFloor;
    };
    // Point 44 + n shows the delay n x axis / 219, the main path staying at 44.
    const double terms_per_point = axis_us * kTermsPerUs / kAxisPoints;
    auto entry_at = [&](double point) {
        const double tau = (point - kEchoMainPath) * terms_per_point;
        return tau >= 0 ? entry_of_terms(tau) : kEchoMainPath + tau;
    };
    for (int i = 0; i < kEchoShownPoints; ++i) {
        const double from = entry_at(i - 0.5), to = entry_at(i + 0.5);
        int v;
        if (to - from > 1) {
            // Compressed: the strongest entry the point covers, so that no echo falls between points.
            const auto first = static_cast<int64_t>(std::lround(from)),
                       last = static_cast<int64_t>(std::lround(to));
            v = at(first);
            for (int64_t k = first + 1; k <= last; ++k) v = std::max(v, at(k));
        } else {
            // Stretched: the 4-point cubic between the entries around the point.
            const double e = entry_at(i);
            const auto k = static_cast<int64_t>(std::floor(e));
            const auto t = static_cast<int64_t>((e - static_cast<double>(k)) * 256);
            v = cubic_interp(at(k - 1), at(k), at(k + 1), at(k + 2), t, t * t, t * t * t);
        }
        trace[i] = static_cast<int16_t>(std::clamp(v, int{kEchoFloor}, int{INT16_MAX}));
    }
}
