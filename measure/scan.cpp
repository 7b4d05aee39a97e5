// The scan, plan learning and satellite test loops and the drivers of their screens.
#include "measure/scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/channel.h"
#include "core/config.h"
#include "core/front_end_tuning.h"
#include "core/gui_lock.h"
#include "core/languages.h"
#include "core/lnb_frequency.h"
#include "core/plan_record.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "core/utils.h"
#include "frontend/front_end.h"
#include "frontend/lnb.h"
#include "frontend/silabs_api.h"
#include "frontend/ter_tuner.h"
#include "measure/acquire.h"
#include "measure/analyser_view.h"
#include "measure/calibration.h"
#include "measure/constellation.h"
#include "measure/demod_cycle.h"
#include "measure/front_end_gain.h"
#include "measure/level.h"
#include "measure/satellite_table.h"
#include "measure/screen_link.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "records/plan_store.h"

namespace {

constexpr int kRangingSteps = 21;
constexpr int kLockCalls = 4;
constexpr unsigned kSettleCallMs = 50;
constexpr int kSteadyMerDelta = 10;  // 1.0 dB
constexpr int kSteadyMerMin = 50;    // 5.0 dB
constexpr int kPrerangingSweeps = 6;
constexpr int kFullSpanIndex = 7;
constexpr int kFullSpanKhz = 1250000;
constexpr int kLevelJump = 100;  // 10.0 dB
constexpr int kSatTestLevelMin = 379, kSatTestCnMin = 29;
constexpr int kOrbitalWaits = 200;
constexpr int kSatTestChannels = 16;
// The Satellite Test's rows take their C/N from the MER without a jitter: a row that an installer
// aims a dish by holds still from pass to pass on a steady signal.
constexpr int kSteadyJitter = 0;
constexpr int kSpectrumPassesPerCycle = 5;
constexpr uint32_t kLearningReferenceIfKhz = 1575000;
constexpr uint32_t kLearningReferenceBandwidth = 40000000;
constexpr unsigned kLeaveWaitMs = 100;

list_job_hooks g_hooks{};

bool stop_requested() {
    return g_hooks.stop_requested && g_hooks.stop_requested();
}

// A loop goes on while its screen has the focus, the thread runs and the user has not stopped it.
bool goes_on(int window) {
    if (stop_requested() || focused_window() != window) return false;
    const screen_link_hooks& s = screen_link();
    return !s.scan_get_state || s.scan_get_state(window) != 1;
}

// Judged by where the tuner is put: an analog channel's centre, not its vision carrier (Band I's E2
// has its vision carrier below the tuner's lowest frequency, its centre above it).
bool in_band(const channel_record& ch) {
    const uint32_t f = channel_centre_frequency(&ch);
    if (ch.satellite) return f >= kSatelliteLowHz && f <= kSatelliteHighHz;
    return f >= kTerrestrialLowHz && f <= kTerrestrialHighHz;
}

// Puts the tuner on a channel: a satellite one at its IF with its bandwidth, a terrestrial one in the
// measuring mode, an analog channel's window centred on the channel, as the level measurement expects.
void tune_channel(channel_record& ch) {
    if (ch.satellite)
        tune_frequency(channel_frequency(&ch), ch.bandwidth, BAND_SATELLITE, TUNER_MODE_DVB_S, TUNE_FULL,
                       &ch.rf_path);
    else
        tune_frequency(channel_centre_frequency(&ch), 10000000, BAND_TERRESTRIAL, TUNER_MODE_DVB_T, TUNE_FULL,
                       &ch.rf_path);
}

// LNB supply and DiSEqC switch for a satellite channel, the tuning, and a fresh measurement.
void prepare_channel(channel_record& ch) {
    if (ch.satellite) {
        if (lnb_mode_now() == LNB_MODE_AUTO) {
            printf("Eligiendo alimentacion %d\n", static_cast<int>(ch.polarisation));
            lnb_select_supply(static_cast<int>(ch.polarisation));
            sleep_ms(100);
        }
        if (const int diseqc = config_seen().diseqc; diseqc > 0) {
            printf("Enviando Diseqc %d\n", diseqc - 1);
            pthread_mutex_lock(&lnb_mutex);
            diseqc_switch_position(diseqc - 1, &ch);
            pthread_mutex_unlock(&lnb_mutex);
            sleep_ms(100);
        }
    }
    tune_channel(ch);
    measure_reset(&ch);
}

// An acquisition that leaves the tuner on the channel. A satellite channel whose noise is not known
// yet is swept around it, and the sweep leaves the tuner on its last step, up to half its span off
// the carrier: the AGC readings, the ranging, the lock and the levels that follow would all be taken
// there (a transponder learned 14 dB low, or not at all).
void acquire_on_channel(channel_record& ch, gain_state& gain) {
    const bool sweeps = ch.satellite && ch.noise_level == 0;
    spectrum_acquire(&ch, gain, 0, 0, 0, 0);
    if (sweeps) tune_channel(ch);
}

// Up to 21 ranging steps until one finds the gains steady, each followed by an AGC reading (and,
// with acquire, an acquisition); a stop requested meanwhile ends them after the step under way.
void range_attenuator(channel_record& ch, gain_state& gain, bool acquire) {
    for (int i = 0; i < kRangingSteps && !stop_requested(); ++i) {
        const int steady = attenuator_update(&ch, gain);
        gain_read_index(gain, ch);
        if (acquire) acquire_on_channel(ch, gain);
        if (steady) break;
    }
}

// The demodulator's initialising call (the next calls lock and measure).
void demodulator_initialise(channel_record& ch, gain_state& gain) {
    demod_reinit = 1;
    demod_lock_and_measure(&demod_front_end, &ch, gain, &demod_reinit, 0);
}

// The terrestrial gains held by the FPGA's gain word instead of the demodulator's AGC.
void terrestrial_fixed_gain(gain_state& gain) {
    SiLabs_API_TER_AGC_Enable_custom(&demod_front_end, 0);
    ter_tuner_set_agc_source(0, 1);
    gain_hold_default_word(gain, false, ter_default_cag);
}

// The error ratios of the channel's standard hold a value (those of every present ISDB-T layer).
bool ratios_filled(const channel_record& ch) {
    switch (ch.standard) {
        case SILABS_DVB_T:
        case SILABS_DVB_S:
            return ch.cber != 0 && ch.vber != 0;
        case SILABS_DVB_T2:
        case SILABS_DVB_S2:
            return ch.ldpc_ber != 0 && ch.bch_ber != 0;
        case SILABS_DVB_C:
            return ch.dvbc_ber != 0;
        case SILABS_MCNS:
            return ch.j83b_ber1 != 0;
        case SILABS_ISDB_T:
            for (int layer = 0; layer < 3; ++layer)
                if (ch.isdbt_constellation[layer] != -1 &&
                    (ch.isdbt_cber[layer] == 0 || ch.isdbt_vber[layer] == 0))
                    return false;
            return true;
        default:
            return true;
    }
}

// The settle calls a scan gives a locked channel: ISDB-T by its layers (those the lock
// found: before it, the record holds what the plan or the last scan said).
int settle_calls(const channel_record& ch) {
    if (ch.standard != STANDARD_ISDB_T) return 50;
    int calls = ch.isdbt_constellation[0] == -1 ? 25 : 75;
    for (int layer = 1; layer < 3; ++layer)
        if (ch.isdbt_constellation[layer] != -1) calls += 50;
    return calls;
}

// Locks with up to four calls ("LOCK" / "NO LOCK"); then, locked, up to settle_calls more 50 ms apart
// until the MER holds still above 5 dB and the ratios are filled. 1 when locked.
// A stop requested meanwhile ends the calls: the settling alone can last seconds.
int lock_and_settle(channel_record& ch, gain_state& gain) {
    int locked = 0;
    for (int i = 0; i < kLockCalls && !locked && !stop_requested(); ++i)
        locked = demod_lock_and_measure(&demod_front_end, &ch, gain, &demod_reinit, 1);
    puts(locked ? "LOCK" : "NO LOCK");
    if (!locked) return 0;
    int previous = ch.mer;
    const int calls = settle_calls(ch);
    for (int i = 0; i < calls && !stop_requested(); ++i) {
        sleep_ms(kSettleCallMs);
        if (!demod_lock_and_measure(&demod_front_end, &ch, gain, &demod_reinit, 1)) break;
        const bool steady = std::abs(ch.mer - previous) <= kSteadyMerDelta && ch.mer >= kSteadyMerMin;
        previous = ch.mer;
        if (steady && ratios_filled(ch)) break;
    }
    return 1;
}

// The C/N of a satellite channel from the full-span sweep: the channel's level over the band power
// of the sweep's floor, scaled by two thirds. (Against the sweep's peak, the strongest transponder
// would read a C/N of about 0 dB and never be locked by the test.)
void flat_band_cn(channel_record& ch, const satellite_preranging& pre) {
    const span_row& full = span_table[1][kFullSpanIndex];
    const int flat = flat_band_power(pre.floor_value, static_cast<int>(ch.bandwidth / 1000), kFullSpanKhz,
                                     rbw_from_index(full.fft_index, full.smoothing));
    ch.cn = std::max(((ch.level - flat) * 2) / 3, 0);
    ch.noise_level = ch.level - ch.cn;
}

// The C/N of a locked satellite channel from its MER, with a jitter of up to +-jitter tenths.
void mer_cn(channel_record& ch, int jitter) {
    ch.noise_level = ch.level - ch.mer - 10 - rand_range(-jitter, jitter);
    ch.cn = std::max(ch.level - ch.noise_level, 0);
}

// ---- satellite gain pre-ranging -------------------------------------------------------------------

// The gain row the last peak calls for, and the threshold its range ends at (tenths of a dB).
int preranging_row(const satellite_preranging& pre, int* threshold) {
    if (pre.peak < 600) {
        *threshold = 600;
        return 0;
    }
    const int row = std::clamp(pre.peak / 100 - 5, 0, kGainRows - 1);
    *threshold = (row + 6) * 100;
    return row;
}

// Applies the row's satellite gains to the front end and the gain state (the sweep corrects with them).
void apply_satellite_row(gain_state& gain, int row) {
    demod_sat_gain_word_held();
    SiLabs_API_SAT_AGC_Enable_custom(&demod_front_end, 0);
    gain_set_satellite_row(gain, row);
    sleep_ms(20);
}

// The lowest point of a window of the sweep that holds a measurement. The sweep's steps past the
// tuner's range (the top of the IF band in the full span) hold 0, no power at all: taken for the
// floor, they put the noise of every unlocked channel about 20 dB too low (an empty slot read a C/N
// of 13 dB). 0 when no point of the window was measured.
int16_t measured_minimum(const int16_t* trace, int centre, int half_width) {
    const int start = std::max(centre - half_width, 0);
    const int end = std::min(centre + half_width, kSpectrumTracePoints - 1);
    int16_t lowest = 0;
    for (int i = start; i <= end; ++i)
        if (trace[i] > 0 && (lowest == 0 || trace[i] < lowest)) lowest = trace[i];
    return lowest;
}

// One full-span sweep around the channel into the displayed trace: the new peak and minimum. The
// sweep leaves the tuner on its last step, at the top of the band: it goes back onto the channel,
// which is measured and locked next (a measurement that does not sweep, as a channel's with its noise
// known, would read whatever lies at the top of the band).
void full_span_sweep(channel_record& ch, const gain_state& gain, satellite_preranging& pre) {
    int16_t trace[kSweepMaxPoints] = {};
    uint32_t clip = 0;
    tuner_bridge_hold(1);
    const int points = spectrum_sweep(channel_frequency(&ch), kFullSpanIndex, &span_table[1][kFullSpanIndex],
                                      trace, &clip, &ch, &gain.held, 1, nullptr);
    tuner_bridge_hold(0);
    tune_channel(ch);
    if (points <= 0) return;
    {
        // The displayed trace is read under the GUI mutex.
        const gui_guard hold;
        std::copy_n(trace, kSpectrumTracePoints, spectrum_trace);
    }
    const int top = trace_argmax(trace, 132, 130, kSpectrumTracePoints);
    const int16_t floor = measured_minimum(trace, 132, 130);
    pre.floor_value = floor;
    pre.peak = trace[top] * 10 / 32;
    pre.minimum = floor * 10 / 32;
}

enum class preranging_rule { scan, learning };

// Pre-ranges the satellite gains from the last peak; with sweep, sweeps the full span and repeats by
// the loop's rule (at most six sweeps).
void satellite_preranging_run(channel_record& ch, gain_state& gain, satellite_preranging& pre, bool sweep,
                              preranging_rule rule) {
    for (int n = 0;; ++n) {
        int threshold = 0;
        apply_satellite_row(gain, preranging_row(pre, &threshold));
        if (!sweep || n == kPrerangingSweeps) return;
        full_span_sweep(ch, gain, pre);
        preranging_row(pre, &threshold);
        const bool settled = rule == preranging_rule::scan
                                 ? pre.peak <= threshold && pre.minimum >= threshold - 300
                                 : pre.peak >= threshold;
        if (settled) {
            apply_satellite_row(gain, preranging_row(pre, &threshold));
            return;
        }
    }
}

// Per loop kind: the scan's, the learning's and the satellite test's last peak.
satellite_preranging g_scan_pre, g_learning_pre, g_sat_test_pre;

void copy_back(channel_record& to, const channel_record& from, int window) {
    const gui_guard hold(true);
    if (focused_window() == window) to = from;
}

// A record that a list screen shows, which the GUI thread writes too (the level offset of its
// details), read under the GUI mutex.
channel_record read_shown(const channel_record& shown) {
    const gui_guard hold;
    return shown;
}

// The gain state the shared record holds now.
front_end_gain gains_of_current() {
    const gui_guard hold;
    return gain_of(current_channel);
}

// The rows of a plan that the loops use (the polarisation filter on a satellite plan).
int plan_rows(const plan_record* plan) {
    return plan ? plan_channel_count(plan) : 0;
}

}  // namespace

