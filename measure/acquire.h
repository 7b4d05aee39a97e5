// acquire: the two acquisition drivers of a channel's level side, which the spectrum thread and its
// scan, learning and satellite-test loops call: the level measurement with the analog/digital
// classification, and the full acquisition (the satellite sweep or the level measurement, then the
// analysis into the channel's level, noise, C/N and analog values). They own the channel's traces.
//
// Spectrum thread (the traces are its own; others may read them for display).
#pragma once

#include <cstdint>

#include "measure/tuning.h"

struct channel_record;
struct gain_state;

// The channel's level trace (256 points of the 13 MHz window, or a satellite sweep of up to
// kSweepMaxPoints) and the analog trace (the max-hold window of an analog channel).
extern int16_t spectrum_level_trace[kSweepMaxPoints];
extern int16_t spectrum_analog_trace[kSweepMaxPoints];

// Measures the channel's level trace (retuning with tune set) and classifies the channel (an
// undecided result is kept only with keep set), on the loop's gain state of the channel. 1, or 0 when
// the capture failed (nothing changed).
int spectrum_level_only(channel_record* channel, gain_state& gain, int tune, int keep);
// Acquires the channel's level side: the satellite sweep or the level measurement, then the
// analysis (display: the Spectrum screen's trace is the display trace; no_average: one pass
// without the running average; dc: the satellite DC offset), on the loop's gain state of the channel
// (its clip flag set, its AGC index read). 1, or 0 when a capture failed and the channel's values
// were left as they were.
int spectrum_acquire(channel_record* channel, gain_state& gain, int display, int keep, int no_average,
                     int dc);
// The same, with no running average, for a terrestrial digital channel from the mean of a number of
// level traces (a satellite or an analog channel, or a count of 1: one pass of spectrum_acquire).
int spectrum_acquire_traces(channel_record* channel, gain_state& gain, int traces);
// Acquires the level side of a terrestrial channel taken for digital that carries an analog picture
// (the screens that show digital channels only): its vision carrier's level as the channel's level,
// its analog C/N as its C/N, with the analog values beside them, the channel's kind left as it is. 1,
// or 0 when a capture failed (or the channel is a satellite one) and nothing changed.
int spectrum_acquire_vision(channel_record* channel, gain_state& gain, int dc);
