// adc_capture: ADC captures of the tuner's output and their power spectra in 1/32 dB: the FFT
// work state, sample capture, DC offset, spectrum composition and the resampling of composed
// spectra into display traces.
//
// The FFT work state belongs to the spectrum thread; the remote spectrum capture also uses it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct ffts_plan_t;

// The FFT buffers (interleaved complex floats, page-aligned), the plan and the geometry.
struct fft_work_state {
    float* samples = nullptr;  // points x averages complex values
    float* output = nullptr;   // points complex values
    ffts_plan_t* plan = nullptr;
    int points = 0;
    int averages = 0;
};
extern fft_work_state fft_work;

inline constexpr int kDefaultFftPoints = 512;
inline constexpr int kDefaultFftAverages = 96;
inline constexpr int kAdcBlock = 512;  // samples per FPGA read
inline constexpr int kMaxFrames = 4096;
// The satellite DC correction setting: a program constant, on.
inline constexpr bool kSatelliteDcCorrection = true;

// The FPGA's gain curve, loaded at start of the spectrum thread.
extern const std::array<uint32_t, 256> fpga_gain_table;
// Per-bin gain correction across the terrestrial half-band.
extern std::array<float, 32> db_window_table;

// Replaces buffers and plan with ones of points x averages (32..4096 points); 0, or -1 when the
// allocation or plan fails (then everything is freed). Spectrum thread.
int fft_setup(int points, int averages);
// Replaces only the plan. Remote-control thread.
int fft_plan_create(int points);
// Frees buffers and plan. Spectrum thread when it stops.
void fft_free();
// Loads fpga_gain_table into the FPGA; 1. Spectrum thread.
int fpga_load_gain_table();
// Builds db_window_table. Spectrum thread.
void db_window_table_init();

// The window a capture weighs its frames by as it converts them: points weights (null: none), each
// frame's samples multiplied by them in order, exactly as the composition would weigh the frames.
struct capture_window {
    const float* weights = nullptr;
    int points = 0;
};

// Captures points x averages samples (minus the DC offset) into the complex sample buffer,
// reading whole 512-sample blocks with the FPGA capture configuration of config_index; the largest
// and smallest sample through the results (may be null), taken before the window. The number of
// blocks that could not be read (they are zeroed). Spectrum and remote-control threads.
int adc_capture_spectrum(float* samples, int points, int averages, int config_index, int* largest,
                         int* smallest, int dc_offset, capture_window window = {});
// The capture's own work on one block as read (kAdcBlock samples): its first count samples less the
// DC offset into samples as complex values (imaginary parts 0), weighted by the window where one is
// given (position: the capture's index of the block's first sample), and the range of the whole
// block folded into high and low. Any thread.
void adc_convert_block(const int16_t* block, int count, float* samples, int dc_offset, int16_t* high,
                       int16_t* low, capture_window window = {}, size_t position = 0);
// The mean of one 512-sample block taken with the capture run bits set. Spectrum thread.
int adc_mean();
// Held around a whole capture on the FPGA's capture path: every capture takes it, and a caller that
// also sets the path for its capture (the remote capture) holds it around both. Recursive.
std::recursive_mutex& adc_capture_mutex();
// Composes averages frames of points complex samples into trace (1/32 dB) over span_khz:
// averaged (hold 0) or max-hold, gain-corrected, smoothed over smoothing bins, each frame transformed
// as it is; the number of values written (0 when nothing is done). Spectrum and remote-control
// threads.
int compose_spectrum(const float* samples, float* output, int points, int16_t* trace, int hold, int span_khz,
                     int averages, int level_offset, int if_offset_khz, int smoothing, int dc_offset);
// The weighting of each frame before its transform.
enum class spectrum_window {
    // None: the plain power spectrum of each frame (the remote capture's).
    none,
    // A Hann window, so that a strong band leaks nothing measurable a few bins beyond its edge (a
    // frame that does not hold whole periods, as every real signal's, leaks with the plain transform
    // some 15 dB below the band three bins away, where the noise is measured). Averaged spectra are
    // scaled to keep the power of noise and of bands, max-hold spectra to keep the height of a tone.
    hann,
};
// The window of the meter's own spectra: Hann in the terrestrial band; none on the satellite zero IF,
// whose repair of the zero-frequency bins expects the plain transform's bins around it.
inline spectrum_window measuring_window(bool satellite) {
    return satellite ? spectrum_window::none : spectrum_window::hann;
}
// The window of a composition (points, its window, hold or not) for its capture to apply as it
// converts: the frames then compose with spectrum_window::none into the same bytes. The weights are
// the calling thread's, kept while it runs. Spectrum, measurement and remote-control threads.
capture_window spectrum_capture_window(int points, spectrum_window window, int hold);
// What the zero-frequency bin of a satellite capture holds.
enum class zero_bin {
    // What the capture holds there: the repair replaces it unless it stands far above its neighbours.
    as_captured,
    // The ADC's offset of a capture without DC correction, no power of the input: each frame's bin
    // is taken as empty (its mean off), so that the repair always replaces it. Over a weak input the
    // offset stands far above its neighbours and would otherwise be read as the channel's power.
    adc_offset,
};
// The same with a plan of its own (points in size), the band given (1 satellite) instead of the
// shared plan and the current channel's band, and the frames weighted by the window. Any thread with
// its own buffers.
int compose_spectrum_with(ffts_plan_t* plan, int satellite, const float* samples, float* output, int points,
                          int16_t* trace, int hold, int span_khz, int averages, int level_offset,
                          int if_offset_khz, int smoothing, int dc_offset, spectrum_window window,
                          zero_bin zero = zero_bin::as_captured);
// Resamples n_in values into n_out (1/32 dB), lifting values under the floor to floor + noise.
void resample_trace(int n_in, int n_out, const int16_t* in, int16_t* out, int floor);
// The 4-point cubic at t/256 (t squared and cubed given).
int cubic_interp(int p0, int p1, int p2, int p3, int64_t t, int64_t t2, int64_t t3);
// ADC saturation for the remote: always 0.
int adc_saturation();
// Capture hooks of the remote capture and the plan classification; they do nothing.
void adc_capture_setup(int a, int b, int c);
void adc_capture_arm(int traces);
void plan_classify_begin();
void plan_classify_end();
