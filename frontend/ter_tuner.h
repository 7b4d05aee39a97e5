// ter_tuner: the terrestrial and cable RF tuner at 0x60 behind the demodulator's pass-through:
// register shadow and fields, power-on and calibrations, the per-standard settings, tuning (LO plan,
// fractional synthesizer, reference harmonic, RF calibration, RF filter and band), lock, the manual
// and automatic gains, and the gain and RF level readings.
//
// Every call takes ter_tuner_mutex for its whole body (the lock poll after a tune takes it per poll).
// Lock order: lnb_mutex, ter_tuner_mutex, then the tuner bridge and si2183_cmd_mutex. Results are the
// driver's codes below (0 success) unless said otherwise. Callers: the tuning code, the measurement
// and spectrum threads and the remote handlers.
#pragma once

#include <cstdint>
#include <mutex>

constexpr uint32_t TER_TUNER_OK = 0;
constexpr uint32_t TER_TUNER_BAD_ARGUMENT = 0x101E3009;
constexpr uint32_t TER_TUNER_NO_INSTANCE = 0x101E300A;
constexpr uint32_t TER_TUNER_BAD_CHIP = 0x101E3011;  // identity bit not 1, or a call the state refuses
constexpr uint32_t TER_TUNER_ALREADY_OPEN = 0x101E3027;
constexpr uint32_t TER_TUNER_NO_WAIT = 0x101E302B;  // wait callback missing or AGC set out of range
constexpr uint32_t TER_TUNER_TIMEOUT = 0x101E3802;
constexpr uint32_t TER_TUNER_NO_STANDARD = 0x101E3804;
constexpr uint32_t TER_TUNER_NOT_TUNED = 0x101E3805;
constexpr uint32_t TER_TUNER_READ_FAILED = 23;
constexpr uint32_t TER_TUNER_WRITE_FAILED = 24;

constexpr int TER_TUNER_NO_STANDARD_CODE = 19;

// The tuner modes of ter_tuner_tune, which with the bandwidth choose the tuner's standard: the
// digital ones by the demodulator interface's standard numbers, and the wide mode of the level and
// sweep steps. A satellite tuning carries its mode unread.
enum ter_tuner_mode : int32_t {
    TUNER_MODE_DVB_T = 1,
    TUNER_MODE_DVB_T2 = 2,
    TUNER_MODE_DVB_C = 3,
    TUNER_MODE_DVB_C2 = 4,
    TUNER_MODE_DVB_S = 5,
    TUNER_MODE_ISDB_T = 7,
    TUNER_MODE_LEVEL = 13,
};

// The tuner's standards (its settings records 1 to 18) that the program chooses or tells apart.
enum ter_tuner_standard : int32_t {
    TER_STANDARD_CABLE_6MHZ = 1,  // the cable modes' 6 MHz channels
    TER_STANDARD_CABLE_8MHZ = 2,  // the cable modes' other channels
    TER_STANDARD_ISDB_T = 4,
    TER_STANDARD_NARROW = 5,  // the terrestrial modes' 1 and 2 MHz channels
    TER_STANDARD_6MHZ = 6,
    TER_STANDARD_7MHZ = 7,
    TER_STANDARD_8MHZ = 8,  // and every other bandwidth
    TER_STANDARD_10MHZ = 9,
    TER_STANDARD_GROUP_11 = 11,  // the first of the standards 11 to 18, which share an RF filter rule
    TER_STANDARD_WIDE = 12,      // of the level and sweep steps, loaded at the opening
    TER_STANDARD_LOW_VHF = 13,   // with its own RF filter at 100 MHz and below
    TER_STANDARD_LAST_WIDE_HARMONIC = 16,  // the last of the standards 12 to 16 of the harmonic rule
};

extern std::mutex ter_tuner_mutex;

// Creates the instance, powers the chip up with its calibrations, loads the wide standard and tunes to
// the RF rounded to 50 kHz.
uint32_t ter_tuner_open(int unit, uint32_t rf_hz);
// Chooses the standard from the mode and bandwidth codes, loads it, tunes the RF (rounded to
// 50 kHz) and polls the lock up to 100 times, 1 ms apart: 0 locked, TER_TUNER_TIMEOUT when it never
// locked, else the first error.
uint32_t ter_tuner_tune(int unit, uint32_t rf_hz, int bandwidth, ter_tuner_mode mode);
// Tunes the RF (rounded to 50 kHz) keeping the standard; the RF filter is chosen again only when the
// band changed; then the same lock poll.
uint32_t ter_tuner_retune(int unit, uint32_t rf_hz);
// One step of a stepped sweep: RF and LO move by 15625 Hz x step with the synthesizer only.
uint32_t ter_tuner_step_tune(int unit, int step);
// Stores 1 in *locked when the synthesizer and the calibration report lock, else 0.
uint32_t ter_tuner_get_lock(int unit, int* locked);
// The current standard code (1 to 18; 19 none).
int ter_tuner_get_standard(int unit);
// The IF (Hz) of the current standard, at which the tuner delivers the tuned RF; 0 without one.
uint32_t ter_tuner_get_if(int unit);
// Manual gains; 255 keeps that gain's current reading; values are clamped to 11, 141, 4 and 7.
uint32_t ter_tuner_set_gains(int unit, int agc1, int agc2, int agc4, int agc5);
// Returns the gains to automatic control; 1.
int ter_tuner_auto_gain(int unit);
// 1 while the gains are set by hand (`ter_tuner_set_gains`), 0 under automatic control, -1 when the
// tuner did not answer.
int ter_tuner_gains_manual(int unit);
// Who controls the gains: 1 while the FPGA measures the level, 2 while the demodulator's AGC does; 1.
int ter_tuner_set_agc_source(int unit, int source);
// The four gain codes through the arguments; the result is the total gain in tenths of a dB (0
// without a loaded standard).
int ter_tuner_get_gains(int unit, int* agc1, int* agc2, int* agc4, int* agc5);
// The RF input level in tenths of a dB (0 to 1275) in *level.
uint32_t ter_tuner_rf_level(int unit, int* level);
// Whether each transfer is wrapped in the demodulator's pass-through (on at start).
void ter_tuner_set_bridge(bool on);
// Forgets the instance (the chip is left as it is). Tests and a new bench root.
void ter_tuner_forget();