void list_job_set_hooks(const list_job_hooks& hooks) {
    g_hooks = hooks;
}

held_plan current_plan_held() {
    const plan_store_view view = plan_store_view_now();
    held_plan held;
    held.lists = view.lists;
    held.holder = view.current;
    held.plan = view.current.get();
    return held;
}

// ---- scan ------------------------------------------------------------------------------------------

namespace {

// The level traces a terrestrial multiplex's level and C/N are read from (their mean). A single
// trace's C/N wanders by up to 0.5 dB at a C/N of a few dB (its noise is read on the few points of its
// guard, and the carrier's power is what that noise leaves of the band); the mean of four, the span
// of Channel Info's running average, holds it within a few tenths.
constexpr int kScanDigitalTraces = 4;

// Ranges a terrestrial row's gains: the demodulator's for a digital channel the scan demodulates,
// else the fixed gains the level correction counts on.
void range_terrestrial_row(channel_record& ch, gain_state& gain, bool digital_demod) {
    attenuator_start(&ch, gain);
    if (digital_demod)
        demodulator_initialise(ch, gain);
    else
        terrestrial_fixed_gain(gain);
    range_attenuator(ch, gain, false);
}

// Ranges a satellite row's gains: the list's pre-ranging (swept again on the scan's first row when
// asked), then the demodulator's ranging, or the gain word the pre-ranging chose held.
void range_satellite_row(channel_record& ch, gain_state& gain, bool demodulator, bool sweep_again) {
    satellite_preranging_run(ch, gain, g_scan_pre, sweep_again, preranging_rule::scan);
    if (demodulator) {
        demodulator_initialise(ch, gain);
        range_attenuator(ch, gain, false);
    } else {
        demod_sat_gain_word_held();
        SiLabs_API_SAT_AGC_Enable_custom(&demod_front_end, 0);
        gain_rewrite_satellite_word(gain);
    }
}

// Classifies a row of no known kind from its level trace. Taken for digital, it got the
// demodulator's gains; an analog one is measured with the fixed gains its level correction counts on.
void classify_row(channel_record& ch, gain_state& gain, bool digital_demod) {
    spectrum_level_only(&ch, gain, 0, 0);
    if (ch.kind == CHANNEL_KIND_ANALOG && !ch.satellite && digital_demod) {
        terrestrial_fixed_gain(gain);
        range_attenuator(ch, gain, false);
    }
}

// Measures one row with the gains the row before left: the ranging, the kind, the lock when the
// scan demodulates, the level and C/N of the channel's own band. The row's record, which the list
// shows, takes the gain state it was measured with; the gains it leaves.
front_end_gain scan_row(channel_record& ch, const front_end_gain& gains, bool demodulator, bool sweep_again) {
    gain_state gain = gain_taken(ch);
    gain.held = gains;
    const bool classify = ch.kind != CHANNEL_KIND_ANALOG && ch.kind != CHANNEL_KIND_DIGITAL;
    if (classify) ch.kind = CHANNEL_KIND_DIGITAL;
    prepare_channel(ch);
    const bool digital_demod = ch.kind == CHANNEL_KIND_DIGITAL && demodulator;
    if (!ch.satellite)
        range_terrestrial_row(ch, gain, digital_demod);
    else
        range_satellite_row(ch, gain, demodulator, sweep_again);
    if (classify) classify_row(ch, gain, digital_demod);
    // At the fixed gain that the ranging chose for the power at the ADC, a strong neighbour's,
    // the channel's own input may lie under the ADC's floor: the gain word takes what the ADC can
    // take beside it. An analog channel is measured at the fixed gain its correction counts on.
    if (!ch.satellite && !digital_demod && ch.kind != CHANNEL_KIND_ANALOG) terrestrial_gain_word_lift(gain);
    const bool locked = ch.kind == CHANNEL_KIND_DIGITAL && demodulator && lock_and_settle(ch, gain);
    // The level and C/N of the channel's own band (a satellite channel's from a sweep around it);
    // a locked satellite channel's C/N from its MER.
    spectrum_acquire_traces(&ch, gain, kScanDigitalTraces);
    if (ch.satellite && demodulator && locked) mer_cn(ch, 5);
    gain_report(ch, gain);
    return gain.held;
}

}  // namespace

