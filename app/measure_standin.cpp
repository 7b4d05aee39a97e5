// The measurement stand-ins of the spectrum and constellation threads.
#include "app/measure_standin.h"

#include <cstdio>

#include "core/channel.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/system_flags.h"
#include "core/utils.h"
#include "frontend/front_end.h"
#include "frontend/lnb.h"
#include "measure/acquire.h"
#include "measure/adc_capture.h"
#include "measure/calibration.h"
#include "measure/demod_cycle.h"
#include "measure/level.h"
#include "measure/spectrum_view.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "records/plan_store.h"

namespace {

constexpr unsigned kSpectrumPassMs = 150;
constexpr unsigned kConstellationPassMs = 100;
constexpr unsigned kConstellationIdleMs = 1000;

// Remote-mode values of the screens (launcher item + 1).
constexpr int kChannelInfo = 1, kMpeg = 3, kConstellation = 7, kEchoes = 8;

bool measuring_screen(int mode) {
    return mode == kChannelInfo || mode == kConstellation || mode == kEchoes;
}
bool tuning_screen(int mode) {
    return measuring_screen(mode) || mode == kMpeg;
}

// What makes a retune: the channel and the settings the tuning depends on.
struct tuned_for {
    uint32_t frequency = 0, bandwidth = 0, satellite = 0, polarisation = 0;
    bool analog = false;
    int network = -1, cable = -1;
    bool operator==(const tuned_for&) const = default;
};

tuned_for tuning_of(const channel_record& ch) {
    return {ch.frequency, ch.bandwidth,       ch.satellite,         ch.polarisation,
            ch.kind == 1, config.ter_network, config.cable_standard};
}

struct spectrum_pass_state {
    tuned_for tuned;
    bool valid = false;
    int dc = 0;
    int ranging = 0;
    bool noise_while_locked = false;  // the satellite noise was swept while the channel was locked
};

// The channel put on the front end: supply, tuning, attenuator start, a fresh measurement.
void retune(spectrum_pass_state& st, channel_record& ch) {
    // The key of what is tuned now: the record may change while this runs (a remote command).
    st.tuned = tuning_of(ch);
    demod_seek_abort(0);
    demod_reinit = 1;
    tune_satellite_reinit();
    const uint32_t f = channel_frequency(&ch);
    st.dc = 0;
    if (ch.satellite) {
        // Without the settings applier nothing has chosen a supply: the channel's own class.
        if (lnb_record.mode == LNB_MODE_OFF) lnb_record.mode = LNB_MODE_AUTO;
        lnb_select_supply(static_cast<int>(ch.polarisation));
        tune_frequency(f, ch.bandwidth, 1, 5, 0, &ch.rf_path);
        fpga_set_filter(6);
        st.dc = adc_mean();
        fpga_set_filter(ch.rf_path);
    } else if (ch.kind == 1) {
        tune_frequency(f + ch.bandwidth / 2 - 1250000, 10000000, 0, kTunerModeLevel, 0, &ch.rf_path);
    } else {
        tune_frequency(f, ch.bandwidth, 0, 1, 0, &ch.rf_path);
    }
    sleep_ms(250);
    if (ch.kind == 1 && !ch.satellite) {
        set_gains_for_level(spectrum_get_ref_level());
    } else {
        attenuator_start(&ch);
    }
    agc_index_read(&demod_front_end, &ch, &ch.agc_index);
    measure_reset(&ch);
    // A new channel's satellite C/N comes from a sweep of its own.
    ch.noise_level = 0;
    st.noise_while_locked = false;
    st.valid = true;
    st.ranging = ch.satellite ? 41 : 36;
}

void range(spectrum_pass_state& st, channel_record& ch) {
    if (ch.kind == 1 || ++st.ranging <= 40) return;
    const int tries = ch.satellite ? 1 : 21;
    for (int i = 0; i < tries; ++i) {
        const int steady = attenuator_update(&ch);
        agc_index_read(&demod_front_end, &ch, &ch.agc_index);
        if (steady) break;
    }
    st.ranging = ch.satellite ? 40 : 30;
}

void spectrum_pass(spectrum_pass_state& st, int mode) {
    channel_record& ch = current_channel;
    if (!st.valid || !(tuning_of(ch) == st.tuned)) {
        retune(st, ch);
        return;
    }
    if (!measuring_screen(mode)) return;
    agc_index_read(&demod_front_end, &ch, &ch.agc_index);
    if (ch.settling == 1) {
        ch.settling = 2;
        return;
    }
    range(st, ch);
    // A satellite channel's noise comes from a sweep corrected with its AGC index, which is known once
    // the demodulator runs its band's standard: until the lock every pass sweeps again, and the first
    // pass after it sweeps once more.
    if (ch.satellite && (!ch.lock || !st.noise_while_locked)) {
        ch.noise_level = 0;
        st.noise_while_locked = ch.lock != 0;
    }
    const bool sweeps = ch.satellite && ch.noise_level == 0;
    if (spectrum_acquire(&ch, 0, 0, 0, st.dc)) ch.settling = 0;
    // The satellite acquisition sweeps around the channel: the tuner goes back onto it.
    if (sweeps) tune_frequency(channel_frequency(&ch), ch.bandwidth, 1, 5, 0, &ch.rf_path);
}

// The digital results of the cycle's copy back into the shared record.
void copy_digital(channel_record& to, const channel_record& from) {
    to.lock = from.lock;
    to.standard = from.standard;
    to.symbol_rate = from.symbol_rate;
    to.constellation = from.constellation;
    to.code_rate = from.code_rate;
    to.fft_mode = from.fft_mode;
    to.guard_interval = from.guard_interval;
    to.guard_duration = from.guard_duration;
    to.cell_id = from.cell_id;
    to.rotated = from.rotated;
    for (int i = 0; i < 3; ++i) {
        to.isdbt_constellation[i] = from.isdbt_constellation[i];
        to.isdbt_code_rate[i] = from.isdbt_code_rate[i];
        to.isdbt_cber[i] = from.isdbt_cber[i];
        to.isdbt_vber[i] = from.isdbt_vber[i];
    }
    to.mer = from.mer;
    to.link_margin = from.link_margin;
    to.cber = from.cber;
    to.vber = from.vber;
    to.ldpc_ber = from.ldpc_ber;
    to.bch_ber = from.bch_ber;
    to.dvbc_ber = from.dvbc_ber;
    to.j83b_ber1 = from.j83b_ber1;
    to.j83b_ber2 = from.j83b_ber2;
    to.errored_packets = from.errored_packets;
    to.frequency_offset = from.frequency_offset;
}

}  // namespace

void spectrum_standin_run(worker_thread& self) {
    fpga_load_gain_table();
    db_window_table_init();
    fpga_adc_mode(0);
    calibration_load_all();
    attenuator_start(&current_channel);
    spectrum_pass_state st;
    while (!worker_idle(self, kSpectrumPassMs)) {
        const int mode = flag_get(remote_mode);
        if (!tuning_screen(mode)) {
            st.valid = false;
            continue;
        }
        spectrum_pass(st, mode);
    }
    fft_free();
}

void constellation_standin_run(worker_thread& self) {
    unsigned period = kConstellationIdleMs;
    while (!worker_idle(self, period)) {
        const int mode = flag_get(remote_mode);
        if (!measuring_screen(mode) || current_channel.kind == 1) {
            period = kConstellationIdleMs;
            continue;
        }
        period = kConstellationPassMs;
        channel_record copy = current_channel;
        demod_lock_and_measure(&demod_front_end, &copy, &demod_reinit, 1);
        // The record may have moved to another channel meanwhile: its results are not this one's.
        if (copy.frequency == current_channel.frequency && copy.satellite == current_channel.satellite)
            copy_digital(current_channel, copy);
    }
}
