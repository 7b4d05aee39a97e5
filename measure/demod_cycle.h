// demod_cycle: the demodulator measurement cycle, the one routine through which the measurement
// engine talks to the demodulator: its initialisation (firmware on first use, transport stream,
// AGC and measurement windows), the lock of a channel by a seek over exactly its frequency with the
// terrestrial standard auto-cycle, and the status turned into the channel's digital measurements:
// lock, modulation, MER, link margin, the error ratios, errored packets and the satellite offset.
// Beside it: the front end's preparation at start-up, the seek abort, the link-margin tables, the
// BER averages, the guard duration and the guard and FFT texts.
//
// Threads: the constellation thread runs the cycle on a copy of the shared measurement record, the
// spectrum thread's scan, learning and satellite-test loops on plan channels. A whole cycle runs
// under mutex_medidas, so that the two threads never seek at once nor share the module state below;
// the seek, from its standard switch to its end, holds the front end's lock as well (lock order:
// mutex_medidas, the LNB mutex, the satellite gain stage's hold, the front end's lock, the
// demodulator's command mutex). The flags below are atomic words that other threads read and raise.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/threads.h"
#include "frontend/silabs_api.h"

struct channel_record;
struct gain_state;

// Module state.
extern std::atomic<uint8_t> demod_reinit;           // nonzero asks for initialisation (start 1)
extern std::atomic<uint8_t> demod_firmware_loaded;  // 1 once the firmware runs
extern std::atomic<uint8_t> demod_locked;           // 1 while the last seek locked and lock holds
extern frontend_status demod_status;                // filled by every status read of the cycle
// Select the FPGA gain words instead of the demodulator's AGC (nothing sets them).
extern int32_t ter_ext_agc, sat_ext_agc;
// The FPGA gain words used with those flags (1 and 4).
extern int32_t ter_default_cag, sat_default_cag;
// Held around a cycle. Its wait is bounded by kSeekLockWaitMs.
extern timed_lock mutex_medidas;
inline constexpr int kSeekLockWaitMs = 4999;

// The averages of the cable error ratios: 10 BER samples (BER x 10^9) and 100 PER samples
// (PER x 10^8), with their results as mantissa and exponent.
struct ber_average_state {
    uint32_t ber[10];
    uint8_t ber_count, ber_index;
    uint32_t per[100];
    uint8_t per_count, per_index;
    uint8_t short_mantissa, short_exponent, long_mantissa, long_exponent;
};
extern ber_average_state ber_averages;

// Locks the channel (or, with *reinit nonzero, initialises the demodulator instead) and, with
// measure set, turns the status into the channel's digital measurements; an initialisation hands the
// gain stage over on the cycle's gain state of the channel. 1 when the channel is locked, else 0.
// Constellation and spectrum threads.
int demod_lock_and_measure(front_end* fe, channel_record* channel, gain_state& gain,
                           std::atomic<uint8_t>* reinit, int measure);
// The same for a loop that holds no gain state of the channel: the channel takes the state the cycle
// leaves (a report into the copy the loop hands on).
int demod_lock_and_measure(front_end* fe, channel_record* channel, std::atomic<uint8_t>* reinit, int measure);
// Gives the band's IF gain stage to the demodulator's AGC (or to the default FPGA gain word when the
// external AGC is chosen), as the demodulator's initialisation does. The gain state the Spectrum
// screen's sweep sets (its gain word, the satellite AGC off) must not outlive it: the level of a
// measurement is corrected by the AGC index the demodulator reads. Constellation and spectrum threads.
void demod_agc_take_gain(front_end* fe, gain_state& gain, bool satellite);
// Marks the satellite gain stage as put on the FPGA's gain word by the calling thread (a sweep's or a
// list's gain state, the satellite AGC off), until demod_agc_take_gain gives it back to the AGC. Call
// it before setting the word. A demodulator initialisation on another thread then leaves the stage
// as it is: the constellation thread re-initialises up to a second after the retune that asked for
// it, by when the screen may have changed to one that sweeps, whose levels are corrected by the word.
void demod_sat_gain_word_held();
// The demodulator's AGC around the gain state of a sweep's reference level: a satellite stage marked
// held on the gain word with the satellite AGC off (set before the gains), a terrestrial one with the
// custom AGC on (after them). Spectrum thread.
void demod_agc_for_sweep(bool satellite);
// Prepares front end n (only 0): the demodulator at 0x65 and I2C connection mode 2; 1. Start-up.
int demod_fe_init(int n);
// Asks that the next terrestrial seek begin the standard auto-cycle afresh, at the standard that
// locked last (the network's): another channel is sought. Spectrum thread.
void demod_search_afresh();
// The seeks the cycle has made since the program started (any band). Any thread.
uint32_t demod_seek_count();
// Ends the seek another thread runs on front end n; 0. Spectrum thread.
int demod_seek_abort(int n);

// The guard-interval text of a code (0..7), the FFT-mode text of a code (0..5); null beyond.
const char* guard_interval_name(int code);
const char* fft_mode_name(int code);
// The guard-interval duration (microseconds) of a standard, bandwidth (Hz), FFT mode and guard code.
int guard_interval_us(int standard, uint32_t bandwidth_hz, int fft_mode, int guard);

// ---- the cycle's steps (tests) ------------------------------------------------------------------

// Link margin (tenths of a dB) of a DVB-T2 channel from its constellation and code rate (API codes)
// and MER: -1 (with "ERROR LKM" printed) when the table has no entry, result left as it was; else 1.
int lkm_dvbt2(int constellation, int code_rate, int32_t* result, int mer);
// The same for DVB-S2; -1 (result left as it was) for a pair without an entry.
int lkm_dvbs2(int constellation, int code_rate, int32_t* result, int mer);
// The running averages of the status BER (short, 10 samples) and PER (long, 100 samples).
void ber_average_short(ber_average_state* state, const frontend_status* status, uint8_t* mantissa,
                       uint8_t* exponent, int reset);
void ber_average_long(ber_average_state* state, const frontend_status* status, int standard,
                      uint8_t* mantissa, uint8_t* exponent, int reset);
// The status's modulation parameters into the channel.
void demod_status_to_channel(front_end* fe, channel_record* channel, const frontend_status* status);
// Clears the uncorrectable counter, the ISDB-T layer ratios and both averages.
void demod_measure_reset(front_end* fe, ber_average_state* state, frontend_status* status);
// Back to the program-start state of the module (tests).
void demod_cycle_reset();