int scan_channels(plan_record* plan, int demodulator, int first_sweep) {
    if (!plan || !plan->channels) return 0;
    const screen_link_hooks& s = screen_link();
    const int rows = plan_rows(plan);
    front_end_gain gains = gains_of_current();
    int measured = 0;
    for (int row = 0; row < rows && goes_on(WINDOW_SYSTEM_SCAN); ++row) {
        channel_record* entry = plan_channel_at(plan->channels, row, plan->channel_count);
        if (!entry || entry->skip == 1) continue;
        if (s.scan_set_progress) s.scan_set_progress(WINDOW_SYSTEM_SCAN, row);
        request_focus_redraw();
        channel_record ch = read_shown(*entry);
        gains = scan_row(ch, gains, demodulator != 0, first_sweep && row == 0);
        copy_back(*entry, ch, WINDOW_SYSTEM_SCAN);
        ++measured;
    }
    demod_reinit = 1;
    return measured;
}

// ---- learning --------------------------------------------------------------------------------------

namespace {

// The polarisation of the current channel, the class of the learning's reference.
channel_pol_code current_polarisation() {
    const gui_guard hold;
    return current_channel.polarisation;
}

// Pre-ranges the satellite gains on the learning's reference: a carrier at its IF with its
// bandwidth, of the current channel's polarisation.
void prerange_learning_reference(channel_pol_code current_class) {
    channel_record reference{};
    reference.satellite = CHANNEL_SATELLITE;
    reference.bandwidth = kLearningReferenceBandwidth;
    reference.polarisation = current_class;
    reference.frequency = kLearningReferenceIfKhz * 1000;
    reference.frequency = lnb_if_to_freq(&reference, reference.frequency);
    gain_state gain = gain_taken(reference);
    satellite_preranging_run(reference, gain, g_learning_pre, true, preranging_rule::learning);
}

// What the learning hands from one row to the next.
struct learning_state {
    channel_record* result;
    int kept = 0;
    bool first = true;  // no channel tuned yet
    // The front end keeps the gains the last channel's ranging left: so does the record.
    front_end_gain gains;
};

// Tunes a row's channel with the gains the last one left, its kind learnt anew (a plan's own kind
// says nothing about what is on the air), and ranges its gains with acquisitions; the first channel
// of the learning starts the ranging.
void tune_and_range(channel_record& ch, gain_state& gain, learning_state& state) {
    ch.kind = CHANNEL_KIND_UNCLASSIFIED;
    printf("Sintonizamos %s\n", ch.name);
    prepare_channel(ch);
    gain.held = state.gains;
    if (state.first) {
        attenuator_start(&ch, gain);
        acquire_on_channel(ch, gain);
        attenuator_clip_force = 0;
        state.first = false;
    }
    if (!ch.satellite)
        terrestrial_fixed_gain(gain);
    else
        demodulator_initialise(ch, gain);
    range_attenuator(ch, gain, true);
    acquire_on_channel(ch, gain);
}

// Classifies the ranged channel with its acquisitions and tells whether the learning keeps it: an
// analog one, a terrestrial digital one, or a satellite digital one that locks within two calls.
bool classify_and_keep(channel_record& ch, gain_state& gain) {
    if (ch.kind != CHANNEL_KIND_ANALOG && ch.kind != CHANNEL_KIND_DIGITAL) acquire_on_channel(ch, gain);
    bool keep = false;
    if (ch.kind == CHANNEL_KIND_ANALOG) {
        acquire_on_channel(ch, gain);
        keep = true;
    } else if (ch.kind == CHANNEL_KIND_DIGITAL && !ch.satellite) {
        keep = true;
    } else if (ch.kind == CHANNEL_KIND_DIGITAL) {
        flat_band_cn(ch, g_learning_pre);
        for (int call = 0; call < 2 && !keep; ++call) {
            keep = demod_lock_and_measure(&demod_front_end, &ch, gain, &demod_reinit, 0) == 1;
            if (keep) break;
            acquire_on_channel(ch, gain);
            attenuator_update(&ch, gain);
        }
    }
    return keep;
}

// Adds a kept channel to the result and the learning's list.
void keep_learned(channel_record& ch, learning_state& state) {
    const screen_link_hooks& s = screen_link();
    ch.skip = 0;
    {
        // The list shows the records (under the GUI mutex) up to the count it is given.
        const gui_guard hold;
        state.result[state.kept++] = ch;
    }
    if (s.scan_set_count) s.scan_set_count(WINDOW_LEARNING_PLAN, state.kept);
    if (s.scan_select) s.scan_select(WINDOW_LEARNING_PLAN, state.kept - 1);
}

// Learns the plan's channels in band, row by row while the screen goes on: the count kept.
int learn_rows(plan_record* plan, learning_state& state) {
    const screen_link_hooks& s = screen_link();
    const int rows = plan_rows(plan);
    if (s.scan_set_total) s.scan_set_total(WINDOW_LEARNING_PLAN, rows);
    for (int row = 0; row < rows && goes_on(WINDOW_LEARNING_PLAN); ++row) {
        channel_record* entry = plan_channel_at(plan->channels, row, plan->channel_count);
        if (s.scan_set_progress) s.scan_set_progress(WINDOW_LEARNING_PLAN, row);
        if (!entry || !in_band(*entry)) continue;
        channel_record ch = *entry;
        gain_state gain = gain_taken(ch);
        tune_and_range(ch, gain, state);
        const bool keep = classify_and_keep(ch, gain);
        state.gains = gain.held;
        // A kept channel's record, which the list shows, takes the gain state it was learnt with.
        gain_report(ch, gain);
        if (keep) keep_learned(ch, state);
    }
    return state.kept;
}

}  // namespace

