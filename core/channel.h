// channel: the channel record (a plan entry and, for the tuned channel, every live measurement)
// and the three program-wide instances: the shared measurement record and the two band slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/record_code.h"

// ---- the values of the record's coded fields ------------------------------------------------------

// satellite: the input the channel is received on.
enum channel_input_code : uint32_t {
    CHANNEL_TERRESTRIAL = 0,  // terrestrial or cable
    CHANNEL_SATELLITE = 1,
};
QV7_RECORD_CODE(channel_input_code);

// polarisation: the satellite polarisation and band class of a channel.
enum channel_pol_code : uint32_t {
    POL_VERTICAL = 0,         // or right-hand circular
    POL_HORIZONTAL = 1,       // or left-hand circular
    POL_VERTICAL_HIGH = 2,    // vertical in the Ku high band
    POL_HORIZONTAL_HIGH = 3,  // horizontal in the Ku high band
    POL_ANY = 4,              // terrestrial channels
};
QV7_RECORD_CODE(channel_pol_code);
// From a low-band class to its high-band twin (V to V high, H to H high), and back.
inline constexpr uint32_t POL_HIGH_BAND_STEP = POL_VERTICAL_HIGH - POL_VERTICAL;
constexpr channel_pol_code pol_high_band_twin(channel_pol_code low) {
    return static_cast<channel_pol_code>(low + POL_HIGH_BAND_STEP);
}
constexpr channel_pol_code pol_low_band_twin(channel_pol_code high) {
    return static_cast<channel_pol_code>(high - POL_HIGH_BAND_STEP);
}

// kind: what the spectrum analysis made of the channel.
enum channel_kind_code : uint8_t {
    CHANNEL_KIND_UNCLASSIFIED = 0,
    CHANNEL_KIND_ANALOG = 1,
    CHANNEL_KIND_DIGITAL = 2,
    CHANNEL_KIND_OTHER = 3,         // shown by the scan screens with a level that is not judged
    CHANNEL_KIND_UNDECIDED = 0xFF,  // the analysis could not tell, kept when asked to
};
QV7_RECORD_CODE(channel_kind_code);

// standard: the transmission standard, by the demodulator interface's codes.
enum channel_standard_code : int32_t {
    STANDARD_NONE = -1,
    STANDARD_ANALOG = 0,
    STANDARD_DVB_T = 1,
    STANDARD_DVB_T2 = 2,
    STANDARD_DVB_C = 3,
    STANDARD_DVB_C2 = 4,
    STANDARD_DVB_S = 5,
    STANDARD_DVB_S2 = 6,
    STANDARD_ISDB_T = 7,
    STANDARD_J83B = 9,  // J.83 annex B
    STANDARD_DSS = 10,
    STANDARD_SLEEP = 100,
    STANDARD_OFF = 200,
};
QV7_RECORD_CODE(channel_standard_code);

// constellation: the modulation, by the index of its name in the modulation-name list.
enum channel_constellation_code : int32_t {
    CONSTELLATION_UNKNOWN = -1,
    CONSTELLATION_AUTO = 0,
    CONSTELLATION_16QAM = 1,
    CONSTELLATION_32QAM = 2,
    CONSTELLATION_64QAM = 3,
    CONSTELLATION_128QAM = 4,
    CONSTELLATION_256QAM = 5,
    CONSTELLATION_QPSK = 6,
    CONSTELLATION_8PSK = 7,
};
QV7_RECORD_CODE(channel_constellation_code);

