// tuning: the RF front end put on a frequency (signal path, RF filter, the terrestrial tuner in Hz
// or the satellite tuner in kHz), the tuning frequency of a channel, and the stepped sweep that
// builds a wide spectrum of 264 points from steps of captures, with the span tables that drive it
// and the held-open tuner bridge around a sweep.
//
// The tuning state is the spectrum thread's; the remote handlers tune through the drivers directly.
#pragma once

#include <cstdint>

#include "core/config.h"
#include "frontend/ter_tuner.h"

struct channel_record;
struct front_end_gain;

// One row of a span table (the byte layout of the tables: 12 bytes, little-endian).
#pragma pack(push, 1)
struct span_row {
    uint16_t steps;     // number of steps n
    uint16_t points;    // output points (264)
    uint32_t step_hz;   // step width
    uint8_t smoothing;  // smoothing width S of the composition
    uint8_t fft_index;  // 0..4 for 32, 64, 128, 256, 512 points
    uint16_t averages;  // averages per step
};
#pragma pack(pop)
static_assert(sizeof(span_row) == 12);

inline constexpr int kSpanRows = 8;
// The span tables by band (0 terrestrial, 1 satellite), indexed by the span setting 0..7.
extern const span_row span_table[2][kSpanRows];
// The row that the level acquisition of a satellite channel sweeps: 30 steps of 2 MHz (60 MHz).
extern const span_row satellite_level_row;

// Tuning limits of the steps of a sweep, and the highest frequency tune_frequency takes.
inline constexpr uint32_t kTerrestrialLowHz = 50000000;
inline constexpr uint32_t kTerrestrialHighHz = 880000000;
inline constexpr uint32_t kSatelliteLowHz = 950000000;
inline constexpr uint32_t kSatelliteHighHz = 2200000000u;
// The largest output of a sweep (264 points and the widest resampling margin).
inline constexpr int kSweepMaxPoints = 298;

// The frequency at which a channel is tuned: terrestrial channels their frequency in Hz (analog
// channels in channel mode their vision carrier), satellite channels the IF in Hz of the LNB
// conversion. Any thread.
uint32_t channel_frequency(const channel_record* channel);
// The frequency at which the channel's 13 MHz window is centred: channel_frequency, moved from an
// analog terrestrial channel's vision carrier to the channel's centre. Any thread.
uint32_t channel_centre_frequency(const channel_record* channel);
// How a tuning reaches its frequency: tuned afresh, or retuned fast keeping the tuner's standard
// (terrestrial) or its cached settings (satellite).
enum tune_speed : int32_t {
    TUNE_FULL = 0,
    TUNE_FAST = 1,
};

// Puts the front end on a frequency (Hz; the satellite IF for the satellite band) with a bandwidth
// (Hz), tuner mode and speed; the RF path (FPGA filter code) through rf_path (may be null). 1 when
// tuned, 0 when out of range or when the terrestrial tuner did not open. Spectrum thread and remote
// handlers.
int tune_frequency(uint32_t frequency_hz, uint32_t bandwidth_hz, config_band_code band, ter_tuner_mode mode,
                   tune_speed speed, uint32_t* rf_path);
// The next satellite tuning initialises the tuner again (after a sweep, or a new channel). Spectrum
// thread.
void tune_satellite_reinit();
// Opens the terrestrial tuner on its first use (tuned to rf_hz); 1 when it is open. Spectrum thread
// and remote handlers.
int terrestrial_tuner_open(uint32_t rf_hz);
// Forgets that the tuners were opened (tests, with the drivers' own forget).
void tuning_reset();

// Sweeps a span around a centre (Hz) with a span row into output (at least kSweepMaxPoints values,
// 1/32 dB); clip (may be null) is set to 1 when a step's capture clipped; own_gain (may be null: the
// reference level's gain row) is the channel's gain state that makes a satellite step's correction,
// with zero_floor the satellite floor is 0; dc (may be null) holds one satellite DC offset per step.
// The row's point count, or 0 when the work buffer cannot be had. Spectrum thread.
int spectrum_sweep(uint32_t centre_hz, int span_index, const span_row* row, int16_t* output, uint32_t* clip,
                   channel_record* channel, const front_end_gain* own_gain, int zero_floor, int32_t* dc);

// The tuner bridge held open for a whole sweep: the demodulator's pass-through on and the tuner
// drivers' own per-transfer switching off (hold 1), and back (hold 0; the satellite tuner is then
// initialised again on its next use). Spectrum thread.
void tuner_bridge_hold(int hold);