int learn_channels(channel_record* result) {
    const held_plan held = current_plan_held();
    plan_record* plan = held.plan;
    if (!plan || !plan->channels || !result) return 0;
    printf("Iniciando learning %d canales\n", plan->channel_count);
    // The kinds are learnt with the analog/digital setting on automatic, in this thread's copy of
    // the configuration only.
    config_record* own = config_own_copy();
    const config_admode_code admode = own ? own->admode : ADMODE_AUTO;
    if (own) own->admode = ADMODE_AUTO;
    const bool satellite = plan_is_satellite(*plan);
    const front_end_gain current_gains = gains_of_current();
    const channel_pol_code current_class = current_polarisation();
    if (satellite) prerange_learning_reference(current_class);
    learning_state state{.result = result, .gains = current_gains};
    const int kept = learn_rows(plan, state);
    if (own) own->admode = admode;
    demod_reinit = 1;
    return kept;
}

// ---- satellite test --------------------------------------------------------------------------------

void channel_field_mode(const channel_record* records, int count, int32_t* value, int* count_result) {
    int32_t best = kOrbitalUnknown;
    int best_count = 0;
    count = std::min(count, kSatTestChannels);
    for (int i = 0; i < count; ++i) {
        const int32_t v = records[i].orbital_position;
        if (v == kOrbitalUnknown) continue;
        int n = 0;
        for (int j = 0; j < count; ++j) n += records[j].orbital_position == v ? 1 : 0;
        if (n > best_count) best = v, best_count = n;
    }
    if (value) *value = best;
    if (count_result) *count_result = best_count;
}