// Packed bit error ratios are exponent x 100 + mantissa in tenths (3.5E-4 is 435); levels are in
// tenths of a dBuV, ratios in tenths of a dB.
struct channel_record {
    // ---- identity ----
    uint16_t id;         // channel number within its plan
    uint32_t frequency;  // Hz (terrestrial and cable) or kHz (satellite)
    uint32_t bandwidth;  // Hz
    channel_input_code satellite;
    channel_pol_code polarisation;
    uint32_t rf_path;       // FPGA filter code of the last tuning (6, 5, 2 terrestrial; 1 satellite)
    char name[11];          // at most 10 characters and a terminator
    char plan_name[28];     // at most 27 characters and a terminator
    uint32_t video_offset;  // carried by the legacy plan format
    int32_t skip;           // 1 when the channel is rejected by scan, learning and satellite test
    int32_t level_offset;   // the configuration's tpo_offset in dB, copied when tuning
    // ---- measurements ----
    channel_kind_code kind;
    int32_t level;      // channel power or averaged level (kLevelUnmeasured: none yet)
    int32_t raw_level;  // level of the last sweep before averaging
    int32_t cn;         // C/N of a digital channel; -x means "greater than x"
    int32_t noise_level;
    int32_t dvbc_ber;
    int32_t cber;           // before correction (DVB-T, DVB-S)
    int32_t isdbt_cber[3];  // layers A, B, C
    int32_t vber;           // after correction (DVB-T, DVB-S)
    int32_t isdbt_vber[3];
    int32_t echoes;     // number of echoes of the echo analysis
    int32_t ldpc_ber;   // before LDPC (DVB-T2, DVB-S2)
    int32_t bch_ber;    // after LDPC, before BCH
    int32_t j83b_ber1;  // J.83 annex B before correction
    int32_t j83b_ber2;  // J.83 annex B after correction
    int32_t mer;
    int32_t link_margin;
    int32_t spare_measure;  // carried by the measures record, read by nothing
    int32_t symbol_rate;    // kSym/s; 1 for DVB-T/T2; -1 unknown
    uint32_t lock;          // 1 when the demodulator is locked
    channel_constellation_code constellation;
    int32_t isdbt_constellation[3];  // -1 when the layer is absent
    int32_t code_rate;
    int32_t isdbt_code_rate[3];  // -1 when the layer is absent
    channel_standard_code standard;
    int32_t rotated;    // 1 for a rotated DVB-T2 constellation
    int32_t packets_a;  // packet counter A (web export); cleared on every tuning change
    int32_t errored_packets;
    int32_t packets_b;         // packet counter B
    char network_name[32];     // from the NIT, at most 31 bytes and a terminator
    int32_t orbital_position;  // tenths of a degree, East positive; kOrbitalUnknown when unknown
    int32_t fft_mode;
    int32_t guard_interval;
    int32_t guard_duration;  // microseconds
    int32_t cell_id;
    int32_t frequency_offset;
    int32_t analog_level;  // video carrier level
    int32_t raw_analog_level;
    int32_t audio_level;
    int32_t analog_cn;
    int32_t va;  // video-to-audio carrier ratio
    int32_t reserved1[2];
    int32_t temperature;    // processor temperature, tenths of a degree Celsius
    int32_t spectrum_word;  // stored by the spectrum analysis, read by nothing
    int32_t audio_offset;   // audio carrier distance in kHz
    uint8_t attenuator;     // 1, 6 or 10
    uint8_t reserved2[3];
    uint32_t reserved3[3];
    uint32_t agc_index;  // 0..254 (the per-band default x 16 after a measurement reset)
    uint32_t adc_clip;   // 1 when the last capture clipped the ADC
    int32_t attenuator_hold;
    uint8_t sat_gain_step;  // the satellite tuner gain is twice the step
    uint8_t reserved4;
    uint8_t settling;  // 1 after an attenuator change: one measuring pass is skipped
    uint8_t reserved5;
};

// The standard of a channel that its demodulator has not locked on since it was tuned: the record's
// start value, read as "no standard" by the remote side and the datalogs on a digital channel. A
// channel tuned takes it, so that no reader takes the standard of the channel before for its own.
constexpr channel_standard_code kStandardNotLocked = STANDARD_ANALOG;

// The AGC index a measurement reset gives a channel: the per-band default index, stored times 16. The
// one place that decides it: the record's reset (channel_live_clear) and the gain owner's start state
// (measure/front_end_gain.h) both take it from here.
constexpr uint32_t channel_reset_agc_index(channel_input_code input) {
    return input == CHANNEL_SATELLITE ? 64u : 16u;
}

