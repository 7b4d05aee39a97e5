// front_end_gain: the one owner of the front end's gain state: the attenuator, the AGC index, the
// satellite tuner's gain step, the attenuator hold, the settling pass and the ADC clip flag that a
// channel record carries, and the FPGA and tuner writes that set them. The ranging policy (level.cpp)
// decides and changes the state through these calls; the demodulator cycle hands its gain stage over
// through them; a copy's state reaches the shared record only when the copy is reported
// (gain_report, gain_report_stage, under the GUI mutex that guards the shared record).
//
// Threads: the spectrum thread (and its scan, learning and satellite-test loops) on its copy of the
// shared record; the demodulator cycle (constellation and spectrum threads) on the copy it measures.
// The FPGA and tuner drivers lock their own command mutexes.
#pragma once

#include <cstdint>

#include "core/channel.h"

// The satellite tuner's gain step at the attenuator's start.
constexpr uint8_t kSatGainStepStart = 3;

// The gain state a level correction reads: what a sweep saves and restores, and what one channel of a
// list hands to the next. It starts as the attenuator's start and a measurement reset leave a
// terrestrial channel.
struct front_end_gain {
    uint8_t attenuator = 6;                     // ATTENUATOR_DIRECT
    uint8_t sat_gain_step = kSatGainStepStart;  // the satellite tuner gain is twice the step
    uint32_t agc_index = channel_reset_agc_index(CHANNEL_TERRESTRIAL);
};

// ---- saved, restored and reported state -----------------------------------------------------------

// The gain state the record holds now. Any thread, on its own copy.
front_end_gain gain_of(const channel_record& channel);
// The record takes back a gain state saved before (the front end holds it still). Spectrum thread.
void gain_restore(channel_record& channel, const front_end_gain& gain);
// The shared record takes the whole gain state of the copy that measured it. Spectrum thread, under
// the GUI mutex.
void gain_report(channel_record& to, const channel_record& from);

// The record's one AGC index field carries two meanings that the owner keeps apart:
// - the level side's index: the gain stage a level correction reads (through the demodulator's AGC,
//   a reference level's gain row, the gain word a capture is lifted to), the spectrum pass's;
// - the demodulator cycle's gain stage: the band's default gain word it holds the stage on when the
//   band's AGC is external (the default word x 16), or nothing when the demodulator's AGC drives it.
// Both land in the shared record's field, whose readers (the next pass's level correction and
// ranging, and the demodulator's external-AGC reading) want the index of the stage as the front end
// holds it now: the spectrum pass reports its level side's index with the rest of its state
// (gain_report); the cycle reports its stage only when it held one (gain_report_stage). A cycle that
// held none carries the index the shared record had when its copy was taken, and would put back a
// stale index over a spectrum pass's report made meanwhile. No screen, log file or remote command
// shows the field; the attenuator's start prints it on the console.

// Watches the demodulator cycle's hand-over of the gain stage on this thread, from its construction
// (before the cycle runs on its copy) to the report.
class gain_stage_watch {
  public:
    gain_stage_watch();
    // True when the cycle held the stage on a gain word since the watch began.
    bool stage_held() const;

  private:
    unsigned holds_at_start_;
};
// The shared record takes the gain stage (the AGC index) the demodulator cycle held on its copy, when
// it held one. Constellation thread, under the GUI mutex.
void gain_report_stage(channel_record& to, const channel_record& from, const gain_stage_watch& watch);

// ---- the AGC index --------------------------------------------------------------------------------

// The AGC index read through the demodulator into the record (left as it was when the demodulator
// runs the other band's standard). Spectrum thread.
void gain_read_index(channel_record& channel);
// The band's gain stage on the FPGA's gain word (the default word of the band), the AGC index the
// word x 16. Constellation and spectrum threads.
void gain_hold_default_word(channel_record& channel, bool satellite, int32_t word);
// The band's gain stage off the FPGA's gain word (the demodulator's AGC drives it); the record's AGC
// index is the demodulator's, read later. Constellation and spectrum threads.
void gain_release_word(bool satellite);
// The terrestrial stage on an FPGA gain word, with the AGC index the level correction reads for it.
// Spectrum thread.
void gain_set_terrestrial_word(channel_record& channel, int word, uint32_t agc_index);
// The terrestrial stage on a gain word for one capture only: the record's state stays as it is, and the
// caller puts the record's word back after. Spectrum thread.
void gain_hold_capture_word(uint32_t word);
// The satellite stage back on the gain word the record's AGC index names. Spectrum thread.
void gain_rewrite_satellite_word(const channel_record& channel);
// The terrestrial tuner back on its own gain control. Constellation and spectrum threads.
void gain_tuner_automatic();
// The terrestrial tuner's four gain codes set by hand for captures that the record's state does not
// describe (the caller puts the tuner back); the tuner driver's code, 0 when set. Spectrum thread.
uint32_t gain_set_terrestrial_tuner(const int codes[4]);

// ---- the attenuator and the satellite step --------------------------------------------------------

// The attenuator's start state: the direct path, no clip, no hold; the satellite step 3 on the tuner,
// or the terrestrial tuner's own gain control and no gain word. The attenuator state before. Spectrum
// thread.
int gain_start(channel_record& channel);
// An attenuator state on the FPGA and the record (the satellite tuner takes the record's step with
// it). Spectrum thread.
void gain_switch_attenuator(channel_record& channel, int state);
// The record no longer describes the attenuator the front end holds: the next start switches it.
// Spectrum thread.
void gain_forget_attenuator(channel_record& channel);
// The satellite step the next attenuator switch puts on the tuner. Spectrum thread.
void gain_set_sat_step(channel_record& channel, uint8_t step);
// The attenuator held where clipping forced it (nonzero), or free to range again. Spectrum thread.
void gain_set_hold(channel_record& channel, int32_t hold);
// The last capture clipped the ADC (or not). Spectrum thread.
void gain_set_clip(channel_record& channel, bool clipped);

// ---- settling -------------------------------------------------------------------------------------

// An attenuator change: the next measuring pass is skipped (unless one is being skipped already).
// Spectrum thread.
void gain_mark_settling(channel_record& channel);
// True (and the skip taken) when this measuring pass is the one an attenuator change skips. Spectrum
// thread.
bool gain_skip_settling_pass(channel_record& channel);
// A measuring pass has been taken: the gain state has settled. Spectrum thread.
void gain_settled(channel_record& channel);

// ---- the gains of a reference level or a gain row -------------------------------------------------

// The front end's gains for a reference level (dBuV) of the Spectrum screen (the gain row's tuner
// gains, attenuator and FPGA gain word on the band of the channel) and the record's gain state as they
// make it. The demodulator's AGC is the caller's to hand over. Spectrum thread.
void gain_set_for_reference(channel_record& channel, int reference_dbuv);
// The satellite gain row's attenuator, gain word and tuner step on the front end and the record (a
// list's pre-ranging). The demodulator's AGC is the caller's to hand over. Spectrum thread.
void gain_set_satellite_row(channel_record& channel, int row);
