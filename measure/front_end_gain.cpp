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

// The state takes the gains the front end is now set to.
void held_by(gain_state& g, uint32_t attenuator, uint32_t gain_word, uint8_t step) {
    g.held.attenuator = static_cast<uint8_t>(attenuator);
    g.held.agc_index = index_of_word(gain_word);
    g.held.sat_gain_step = step;
}

}  // namespace

front_end_gain gain_of(const channel_record& ch) {
    return {ch.attenuator, ch.sat_gain_step, ch.agc_index};
}

gain_state gain_taken(const channel_record& ch) {
    return {gain_of(ch), ch.adc_clip, ch.attenuator_hold, ch.settling};
}

void gain_report(channel_record& to, const gain_state& from) {
    to.attenuator = from.held.attenuator;
    to.sat_gain_step = from.held.sat_gain_step;
    to.agc_index = from.held.agc_index;
    to.adc_clip = from.adc_clip;
    to.attenuator_hold = from.attenuator_hold;
    to.settling = from.settling;
}

gain_stage_watch::gain_stage_watch() : holds_at_start_(t_stage_holds) {}

bool gain_stage_watch::stage_held() const {
    return t_stage_holds != holds_at_start_;
}

void gain_report_stage(channel_record& to, const gain_state& from, const gain_stage_watch& watch) {
    if (watch.stage_held()) to.agc_index = from.held.agc_index;
}

void gain_read_index(gain_state& g, channel_record& ch) {
    agc_index_read(&demod_front_end, &ch, &g.held.agc_index);
}

void gain_hold_default_word(gain_state& g, bool satellite, int32_t word) {
    if (satellite)
        fpga_set_cag2(static_cast<uint32_t>(word), 1);
    else
        fpga_set_cag(static_cast<uint32_t>(word), 1);
    g.held.agc_index = static_cast<uint32_t>(word * 16);
    ++t_stage_holds;
}

void gain_release_word(bool satellite) {
    if (satellite)
        fpga_set_cag2(0, 0);
    else
        fpga_set_cag(0, 0);
}

void gain_set_terrestrial_word(gain_state& g, int word, uint32_t agc_index) {
    fpga_set_cag(static_cast<uint32_t>(word), 1);
    g.held.agc_index = agc_index;
}

void gain_hold_capture_word(uint32_t word) {
    fpga_set_cag(word, 1);
}

void gain_measurement_reset(gain_state& g, channel_input_code input) {
    g.held.agc_index = channel_reset_agc_index(input);
}

void gain_rewrite_satellite_word(const gain_state& g) {
    fpga_set_cag2(g.held.agc_index / 16, 1);
}

void gain_tuner_automatic() {
    ter_tuner_auto_gain(0);
}

uint32_t gain_set_terrestrial_tuner(const int codes[4]) {
    return ter_tuner_set_gains(0, codes[0], codes[1], codes[2], codes[3]);
}

int gain_start(gain_state& g, bool satellite) {
    const int before = g.held.attenuator;
    g.held.attenuator = ATTENUATOR_DIRECT;
    fpga_set_attenuator(ATTENUATOR_DIRECT);
    g.adc_clip = 0;
    g.attenuator_hold = 0;
    if (satellite) {
        g.held.sat_gain_step = kSatGainStepStart;
        satellite_tuner_step(kSatGainStepStart);
        return before;
    }
    gain_tuner_automatic();
    gain_release_word(false);
    return before;
}

void gain_switch_attenuator(gain_state& g, bool satellite, int state) {
    g.held.attenuator = static_cast<uint8_t>(state);
    fpga_set_attenuator(static_cast<uint32_t>(state));
    if (satellite) satellite_tuner_step(g.held.sat_gain_step);
}

void gain_forget_attenuator(gain_state& g) {
    g.held.attenuator = 255;
}

void gain_set_sat_step(gain_state& g, uint8_t step) {
    g.held.sat_gain_step = step;
}

void gain_set_hold(gain_state& g, int32_t hold) {
    g.attenuator_hold = hold;
}

void gain_set_clip(gain_state& g, bool clipped) {
    g.adc_clip = clipped ? 1 : 0;
}

void gain_mark_settling(gain_state& g) {
    if (g.settling == 0) g.settling = 1;
}

bool gain_skip_settling_pass(gain_state& g) {
    if (g.settling != 1) return false;
    g.settling = 2;
    return true;
}

void gain_settled(gain_state& g) {
    g.settling = 0;
}

void gain_set_for_reference(gain_state& g, bool satellite, int reference_dbuv) {
    if (!satellite) {
        if (reference_dbuv <= kReferenceTopOfTable) {
            const sweep_gain_row& row = sweep_gain_tables[0][gain_row_for_reference(reference_dbuv)];
            ter_tuner_set_gains(0, row.gain1, row.gain2, row.gain3, row.gain4);
            fpga_set_attenuator(row.attenuator);
            fpga_set_cag(row.fpga_gain, 1);
            held_by(g, row.attenuator, row.fpga_gain, g.held.sat_gain_step);
        } else {
            ter_tuner_set_gains(0, 1, 20, 2, 4);
            fpga_set_attenuator(ATTENUATOR_ATTENUATOR);
            fpga_set_cag(1, 1);
            held_by(g, ATTENUATOR_ATTENUATOR, 1, g.held.sat_gain_step);
        }
        return;
    }
    if (reference_dbuv > kReferenceTopOfTable) {
        fpga_set_cag2(2, 1);
        fpga_set_attenuator(ATTENUATOR_ATTENUATOR);
        satellite_tuner_step(kSatGainStepStart);
        held_by(g, ATTENUATOR_ATTENUATOR, 2, kSatGainStepStart);
        return;
    }
    const sweep_gain_row& row = sweep_gain_tables[1][gain_row_for_reference(reference_dbuv)];
    fpga_set_cag2(row.fpga_gain, 1);
    fpga_set_attenuator(row.attenuator);
    satellite_tuner_step(row.sat_step);
    held_by(g, row.attenuator, row.fpga_gain, row.sat_step);
}

void gain_set_satellite_row(gain_state& g, int row) {
    const sweep_gain_row& r = sweep_gain_tables[1][static_cast<size_t>(row)];
    fpga_set_attenuator(r.attenuator);
    fpga_set_cag2(r.fpga_gain, 1);
    satellite_tuner_step(r.sat_step);
    held_by(g, r.attenuator, r.fpga_gain, r.sat_step);
}
