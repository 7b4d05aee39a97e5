// trace_math: arithmetic on spectra of signed 16-bit powers in 1/32 dB: linear/dB conversions,
// band power by linear integration, noise estimates, peak search, occupied bandwidth, the
// analog/digital classification and the analysis of a channel's level trace.
//
// Band-power results are in tenths of a dB. Everything here is called by the spectrum thread
// unless said otherwise; the analysis averaging state is its own.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

struct channel_record;

// 320 log10 k rounded (entries 0 and 1: 8 and 16).
extern const std::array<uint16_t, 4096> db_log_table;
// 10^(k / 320) rounded: the linear power of k/32 dB.
extern const std::array<int32_t, 2912> db_exp_table;

// Points of a channel's level trace (13000 kHz, centre at 128) and of a display trace.
inline constexpr int kLevelTracePoints = 256;
inline constexpr int kDisplayTracePoints = 264;

// What classify_trace gives for a trace it cannot tell; the 8-bit kind field stores it as
// CHANNEL_KIND_UNDECIDED.
inline constexpr int kTraceUndecided = -1;

// 1/32 dB of a linear power.
int16_t db_from_float(const float* power);

// db_from_float in two parts, the table index k and the number of halvings n (the result is
// db_log_table[k] + db_halvings_table[n]), computed without branches so that a loop over many
// powers vectorises; the lookups then follow in a plain loop. Any thread.
struct db_parts {
    int index;
    int halvings;
};
inline db_parts db_from_float_parts(float v) {
    // Zero, negative and NaN all give entry 0; infinity counts as the largest float, which halves
    // below the table like any other value.
    const float positive = v > 0.0f ? v : 0.0f;
    const float finite =
        positive < std::numeric_limits<float>::max() ? positive : std::numeric_limits<float>::max();
    // The halvings that bring v to 4095 or below, counted from the float's exponent at once:
    // scaling by a power of two is exact, so this equals halving one step at a time.
    const auto bits = std::bit_cast<int32_t>(finite);
    const int above = (bits >> 23) - 127 - 11;  // v in [2^(11 + above), 2^(12 + above))
    const int coarse = above > 0 ? above : 0;   // v / 2^coarse at most 4096
    const float scaled = std::bit_cast<float>(bits - (coarse << 23));
    const int once_more = scaled > 4095.0f ? 1 : 0;
    return {static_cast<int>(scaled * (1.0f - 0.5f * static_cast<float>(once_more))), coarse + once_more};
}
// The 1/32 dB of n halvings (about 96.3 each) as db_from_float adds them: 3083 n >> 5 up to 10,
// 1541 n >> 4 up to 20, 385 n >> 2 above. Indexed by n; a float halves at most 128 times.
inline constexpr int kDbHalvingsMax = 128;
extern const std::array<int16_t, kDbHalvingsMax + 1> db_halvings_table;
// db_from_float of count powers, each multiplied by its gain (when gains are given) and then by
// scale, with add added: out[i] = db_from_float((power[i] x gain[i]) x scale) + add, truncated to 16
// bits. Vector code where the processor has it (the table entries computed, or gathered for runs
// of powers under 2 or of mixed sizes). Any thread.
void db_from_floats(const float* power, const float* gain, float scale, int add, int16_t* out, int count);
// The same in plain code: the form that runs where the processor has no such vector code (the
// device's); for tests and benchmarks on other processors.
void db_from_floats_portable(const float* power, const float* gain, float scale, int add, int16_t* out,
                             int count);
// 1/32 dB of mantissa x 2^exponent.
int db_from_mantissa(int exponent, int32_t mantissa);
// Linear power of d (1/32 dB), d folded below the table by 12 dB steps.
int32_t linear_from_db(int d);
// 1/32 dB to tenths of a dB.
int tenths_from_db32(int x);
// Resolution bandwidth (kHz) of a span row from its FFT-size index and smoothing width.
int rbw_from_index(int fft_index, int smoothing_width);
// The sound-carrier offset (kHz) of the configuration's audio-carrier setting.
int audio_carrier_offset();

// The largest of count values (the first when count < 2).
int16_t trace_max(const int16_t* trace, int count);
// The index of the first largest / smallest value within centre +- half_width, clipped to the
// trace (count points; at most 512); the trace's point nearest the window when it lies wholly off it.
int trace_argmax(const int16_t* trace, int centre, int half_width, int count = 512);
int trace_argmin(const int16_t* trace, int centre, int half_width, int count = 512);
// Pixel heights 0..height of count values between low and high.
void trace_to_pixels(const int16_t* trace, int* pixels, int count, int low, int high, int height);
// Occupied width (kHz) of a 256-point trace around centre at threshold (tenths of a dB); the
// midpoint of its edges through result_centre (may be null).
int occupied_bandwidth(const int16_t* trace, int centre, int* result_centre, int threshold);