std::string sat_test_message(int32_t position, int spectrum_passes, bool demodulator_passes) {
    if (position != kOrbitalUnknown) return satellite_position_text(position);
    std::string text = language_of(config_seen().lang).searching_word;
    if (demodulator_passes || spectrum_passes > 8)
        text += "...";
    else if (spectrum_passes >= 6)
        text += "..";
    else if (spectrum_passes >= 3)
        text += ".";
    return text;
}

namespace {

// The level change of a channel against its last pass, which ends the steadiness of the test.
void level_changed(const channel_record& ch, int before, int* steady) {
    if (steady && std::abs(ch.level - before) > kLevelJump) *steady = 0;
}

// A test channel's record, which the Satellite Test screen shows, written under the GUI mutex.
void store_test_channel(channel_record& to, const channel_record& from) {
    const gui_guard hold;
    to = from;
}

// The lock and the MER of a test channel's last demodulator pass, kept through a fresh measurement:
// they give a locked transponder its C/N from its MER on the spectrum passes too. Its height over the
// band's floor is no C/N (7 to 27 dB where the demodulator passes read 12 to 15, on one row in turn).
void keep_demodulator_finding(channel_record& ch, const channel_record& found) {
    ch.lock = found.lock;
    ch.mer = found.mer;
}

int sat_test_spectrum_pass(plan_record* plan, int sweep_again, int* steady) {
    front_end_gain gains = gains_of_current();
    int measured = 0;
    for (int i = 0; i < plan->channel_count && goes_on(WINDOW_SATELLITE_TEST); ++i) {
        channel_record ch = read_shown(plan->channels[i]);
        if (ch.skip == 1) continue;
        const int before = ch.level;
        const channel_record found = ch;
        gain_state gain = gain_taken(ch);
        gain.held = gains;
        prepare_channel(ch);
        keep_demodulator_finding(ch, found);
        satellite_preranging_run(ch, gain, g_sat_test_pre, sweep_again && measured == 0,
                                 preranging_rule::scan);
        ch.kind = CHANNEL_KIND_DIGITAL;
        demod_sat_gain_word_held();
        gain_rewrite_satellite_word(gain);
        // The C/N of the row's own band (the sweep around it): not of the full span, whose floor
        // lies under every transponder's; a locked transponder's from its MER.
        spectrum_acquire(&ch, gain, 0, 0, 0, 0);
        level_changed(ch, before, steady);
        if (ch.lock) mer_cn(ch, kSteadyJitter);
        gains = gain.held;
        // The test channel's record, which the screen shows, takes the gain state it was measured with.
        gain_report(ch, gain);
        store_test_channel(plan->channels[i], ch);
        ++measured;
    }
    return measured;
}

// The lock state and the position the shared record shows while a test channel is sought.
void show_test_lock(int locked) {
    const gui_guard hold;
    current_channel.lock = locked ? 1 : 0;
    if (!locked) current_channel.orbital_position = kOrbitalUnknown;
}

int32_t received_position() {
    const gui_guard hold;
    return current_channel.orbital_position;
}

uint32_t shown_frequency() {
    const gui_guard hold;
    return current_channel.frequency;
}

int g_sat_test_next = 0;  // the channel of the next demodulator pass

// Whether a test channel gets a demodulator pass: measured, and with a level and a C/N it could lock at.
bool demodulator_pass_due(const channel_record& test) {
    return test.skip != 1 && test.level > kSatTestLevelMin && test.cn > kSatTestCnMin;
}

// Ends the cycle of demodulator passes (the next begins at the first channel) when no channel after
// the one just passed gets a pass: channels at the end of the list that get none (an empty slot) must
// not keep the cycle from ending, and the spectrum passes from coming back.
void demodulator_cycle_ends_after(const plan_record* plan, int passed) {
    for (int i = passed + 1; i < plan->channel_count; ++i)
        if (demodulator_pass_due(read_shown(plan->channels[i]))) return;
    g_sat_test_next = 0;
}

// The next channel due a demodulator pass, from the one after the last passed, its shown record in
// test; -1 when none is, and the next cycle begins at the first channel.
int next_demodulator_channel(const plan_record* plan, channel_record& test) {
    const int n = plan->channel_count;
    for (int tried = 0; tried < n; ++tried) {
        const int i = g_sat_test_next % n;
        g_sat_test_next = (g_sat_test_next + 1) % n;
        test = read_shown(plan->channels[i]);
        if (!demodulator_pass_due(test)) continue;
        demodulator_cycle_ends_after(plan, i);
        return i;
    }
    g_sat_test_next = 0;
    return -1;
}

// The lock state the shared record shows.
void show_lock_state(int locked) {
    const gui_guard hold;
    current_channel.lock = locked ? 1 : 0;
}

// Tunes a test channel and ranges its gains for the demodulator: the tuning that its stream is read
// under.
uint32_t tune_test_channel(channel_record& ch, gain_state& gain) {
    ch.kind = CHANNEL_KIND_DIGITAL;
    show_lock_state(0);
    prepare_channel(ch);
    gain_measurement_reset(gain, ch.satellite);
    // Every channel ranges from the start state: the record's gain state is the spectrum pass's,
    // the front end's whatever the channel before left, and ranging from a record that does not
    // describe the front end measures the level with the wrong path's correction.
    gain_forget_attenuator(gain);
    attenuator_start(&ch, gain);
    // The test channel's stream is read under the shared record (its NIT gives the position).
    const uint32_t tuning = front_end_tuned(shown_frequency());
    demodulator_initialise(ch, gain);
    range_attenuator(ch, gain, false);
    return tuning;
}

// Up to 50 settle calls of a locked test channel, 50 ms apart, until its MER holds still above 5 dB
// and its error ratios before and after the inner code hold a value.
void settle_test_lock(channel_record& ch, gain_state& gain) {
    int previous = ch.mer;
    for (int call = 0; call < 50 && !stop_requested(); ++call) {
        sleep_ms(kSettleCallMs);
        demod_lock_and_measure(&demod_front_end, &ch, gain, &demod_reinit, 1);
        const bool pre = ch.cber != 0 || ch.ldpc_ber != 0 || ch.dvbc_ber != 0;
        const bool post = ch.vber != 0 || ch.bch_ber != 0 || ch.dvbc_ber != 0;
        const bool mer_steady = std::abs(ch.mer - previous) <= kSteadyMerDelta && ch.mer >= kSteadyMerMin;
        previous = ch.mer;
        if (mer_steady && pre && post) break;
    }
}

// Locks a tuned test channel afresh with up to four calls ("LOCK" / "NO LOCK"), shows the lock and,
// locked, settles it.
void lock_test_channel(channel_record& ch, gain_state& gain, uint32_t tuning) {
    measure_reset(&ch);
    gain_measurement_reset(gain, ch.satellite);
    show_test_lock(0);
    int locked = 0;
    for (int call = 0; call < kLockCalls && !locked && !stop_requested(); ++call)
        locked = demod_lock_and_measure(&demod_front_end, &ch, gain, &demod_reinit, 1);
    puts(locked ? "LOCK" : "NO LOCK");
    if (locked) front_end_locked(tuning);
    show_lock_state(locked);
    if (locked) settle_test_lock(ch, gain);
}

// Waits for a locked test channel's orbital position, which comes with the network information the
// MPEG thread reads from the stream, and prints the one received.
void await_orbital_position(channel_record& test, gain_state& gain) {
    for (int call = 0; call < kOrbitalWaits && test.lock && test.orbital_position == kOrbitalUnknown &&
                       goes_on(WINDOW_SATELLITE_TEST);
         ++call) {
        sleep_ms(kSettleCallMs);
        demod_lock_and_measure(&demod_front_end, &test, gain, &demod_reinit, 1);
        test.orbital_position = received_position();
    }
    const int32_t p = test.orbital_position;
    if (p != kOrbitalUnknown) printf("Posicion Orbital canal: %d.%d\n", p / 10, std::abs(p % 10));
}

int sat_test_demodulator_pass(plan_record* plan, int* steady) {
    channel_record test{};
    const int i = next_demodulator_channel(plan, test);
    if (i < 0) return 0;
    channel_record ch = test;
    gain_state gain = gain_taken(ch);
    const uint32_t tuning = tune_test_channel(ch, gain);
    // The thread is stopping: the lock, its settling and the wait for the position would
    // outlast the stop's join, and the channel keeps what it showed.
    if (stop_requested()) return 0;
    lock_test_channel(ch, gain, tuning);
    const int before = test.level;
    test = ch;
    await_orbital_position(test, gain);
    spectrum_acquire(&test, gain, 0, 0, 0, 0);
    level_changed(test, before, steady);
    // A transponder the demodulator did not lock has no MER to take a C/N from: it keeps the C/N
    // of its own band that the acquisition measured.
    if (test.lock) mer_cn(test, kSteadyJitter);
    // The test channel's record, which the screen shows, takes the gain state it was measured with.
    gain_report(test, gain);
    store_test_channel(plan->channels[i], test);
    return 1;
}

}  // namespace

