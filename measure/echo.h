// echo: the echo analysis of a locked DVB-T, DVB-T2 or ISDB-T channel: a 4096-point power spectrum
// averaged over 256 captures, 512 bins of it around the channel windowed and transformed again, the
// result in dB below its strongest term, corrected for the receiver's floor and decimated into the
// echo trace (the main path at entry 44, delay growing to the right); the echoes in it are located,
// their harmonics removed and counted into the channel's echo count.
//
// Spectrum thread, while the Echoes screen has the focus; the trace and the echo list are read by
// the screen without a lock (a reader may see a trace being replaced, never a torn word).
#pragma once

#include <array>
#include <cstdint>

struct channel_record;
struct ffts_plan_t;

inline constexpr int kEchoTraceSize = 512;
inline constexpr int kEchoShownPoints = 264;  // the entries the Echoes screen draws
inline constexpr int kEchoMainPath = 44;      // entry of the main path (0 dB)
inline constexpr int16_t kEchoFloor = -800;   // 1/32 dB: -25 dB
inline constexpr int kEchoWorkPoints = 300;   // entries of the second transform's trace
inline constexpr int kEchoMaxPeaks = 16;
// The trace's delay scale: the second transform's terms lie 1 / 3.25 MHz apart (512 bins of
// 26 MHz / 4096) and six of every seven have an entry: the 219 entries after the main path reach
// some 78.5 us.
// The longest delay the Echoes screen's axis shows (a longer guard interval is shown to here).
inline constexpr int kEchoAxisMaxUs = 156;

// The echo profile in 1/32 dB relative to the main path, floor kEchoFloor.
extern int16_t echo_trace[kEchoTraceSize];

// The echoes found in the last profile (the main path dropped, harmonics removed), strongest first.
struct echo_list {
    int count;
    int16_t value[kEchoMaxPeaks];  // 1/32 dB relative to the main path
    int16_t index[kEchoMaxPeaks];  // echo_trace entry
};
extern echo_list echo_peaks;

// The receiver's floor shape over the work trace (1/32 dB): each pass adds table[0] - table[k].
extern const std::array<int16_t, kEchoWorkPoints> echo_floor_table;

// Sets every entry of the echo trace to the floor and forgets the echoes. Spectrum and
// constellation threads.
void echo_trace_flatten();
// Measures the echo profile of a channel tuned at frequency_hz into echo_trace and its echo count
// (a channel that is not a locked DVB-T, DVB-T2 or ISDB-T one gets a flat trace). 1 when measured,
// 0 when flattened, -1 when a capture failed (the trace is flattened). Spectrum thread.
int echo_measure(channel_record* channel, uint32_t frequency_hz);

// ---- the steps (tests) ---------------------------------------------------------------------------

// Captures the second transform's trace (kEchoWorkPoints values, 1/32 dB) of the channel at the
// frequency; 256, or -1 when a capture failed or the FFT could not be had.
int echo_acquire(uint32_t frequency_hz, int16_t* work, const channel_record* channel);
// Transforms one frame of points complex values with the plan (of that size) and writes the work
// trace: the main path at entry 44, the terms after it in 1/32 dB below the strongest; points / 2.
int echo_spectrum_db(ffts_plan_t* plan, const float* samples, float* fft_output, int points, int16_t* work);
// Locates the echoes of a profile (kEchoShownPoints entries; harmonics are lowered in it) into
// echo_peaks and the channel's echo count.
void echo_find_peaks(channel_record* channel, int16_t* trace);
// The Echoes screen's axis under the 219 points after the main path.
struct echo_axis {
    int end;         // its last value: microseconds, or whole kilometres
    double span_us;  // the delay it spans
};
// The axis for a guard interval: its duration, at most kEchoAxisMaxUs; with km the whole kilometres
// light travels in it (0.3 km a microsecond). Any thread.
echo_axis echo_axis_for(int guard_us, bool km);
// Resamples a profile (its shown entries) onto the Echoes screen's axis for the guard interval in
// the configured unit: the main path stays at entry 44, entry 44 + n shows the delay
// n x span / 219 (stretched by the 4-point cubic for a short axis, compressed keeping each point's
// strongest entry for a long one).
void echo_rescale(const channel_record* channel, int16_t* trace, int guard_us);