// Band power and noise of a 256-point trace over the bandwidth (kHz) around centre.
int band_power_256(const int16_t* trace, int centre, int bandwidth_khz, int satellite);
int noise_power_256(const int16_t* trace, int centre, int bandwidth_khz, int satellite, int wide);
// Where a digital carrier lies in its channel's 256-point trace (the channel's bandwidth when it
// fills it): the width (kHz) beyond which its noise is read, and the nominal bandwidth (kHz) its
// noise is reckoned over.
struct carrier_extent {
    int noise_from_khz;
    int band_khz;
};
carrier_extent carrier_extent_256(const int16_t* trace, int centre, int bandwidth_khz);
// Noise of a terrestrial digital carrier: the floor just beside the carrier (not the empty edge of a
// channel wider than the carrier), over the carrier's own bandwidth (carrier_noise_256's, a flat
// receiver's).
int carrier_noise_power_256(const int16_t* trace, int centre, int bandwidth_khz, int wide);
// A terrestrial digital carrier's power and its noise's (tenths of a dB over the carrier's nominal
// band), from its channel's 256-point trace with the receiver's response at each point (1/32 dB, taken
// off the points; null for a flat one). The carrier's power is kNoCarrier where nothing stands over
// the noise; it stands over the noise's power by the C/N in the band's exact width (the noise is
// integrated over the band's window of whole points, up to 0.7 % wider or narrower).
inline constexpr int kNoCarrier = std::numeric_limits<int>::min();
struct carrier_reading {
    int noise = 0;
    int carrier = kNoCarrier;
};
carrier_reading carrier_noise_256(const int16_t* trace, const int16_t* response, int centre,
                                  int bandwidth_khz, int wide);
// The noise floor of an analog channel's 256-point trace: one point's power (1/32 dB).
int analog_floor_point(const int16_t* trace, int centre, int bandwidth_khz);
// Noise of an analog channel's 256-point trace.
int analog_noise_power(const int16_t* trace, int centre, int bandwidth_khz);
// Band power and noise of a 264-point trace over span_khz measured with rbw_khz.
int band_power(const int16_t* trace, int centre, int bandwidth_khz, int span_khz, int rbw_khz);
int noise_power(const int16_t* trace, int centre, int bandwidth_khz, int span_khz, int rbw_khz);
// Band power of a flat level (1/32 dB) over the bandwidth.
int flat_band_power(int level, int bandwidth_khz, int span_khz, int rbw_khz);

// CHANNEL_KIND_ANALOG, CHANNEL_KIND_DIGITAL or kTraceUndecided for a terrestrial channel's 256-point
// trace.
int classify_trace(const int16_t* trace, const channel_record& channel);
// Sets the channel's kind from the configuration's analog/digital setting and the trace; an
// undecided result is stored only with keep set. The kind found (kTraceUndecided for none).
int classify_analog_digital(channel_record& channel, const int16_t* trace, int keep);
// Fills the channel's level, noise and C/N (and, for analog channels, video, audio and V/A) from
// its level trace (at least 264 points), analog trace and display trace, averaged over
// average_count passes (at most 32; 0 for none). A terrestrial digital carrier's C/N is its own
// power over its noise's, with the receiver's response at the level trace's points (1/32 dB; null
// for a flat one) taken off them.
void spectrum_analyse(channel_record& channel, const int16_t* level_trace, const int16_t* analog_trace,
                      const int16_t* display_trace, int average_count, int satellite_hold, int keep,
                      const int16_t* level_response = nullptr);
// The same analysis without the classification: as the channel's kind says.
void spectrum_analyse_as(channel_record& channel, const int16_t* level_trace, const int16_t* analog_trace,
                         int average_count, int satellite_hold, const int16_t* level_response = nullptr);
// Whether the next analysis of the channel starts its average anew (another channel or kind than
// the last one analysed, or the rings emptied).
bool spectrum_analyse_starts_average(const channel_record& channel);
// The kind the last spectrum_analyse found for its channel (kTraceUndecided when its trace told none).
int spectrum_analyse_verdict();
// Forgets the analysis averaging. Tests and start of the spectrum thread.
void spectrum_analyse_reset();