int sat_test_channel(plan_record* test_plan, int kind, int sweep_again, int* steady) {
    if (!test_plan || !test_plan->channels || test_plan->channel_count == 0) return 0;
    const int measured = kind == 0 ? sat_test_spectrum_pass(test_plan, sweep_again, steady)
                                   : sat_test_demodulator_pass(test_plan, steady);
    demod_reinit = 1;
    return measured;
}

// ---- the screens' drivers ----------------------------------------------------------------------------

namespace {

// What the System Scan list was built from.
struct scan_list_key {
    plan_record* plan = nullptr;
    int band = -1, span = -1, digital = -1;
    bool operator==(const scan_list_key&) const = default;
};

// What the Satellite Test list was built from: the plan and the configured slots.
struct sat_test_key {
    plan_record* plan = nullptr;
    int count = -1;
    std::array<int32_t, kSatTestChannels> slots{};
    bool operator==(const sat_test_key&) const = default;
};

struct list_screens_state {
    // System Scan: the plan its list shows, held while it shows it.
    held_plan scan_plan;
    scan_list_key scan_key;
    bool scan_first = true;
    // Learning Plan: the learned records, which its list shows (and holds) until the next learning.
    bool learning_done = false;
    std::shared_ptr<std::vector<channel_record>> learned;
    // Satellite Test: the test channels, shared with its list in the same way.
    bool sat_test_entered = false;
    sat_test_key sat_test_list;
    std::unique_ptr<plan_record> sat_test_plan;
    std::shared_ptr<std::vector<channel_record>> sat_test_channels =
        std::make_shared<std::vector<channel_record>>();
    int sat_test_spectrum_passes = 0;  // since the screen was entered
    int sat_test_cycle_passes = 0;     // of the current cycle
    int sat_test_steady = 0;
    int sat_test_sweeps = 0;  // full-span sweeps in a row
    bool sat_test_sweep_next = true;
    bool sat_test_demodulator = false;
};
list_screens_state g_screens;

scan_list_key scan_key_of(plan_record* plan) {
    const config_record& c = config_seen();
    return {plan, c.band, c.scan_span, c.scan_digital};
}

// Hands a list screen its channel array with what keeps it alive (the screen holds it for as long as
// it shows it).
void show_plan(int window, std::shared_ptr<channel_record> channels, int rows, int count) {
    const screen_link_hooks& s = screen_link();
    if (s.scan_set_plan) s.scan_set_plan(window, std::move(channels), rows, count);
}

std::shared_ptr<channel_record> channels_of(const std::shared_ptr<std::vector<channel_record>>& records) {
    return std::shared_ptr<channel_record>(records, records->data());
}

}  // namespace

