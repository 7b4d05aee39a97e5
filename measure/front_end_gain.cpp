// The front end's gain state: every write of it, and the FPGA and tuner writes that set it.
#include "measure/front_end_gain.h"

#include "core/channel.h"
#include "core/fpga.h"
#include "frontend/front_end.h"
#include "frontend/stv6110.h"
#include "frontend/ter_tuner.h"
#include "measure/calibration.h"

static_assert(front_end_gain{}.attenuator == ATTENUATOR_DIRECT);

namespace {

constexpr int kReferenceTopOfTable = 120;  // above it, the fixed gains of the strongest inputs

// The AGC index an FPGA gain word selects (the word x 16, as with the default gain words).
uint32_t index_of_word(uint32_t word) {
    return (word % 16) * 16;
}

// The gain stage holds this thread made (gain_hold_default_word), for the demodulator cycle's watch.
thread_local unsigned t_stage_holds = 0;

void satellite_tuner_step(uint8_t step) {
    stv6110_set_gain(0, step * 2);
}

// The record takes the gain state the front end is now set to.
void held_by(channel_record& ch, uint32_t attenuator, uint32_t gain_word, uint8_t step) {
    ch.attenuator = static_cast<uint8_t>(attenuator);
    ch.agc_index = index_of_word(gain_word);
    ch.sat_gain_step = step;
}

}  // namespace

front_end_gain gain_of(const channel_record& ch) {
    return {ch.attenuator, ch.sat_gain_step, ch.agc_index};
}

void gain_restore(channel_record& ch, const front_end_gain& gain) {
    ch.attenuator = gain.attenuator;
    ch.sat_gain_step = gain.sat_gain_step;
    ch.agc_index = gain.agc_index;
}

void gain_report(channel_record& to, const channel_record& from) {
    gain_restore(to, gain_of(from));
    to.adc_clip = from.adc_clip;
    to.attenuator_hold = from.attenuator_hold;
    to.settling = from.settling;
}

gain_stage_watch::gain_stage_watch() : holds_at_start_(t_stage_holds) {}

bool gain_stage_watch::stage_held() const {
    return t_stage_holds != holds_at_start_;
}

void gain_report_stage(channel_record& to, const channel_record& from, const gain_stage_watch& watch) {
    if (watch.stage_held()) to.agc_index = from.agc_index;
}

void gain_read_index(channel_record& ch) {
    agc_index_read(&demod_front_end, &ch, &ch.agc_index);
}

void gain_hold_default_word(channel_record& ch, bool satellite, int32_t word) {
    if (satellite)
        fpga_set_cag2(static_cast<uint32_t>(word), 1);
    else
        fpga_set_cag(static_cast<uint32_t>(word), 1);
    ch.agc_index = static_cast<uint32_t>(word * 16);
    ++t_stage_holds;
}

void gain_release_word(bool satellite) {
    if (satellite)
        fpga_set_cag2(0, 0);
    else
        fpga_set_cag(0, 0);
}

void gain_set_terrestrial_word(channel_record& ch, int word, uint32_t agc_index) {
    fpga_set_cag(static_cast<uint32_t>(word), 1);
    ch.agc_index = agc_index;
}

void gain_hold_capture_word(uint32_t word) {
    fpga_set_cag(word, 1);
}

void gain_rewrite_satellite_word(const channel_record& ch) {
    fpga_set_cag2(ch.agc_index / 16, 1);
}

void gain_tuner_automatic() {
    ter_tuner_auto_gain(0);
}

uint32_t gain_set_terrestrial_tuner(const int codes[4]) {
    return ter_tuner_set_gains(0, codes[0], codes[1], codes[2], codes[3]);
}

int gain_start(channel_record& ch) {
    const int before = ch.attenuator;
    ch.attenuator = ATTENUATOR_DIRECT;
    fpga_set_attenuator(ATTENUATOR_DIRECT);
    ch.adc_clip = 0;
    ch.attenuator_hold = 0;
    if (ch.satellite) {
        ch.sat_gain_step = kSatGainStepStart;
        satellite_tuner_step(kSatGainStepStart);
        return before;
    }
    gain_tuner_automatic();
    gain_release_word(false);
    return before;
}

void gain_switch_attenuator(channel_record& ch, int state) {
    ch.attenuator = static_cast<uint8_t>(state);
    fpga_set_attenuator(static_cast<uint32_t>(state));
    if (ch.satellite) satellite_tuner_step(ch.sat_gain_step);
}

void gain_forget_attenuator(channel_record& ch) {
    ch.attenuator = 255;
}

void gain_set_sat_step(channel_record& ch, uint8_t step) {
    ch.sat_gain_step = step;
}

void gain_set_hold(channel_record& ch, int32_t hold) {
    ch.attenuator_hold = hold;
}

void gain_set_clip(channel_record& ch, bool clipped) {
    ch.adc_clip = clipped ? 1 : 0;
}

void gain_mark_settling(channel_record& ch) {
    if (ch.settling == 0) ch.settling = 1;
}

bool gain_skip_settling_pass(channel_record& ch) {
    if (ch.settling != 1) return false;
    ch.settling = 2;
    return true;
}

void gain_settled(channel_record& ch) {
    ch.settling = 0;
}

void gain_set_for_reference(channel_record& ch, int reference_dbuv) {
    if (!ch.satellite) {
        if (reference_dbuv <= kReferenceTopOfTable) {
            const sweep_gain_row& row = sweep_gain_tables[0][gain_row_for_reference(reference_dbuv)];
            ter_tuner_set_gains(0, row.gain1, row.gain2, row.gain3, row.gain4);
            fpga_set_attenuator(row.attenuator);
            fpga_set_cag(row.fpga_gain, 1);
            held_by(ch, row.attenuator, row.fpga_gain, ch.sat_gain_step);
        } else {
            ter_tuner_set_gains(0, 1, 20, 2, 4);
            fpga_set_attenuator(ATTENUATOR_ATTENUATOR);
            fpga_set_cag(1, 1);
            held_by(ch, ATTENUATOR_ATTENUATOR, 1, ch.sat_gain_step);
        }
        return;
    }
    if (reference_dbuv > kReferenceTopOfTable) {
        fpga_set_cag2(2, 1);
        fpga_set_attenuator(ATTENUATOR_ATTENUATOR);
        satellite_tuner_step(kSatGainStepStart);
        held_by(ch, ATTENUATOR_ATTENUATOR, 2, kSatGainStepStart);
        return;
    }
    const sweep_gain_row& row = sweep_gain_tables[1][gain_row_for_reference(reference_dbuv)];
    fpga_set_cag2(row.fpga_gain, 1);
    fpga_set_attenuator(row.attenuator);
    satellite_tuner_step(row.sat_step);
    held_by(ch, row.attenuator, row.fpga_gain, row.sat_step);
}

void gain_set_satellite_row(channel_record& ch, int row) {
    const sweep_gain_row& g = sweep_gain_tables[1][static_cast<size_t>(row)];
    fpga_set_attenuator(g.attenuator);
    fpga_set_cag2(g.fpga_gain, 1);
    satellite_tuner_step(g.sat_step);
    held_by(ch, g.attenuator, g.fpga_gain, g.sat_step);
}