// Orbital position of a channel whose satellite is not known.
constexpr int32_t kOrbitalUnknown = 0x7FFFFFFF;
// The level of the tuned channel before its first measurement since it was tuned: drawn as a
// missing value, so that the level of the channel before is never shown as the new one's. Far
// below any level the front end reads, and small enough for the level arithmetic not to overflow.
// The other values of the spectrum analysis (C/N, the analog carriers' levels and V/A) take it too.
constexpr int32_t kLevelUnmeasured = -32768;

// ---- clearing and copying the live measurements ---------------------------------------------------
// One table in core/channel.cpp lists the live fields that a clear or the demodulator's copy takes,
// each with the clears that take it and whether the demodulator cycle copies it back: a new
// measurement field is decided for all of them in one row.

// The clears: what a tuning change makes stale, the measurement reset of the demodulator's results,
// the measurements of a plan's channel, and what another channel tuned has not measured yet: the
// spectrum analysis' values and the demodulator's.
enum channel_clear_kind : unsigned {
    CHANNEL_CLEAR_TUNING = 1u << 0,
    CHANNEL_CLEAR_MEASURE = 1u << 1,
    CHANNEL_CLEAR_PLAN = 1u << 2,
    CHANNEL_CLEAR_UNMEASURED_LEVELS = 1u << 3,
    CHANNEL_CLEAR_UNMEASURED_DEMODULATOR = 1u << 4,
};

// Clears the live measurements that the clear takes; identity fields stay. Any thread, holding what
// guards the record.
void channel_live_clear(channel_record& channel, channel_clear_kind clear);

// The shared measurement record: the tuned channel with its latest measurements. The GUI mutex
// guards it: the GUI thread and the remote handlers read and write it holding the mutex; the
// measurement threads work on their own copy of it, taken under the mutex at the start of a pass,
// and hand their results back under the mutex (channel_copy_levels for the spectrum thread's, the
// demodulator's fields for the constellation thread's).
extern channel_record current_channel;
// The band slots: the last satellite and the last terrestrial channel, so that a band change
// returns to them.
extern channel_record last_sat_channel;
extern channel_record last_ter_channel;

// The level side of a measurement (what the spectrum thread measures and ranges): kind, levels,
// C/N and noise, the analog values, the echo count and the tuning's RF path and bandwidth, copied
// from one record into another (the gain state is reported by its owner, measure/front_end_gain).
// Any thread, holding what guards the records.
void channel_copy_levels(channel_record& to, const channel_record& from);
// The demodulator's side (what the measurement cycle reads from a locked channel): standard and
// modulation, MER, link margin, the error ratios, errored packets and the frequency offset, copied
// from one record into another. Any thread, holding what guards the records.
void channel_copy_demodulator(channel_record& to, const channel_record& from);
// True when both records name the same channel to tune (frequency, band, polarisation class).
bool channel_same_tuning(const channel_record& a, const channel_record& b);
// Marks the live measurements of the record as not taken, for a record that names another channel
// than the one measured: the spectrum analysis' values (level, C/N, the analog carriers' levels,
// V/A) become kLevelUnmeasured, the demodulator's results (lock, MER, link margin, error ratios and
// packets, the NIT's network) go as the measurement reset leaves them and the standard becomes
// kStandardNotLocked; the gain state stays. Both unmeasured clears. Any thread, holding what guards
// the record.
void channel_mark_unmeasured(channel_record& channel);
// True when the record holds a measurement of the channel it names: a value of the spectrum
// analysis taken since it was tuned, or the demodulator's lock. Any thread, holding what guards
// the record.
bool channel_measured(const channel_record& channel);
// A plan's channel as a scan of the plan left it: one the scan has not measured (yet), whose kind
// is still unclassified, holds its levels and C/N as not measured rather than the plan's zeros.
channel_record channel_as_scanned(const channel_record& channel);
// Tunes the record to another frequency (its unit): what it holds was measured on the frequency
// before and is marked as not measured.
void channel_set_frequency(channel_record& channel, uint32_t frequency);

// Puts the three instances back to their program-start contents. Start-up (GUI thread) and tests.
void channel_instances_reset();
