// front_end_gain: the one owner of the front end's gain state: the attenuator, the AGC index, the
// satellite tuner's gain step, the attenuator hold, the settling pass and the ADC clip flag that a
// channel record carries, and the FPGA and tuner writes that set them. The ranging policy (level.cpp)
// decides and changes the state through these calls; the demodulator cycle hands its gain stage over
// through them. A measuring loop holds the state (gain_state) beside its working copy of the record;
// a record takes it only when reported (gain_report, gain_report_stage: the shared record under the
// GUI mutex that guards it, or the loop's copy where the copy is handed on).
//
// Threads: the spectrum thread (and its scan, learning and satellite-test loops) on the state of its
// copy of the shared record; the demodulator cycle (constellation and spectrum threads) on the state
// of the copy it measures.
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

// The whole gain state a measuring loop holds beside its working copy of the record: what the front
// end is set to now (the sweep's saved part), the attenuator hold, the settling pass and the clip flag.
// The loop takes it from its copy at the pass's start and the record takes it back only when reported.
struct gain_state {
    front_end_gain held{};
    uint32_t adc_clip = 0;
    int32_t attenuator_hold = 0;
    uint8_t settling = 0;
};

// ---- taken and reported state ---------------------------------------------------------------------

// The part of the gain state a record holds that a sweep saves. Any thread, on its own copy.
front_end_gain gain_of(const channel_record& channel);
// The whole gain state a record holds: a measuring loop's at its start. Any thread, on its own copy.
gain_state gain_taken(const channel_record& channel);
// The record takes the whole gain state a loop measured it with: the shared record (spectrum thread,
// under the GUI mutex), or the loop's copy where the copy is handed on.
void gain_report(channel_record& to, const gain_state& from);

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
// The shared record takes the gain stage (the AGC index) the demodulator cycle held on its state, when
// it held one. Constellation thread, under the GUI mutex.
void gain_report_stage(channel_record& to, const gain_state& from, const gain_stage_watch& watch);

// ---- the AGC index --------------------------------------------------------------------------------

// The AGC index read through the demodulator for the channel into the state (left as it was when the
// demodulator runs the other band's standard). Spectrum thread.
void gain_read_index(gain_state& gain, channel_record& channel);
// The band's gain stage on the FPGA's gain word (the default word of the band), the AGC index the
// word x 16. Constellation and spectrum threads.
void gain_hold_default_word(gain_state& gain, bool satellite, int32_t word);
// The band's gain stage off the FPGA's gain word (the demodulator's AGC drives it); the state's AGC
// index is the demodulator's, read later. Constellation and spectrum threads.
void gain_release_word(bool satellite);
// The terrestrial stage on an FPGA gain word, with the AGC index the level correction reads for it.
// Spectrum thread.
void gain_set_terrestrial_word(gain_state& gain, int word, uint32_t agc_index);
// The terrestrial stage on a gain word for one capture only: the state stays as it is, and the caller
// puts the state's word back after. Spectrum thread.
void gain_hold_capture_word(uint32_t word);
// The AGC index a measurement reset of the channel leaves (the band's default word x 16): the state
// follows its copy's reset. Spectrum thread.
void gain_measurement_reset(gain_state& gain, channel_input_code input);
// The satellite stage back on the gain word the state's AGC index names. Spectrum thread.
void gain_rewrite_satellite_word(const gain_state& gain);
// The terrestrial tuner back on its own gain control. Constellation and spectrum threads.
void gain_tuner_automatic();
// The terrestrial tuner's four gain codes set by hand for captures that the state does not describe
// (the caller puts the tuner back); the tuner driver's code, 0 when set. Spectrum thread.
uint32_t gain_set_terrestrial_tuner(const int codes[4]);

// ---- the attenuator and the satellite step --------------------------------------------------------

// The attenuator's start state: the direct path, no clip, no hold; the satellite step 3 on the tuner,
// or the terrestrial tuner's own gain control and no gain word. The attenuator state before. Spectrum
// thread.
int gain_start(gain_state& gain, bool satellite);
// An attenuator state on the FPGA and the state (the satellite tuner takes the state's step with it).
// Spectrum thread.
void gain_switch_attenuator(gain_state& gain, bool satellite, int state);
// The state no longer describes the attenuator the front end holds: the next start switches it.
// Spectrum thread.
void gain_forget_attenuator(gain_state& gain);
// The satellite step the next attenuator switch puts on the tuner. Spectrum thread.
void gain_set_sat_step(gain_state& gain, uint8_t step);
// The attenuator held where clipping forced it (nonzero), or free to range again. Spectrum thread.
void gain_set_hold(gain_state& gain, int32_t hold);
// The last capture clipped the ADC (or not). Spectrum thread.
void gain_set_clip(gain_state& gain, bool clipped);

// ---- settling -------------------------------------------------------------------------------------

// An attenuator change: the next measuring pass is skipped (unless one is being skipped already).
// Spectrum thread.
void gain_mark_settling(gain_state& gain);
// True (and the skip taken) when this measuring pass is the one an attenuator change skips. Spectrum
// thread.
bool gain_skip_settling_pass(gain_state& gain);
// A measuring pass has been taken: the gain state has settled. Spectrum thread.
void gain_settled(gain_state& gain);

// ---- the gains of a reference level or a gain row -------------------------------------------------

// The front end's gains for a reference level (dBuV) of the Spectrum screen (the gain row's tuner
// gains, attenuator and FPGA gain word on the band) and the gain state as they make it. The
// demodulator's AGC is the caller's to hand over. Spectrum thread.
void gain_set_for_reference(gain_state& gain, bool satellite, int reference_dbuv);
// The satellite gain row's attenuator, gain word and tuner step on the front end and the state (a
// list's pre-ranging). The demodulator's AGC is the caller's to hand over. Spectrum thread.
void gain_set_satellite_row(gain_state& gain, int row);
