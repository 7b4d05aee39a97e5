// front_end_tuning: how the front end stands for the shared measurement record's channel, as the
// measurement threads report it: the number of the last tuning of its channel with that channel's
// frequency, and the number of the tuning under which the demodulator last found a lock.
//
// The record's lock flag alone cannot tell which multiplex is locked: a channel change copies the
// channel's identity and keeps the flag of the channel before, and the demodulator may still hold
// the old carrier until the tuner has moved. A reader that must know the multiplex now tuned (the
// MPEG thread, before it takes tables) asks whether the lock was found under the tuning of its
// channel's frequency.
//
// Every function may be called from any thread; the reports are kept under a lock of their own.
#pragma once

#include <cstdint>

struct front_end_tuning {
    uint32_t tuning = 0;         // the number of the last tuning; 0 before the first
    uint32_t frequency = 0;      // the channel frequency it tuned (Hz, or kHz on satellite)
    uint32_t locked_tuning = 0;  // the tuning under which the last lock was found; 0 none
};

// Counts a tuning of the shared record's channel at its frequency: the tuning's number.
// Measurement threads, once the tuner is set.
uint32_t front_end_tuned(uint32_t channel_frequency);
// Notes a lock found by a status read that began under tuning n. Measurement threads.
void front_end_locked(uint32_t tuning);
// What the measurement threads reported last.
front_end_tuning front_end_tuning_get();
// True when the last tuning was of this frequency and the demodulator has found a lock under it;
// also true while no tuning was ever reported (then only the record's lock flag tells).
bool front_end_locked_on(uint32_t channel_frequency);
// Forgets every report (tests).
void front_end_tuning_reset();