void system_scan_screen_pass() {
    if (!demod_firmware_loaded) return;
    held_plan held = current_plan_held();
    const scan_list_key key = scan_key_of(held.plan);
    if (!(key == g_screens.scan_key)) {
        g_screens.scan_plan = std::move(held);
        g_screens.scan_key = key;
        g_screens.scan_first = true;
        plan_record* plan = key.plan;
        show_plan(
            WINDOW_SYSTEM_SCAN,
            plan ? std::shared_ptr<channel_record>(g_screens.scan_plan.holder, plan->channels) : nullptr,
            plan_rows(plan), plan ? plan->channel_count : 0);
        if (plan && screen_link().scan_set_total)
            screen_link().scan_set_total(WINDOW_SYSTEM_SCAN, plan_rows(plan));
    }
    constellation_enable(key.digital);
    scan_channels(key.plan, key.digital, g_screens.scan_first ? 1 : 0);
    constellation_enable(0);
    g_screens.scan_first = false;
    if (screen_link().scan_set_progress) screen_link().scan_set_progress(WINDOW_SYSTEM_SCAN, -1);
}

void learning_plan_screen_pass() {
    if (!demod_firmware_loaded || g_screens.learning_done) return;
    const held_plan held = current_plan_held();
    plan_record* plan = held.plan;
    if (!plan) return;
    const screen_link_hooks& s = screen_link();
    // Fresh records for this learning; the list may still hold the last learning's until it is
    // handed these.
    g_screens.learned = std::make_shared<std::vector<channel_record>>(
        static_cast<size_t>(std::max<int>(plan->channel_count, 1)), channel_record{});
    std::vector<channel_record>& learned = *g_screens.learned;
    show_plan(WINDOW_LEARNING_PLAN, channels_of(g_screens.learned), 0, plan->channel_count);
    if (s.scan_set_state) s.scan_set_state(WINDOW_LEARNING_PLAN, 0);
    const int kept = learn_channels(learned.data());
    if (s.scan_set_state) s.scan_set_state(WINDOW_LEARNING_PLAN, 1);
    g_screens.learning_done = true;
    // The user includes or rejects channels until another full screen has the focus (a menu or a
    // window over this screen is not one).
    for (;;) {
        const int window = focused_window();
        if (stop_requested() || (window != WINDOW_LEARNING_PLAN && window != WINDOW_OTHER)) break;
        sleep_ms(kLeaveWaitMs);
    }
    std::vector<channel_record> plan_channels;
    {
        // The include flags were set on the GUI thread.
        const gui_guard hold;
        for (int i = 0; i < kept; ++i) {
            if (learned[static_cast<size_t>(i)].skip != 0) continue;
            channel_record ch = learned[static_cast<size_t>(i)];
            ch.id = static_cast<uint16_t>(plan_channels.size());
            plan_channels.push_back(ch);
        }
    }
    // The new plan takes the band, position and polarisation kind of the plan learned on, and joins
    // the list of the band in use at the save: a learning of the other band (the band changed while
    // the screen was shown) is not offered, as that list has no place for it.
    const held_plan now = current_plan_held();
    if (!now.plan || plan_is_satellite(*now.plan) != plan_is_satellite(*plan)) {
        if (!plan_channels.empty())
            puts("Learning Plan: the band changed since the learning, its plan is not offered");
        return;
    }
    if (!plan_channels.empty() && flag_get(remote_mode) == 0 && s.learned_plan_save)
        s.learned_plan_save(*plan, plan_channels.data(), static_cast<int>(plan_channels.size()), "CUSTOM");
}

