// constellation: the constellation thread qv7_const, which runs the demodulator measurement cycle
// for the digital channel of a measurement screen and copies its results into the shared
// measurement record; on the Constellation screen it collects constellation points into the IQ
// ring. Beside it: the demodulator's point fields turned into ring points, and the MER helpers that
// measure a ring against the ideal lattice of its constellation.
//
// The cycle runs on a copy of the shared record taken under the GUI mutex, and its results go back
// under it. The ring is written by the constellation thread only, under the GUI mutex, under which
// the screen and the web export read it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <span>

struct channel_record;

// The points: I in the low byte, Q in the high byte, both two's-complement signed bytes.
inline constexpr int kIqRingSize = 2000;
extern uint16_t iq_ring[kIqRingSize];

struct constellation_state_record {
    std::atomic<int> enabled{0};      // capture wanted by the scan
    std::atomic<int> running{0};      // points are collected while set
    std::atomic<int> valid_count{0};  // points of the ring that hold a point (at most its size)
    int write_index = 0;              // next entry written
};
extern constellation_state_record constellation_state;

// Stores the record and the GUI pair and starts qv7_const; 0, or -1 when it could not be made. GUI
// thread, start-up.
int constellation_thread_start(channel_record* record, pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond);
// Ends the thread's idle pass early: the shared record's channel has become digital. Any thread.
void constellation_wake();
// Raises the stop flag only. GUI thread, shutdown.
void constellation_thread_flag_stop();
// Stops the thread: the flag, a join of 1 s, else the warning and a cancel. GUI thread, shutdown.
void qv7_constellation_stop();
// One measuring pass of the cycle on the shared record as the thread runs it for the window (the
// Constellation screen's points included), without its wait. Tests and benchmarks.
void constellation_thread_pass(int window);
// Switches point capture on or off (the running flag follows a change). Spectrum thread (scan).
void constellation_enable(int flag);

// Adds up to n points of the channel to a ring of size entries (the demodulator's points, or for a
// rotated DVB-T2 constellation points made from its MER); the points added, or -1 when the reads
// failed three times. Constellation thread.
int update_iq(uint16_t* ring, int n, int size, const channel_record* channel);
// One point of the demodulator (its unsigned fields, as the front end reads them for the channel's
// standard and the chip's firmware major) centred and scaled to signed bytes.
void iq_point_to_ring(int raw_i, int raw_q, int standard, char firmware_major, int* i, int* q);

// ---- MER helpers ---------------------------------------------------------------------------------

// The ideal coordinates of one axis of a square constellation (API code: 1 16QAM, 3 64QAM, 5 256QAM,
// 6 QPSK), in signed-byte units; empty for other constellations.
std::span<const int8_t> iq_ideal_levels(int constellation);
// The rotation of a DVB-T2 rotated constellation: cosine and sine x 1000.
void iq_rotation(int constellation, int* cosine, int* sine);
// The ideal coordinate nearest to a value.
int iq_slice(std::span<const int8_t> levels, int value);
// The MER (tenths of a dB) of count ring points against the ideal lattice of the constellation (a
// rotated constellation is turned back first); -1 for a constellation without a lattice or no point.
int iq_ring_mer(const uint16_t* ring, int count, int constellation, int rotated);