namespace {

// The plan and the slots the configuration holds now.
sat_test_key sat_test_key_now() {
    sat_test_key key;
    key.plan = current_plan_held().plan;
    const gui_guard hold;
    key.count = std::clamp(config.scan_channels, 0, kSatTestChannels);
    std::copy_n(config.scan_channel_list, kSatTestChannels, key.slots.begin());
    return key;
}

// The test plan of the configured channels of the satellite plan. The settings applier entered the
// satellite band and corrected the slots within its plan as the pass began (settings_for_window).
void sat_test_enter() {
    int count = 0;
    auto channels = std::make_shared<std::vector<channel_record>>();
    const held_plan held = current_plan_held();
    plan_record* plan = held.plan;
    {
        const gui_guard hold;
        count = std::clamp(config.scan_channels, 0, kSatTestChannels);
        config_take_copy();
        if (plan && plan->channel_count > 0) {
            const int last = plan->channel_count - 1;
            for (int i = 0; i < count; ++i) {
                // A slot set past the plan's end since the pass began reads as its last channel too.
                const int slot = config.scan_channel_list[i];
                channels->push_back(plan->channels[slot >= 0 && slot <= last ? slot : last]);
            }
        }
    }
    printf("Enter sat test %d\n", count);
    for (channel_record& ch : *channels) measure_reset(&ch);
    auto test = std::make_unique<plan_record>();
    snprintf(test->name, sizeof test->name, "%s", "Sat.test.");
    test->flags = PLAN_FLAG_SATELLITE;
    test->channels = channels->data();
    test->channel_count = static_cast<uint16_t>(channels->size());
    g_screens.sat_test_plan = std::move(test);
    g_screens.sat_test_channels = channels;
    const int rows = static_cast<int>(channels->size());
    show_plan(WINDOW_SATELLITE_TEST, channels_of(channels), rows, rows);
    g_screens.sat_test_spectrum_passes = g_screens.sat_test_cycle_passes = 0;
    g_screens.sat_test_steady = 0;
    g_screens.sat_test_sweeps = 0;
    g_screens.sat_test_sweep_next = true;
    g_screens.sat_test_demodulator = false;
    g_sat_test_next = 0;
    g_screens.sat_test_list = sat_test_key_now();
    g_screens.sat_test_entered = true;
}

void sat_test_show_result() {
    const screen_link_hooks& s = screen_link();
    int32_t position = kOrbitalUnknown;
    int carrying = 0;
    const std::vector<channel_record>& channels = *g_screens.sat_test_channels;
    const int n = static_cast<int>(channels.size());
    channel_field_mode(channels.data(), n, &position, &carrying);
    const std::string text =
        sat_test_message(position, g_screens.sat_test_spectrum_passes, g_screens.sat_test_demodulator);
    const unsigned colour = carrying >= (n + 1) / 2 && position != kOrbitalUnknown ? kSatTestConfirmedColour
                                                                                   : kSatTestTentativeColour;
    if (s.scan_set_message) s.scan_set_message(WINDOW_SATELLITE_TEST, text.c_str(), colour);
}

}  // namespace

void satellite_test_screen_pass() {
    if (!demod_firmware_loaded) return;
    // A list configured anew (by the remote side, or while the screen was left for less than a pass)
    // is tested from its start.
    if (!g_screens.sat_test_entered || !(sat_test_key_now() == g_screens.sat_test_list)) sat_test_enter();
    plan_record* plan = g_screens.sat_test_plan.get();
    if (!plan || plan->channel_count == 0) return;
    if (!g_screens.sat_test_demodulator) {
        {
            // A fresh measurement each spectrum pass; the satellite found stays known, and so does
            // what the last demodulator pass found.
            const gui_guard hold;
            for (channel_record& ch : *g_screens.sat_test_channels) {
                const channel_record found = ch;
                measure_reset(&ch);
                ch.orbital_position = found.orbital_position;
                keep_demodulator_finding(ch, found);
            }
        }
        const bool sweep = g_screens.sat_test_sweep_next;
        g_screens.sat_test_steady = 1;
        sat_test_channel(plan, 0, sweep ? 1 : 0, &g_screens.sat_test_steady);
        // Another full-span sweep next pass while this one found the gains out of their range, at most
        // six passes in a row.
        int threshold = 0;
        preranging_row(g_sat_test_pre, &threshold);
        const bool out_of_range = g_sat_test_pre.peak > threshold || g_sat_test_pre.minimum < threshold - 300;
        g_screens.sat_test_sweeps = sweep && out_of_range ? g_screens.sat_test_sweeps + 1 : 0;
        g_screens.sat_test_sweep_next =
            sweep && out_of_range && g_screens.sat_test_sweeps < kPrerangingSweeps;
        ++g_screens.sat_test_spectrum_passes;
        ++g_screens.sat_test_cycle_passes;
        if (g_screens.sat_test_steady || g_screens.sat_test_cycle_passes >= kSpectrumPassesPerCycle)
            g_screens.sat_test_demodulator = true, g_sat_test_next = 0;
    } else {
        sat_test_channel(plan, 1, 0, &g_screens.sat_test_steady);
        if (g_sat_test_next == 0) {
            // A cycle over the channels is complete: the details show, and the spectrum passes again.
            if (screen_link().scan_set_detail) screen_link().scan_set_detail(WINDOW_SATELLITE_TEST, 1);
            g_screens.sat_test_demodulator = false;
            g_screens.sat_test_cycle_passes = 0;
        }
    }
    sat_test_show_result();
}

void list_screens_left() {
    g_screens.scan_key = scan_list_key{};
    g_screens.scan_plan = held_plan{};
    g_screens.learning_done = false;
    g_screens.sat_test_entered = false;
}
