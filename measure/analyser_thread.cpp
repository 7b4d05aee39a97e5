// The spectrum thread.
#include "measure/analyser_thread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/beeper.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/events.h"
#include "core/fpga.h"
#include "core/front_end_tuning.h"
#include "core/gui_lock.h"
#include "core/refresh.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "core/utils.h"
#include "frontend/front_end.h"
#include "frontend/lnb.h"
#include "frontend/scr.h"
#include "frontend/scr_store.h"
#include "frontend/silabs_api.h"
#include "measure/acquire.h"
#include "measure/adc_capture.h"
#include "measure/analyser_view.h"
#include "measure/calibration.h"
#include "measure/constellation.h"
#include "measure/demod_cycle.h"
#include "measure/echo.h"
#include "measure/front_end_gain.h"
#include "measure/level.h"
#include "measure/scan.h"
#include "measure/screen_link.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "records/quality_verdict.h"

namespace {

constexpr unsigned kPassMs = 150;
constexpr unsigned kPauseStepMs = 500;
constexpr unsigned kRetuneSettleMs = 250;
constexpr unsigned kSatelliteResettleMs = 500;
constexpr uint32_t kSweepTuningBandwidth = 10000000;
constexpr uint32_t kSatelliteSweepBandwidthMin = 5000000;
constexpr uint32_t kSatelliteFrequencyModeBandwidth = 60000000;
constexpr int kAnyClass = 4;
constexpr int kReferenceLow = 50, kReferenceHighTerrestrial = 120, kReferenceHighSatellite = 110;
constexpr int kPeakRing = 8;
constexpr int kRangingAfterRetuneTer = 36, kRangingAfterRetuneSat = 41;
constexpr int kRangingRestartTer = 30, kRangingRestartSat = 40, kRangingDue = 40;
constexpr int kClipPassesBeforeForce = 3;
constexpr int kUnlockedPassesBeforeRetune = 6;
constexpr int kLevelJumpPasses = 4;
// The passes after a satellite retune that wait, unmeasured, for the demodulator's re-initialisation
// (it comes within about a second); a re-initialisation that never comes no longer holds them back.
constexpr int kReinitWaitPasses = 20;
constexpr int kLevelJump = 100, kLevelJumpFloor = 451;  // 10.0 dB, 45.1 dBuV
constexpr int16_t kSatelliteClipTrace = 1443;           // 45.1 dB in 1/32 dB

worker_thread g_worker{"qv7_spectrum"};
// Set when the pass's redraw was dropped because the last honoured request was too recent.
bool g_redraw_dropped = false;
channel_record* g_record = &current_channel;
pthread_mutex_t* g_gui_mutex = nullptr;
pthread_cond_t* g_gui_cond = nullptr;
std::atomic<int> g_lnb_fault{0};

const worker_stop_texts kStopTexts = {"qv7_spectrum_stop: cancelling thread ...", "pthread_join",
                                      "\nWarning: spectrum thread not responding. Force kill!!", true};

// What the front end was last put on; a difference in the fields a path compares retunes.
struct tuning_memory {
    bool valid = false;
    int polarisation_class = -1;
    uint32_t frequency = 0, bandwidth = 0;
    int mode = -1, kind = -1, reference = -1, network = -1, cable = -1;
};

struct spectrum_state {
    tuning_memory tuned;
    // The class and frequency the LNB supply and switches were last applied for. They need the
    // demodulator's firmware (the tone and DiSEqC go through it): a channel tuned before it ran
    // gets them on the first pass after, though its tuning is unchanged.
    tuning_memory switched;
    // What the last pass saw, for the resends.
    uint32_t channel_frequency = 0;
    // The record's channel frequency when this pass began: what a tuning of this pass is for.
    uint32_t record_frequency = 0;
    int diseqc = -1;
    bool resend_diseqc = false, resend_scr = false;
    // The sweep history (one trace) and the peak ring of the displayed traces.
    std::vector<int16_t> history = std::vector<int16_t>(kSweepMaxPoints, 0);
    int peaks[kPeakRing] = {};
    int peak_index = 0, peak_count = 0;
    int clipped_passes = 0;  // consecutive clipped passes of the reference ranging
    bool clip_latch = false;
    // The satellite DC offset and the per-step DC array of the satellite sweep, with what it was
    // made for.
    int dc_offset = 0;
    std::vector<int32_t> dc_steps;
    int dc_span = -1, dc_reference = -1;
    uint32_t dc_frequency = 0;
    // Counters of the measuring path.
    int ranging = kRangingAfterRetuneTer;
    int clipped_satellite_passes = 0;
    int unlocked_passes = 0;
    int level_jump_passes = 0;
    // The window of the last pass: a list screen entered straight from another starts afresh.
    int last_window = -1;
    int reinit_wait_passes = 0;
    int remembered_level = 0;
    bool noise_while_locked = false;  // the satellite noise was swept with the demodulator locked
    // The last span setting that could not be swept (reported once).
    int bad_span = -1;
    // The level offset applied last.
    int tpo_offset = -1;
    config_mode_code tuning_mode = code_from<config_mode_code>(-1);  // none before the first pass
    // The pass cleared its channel's measurements (a retune).
    bool measures_reset = false;
    // What the pass's analysis found the channel's trace to carry (kTraceUndecided: nothing told, or
    // no analysis this pass), and the user's analog/digital setting (the pass's own copy of the
    // configuration may take every channel for digital).
    int verdict = kTraceUndecided;
    bool analysed = false;
    config_admode_code user_admode = ADMODE_AUTO;
    // The carrier a channel taken for digital shows (the screens that show digital channels only):
    // an analog one is measured by its vision carrier. For the tuning it was seen on.
    bool shows_analog = false;
    uint32_t shows_frequency = 0;
    // The demodulator's try on a channel whose trace tells no kind, on Auto.
    struct {
        uint32_t frequency = 0, bandwidth = 0;  // the tuning it is for
        bool decided = false;  // the trace told the kind, or the demodulator locked the channel
        bool tried = false;    // a try ended without a lock
        bool active = false;
        channel_kind_code kind_before = CHANNEL_KIND_UNCLASSIFIED;
        uint32_t seeks_at_start = 0;
    } trial;
    // The gain state the sweep put the front end on (`set_gains_for_level`), which its level
    // correction reads: the shared record's AGC index is also the demodulator cycle's, which reads
    // the demodulator's own AGC even while the sweep's gain word holds the gain stage.
    front_end_gain sweep_gains;
    // The pass's gain state of its copy of the shared record: taken with the copy at the pass's start,
    // changed through the gain owner as the pass measures, and reported with the pass's results.
    gain_state gain;
};
spectrum_state g_state;

bool satellite(const channel_record& ch) {
    return ch.satellite != CHANNEL_TERRESTRIAL;
}

int reference_maximum(const channel_record& ch) {
    return satellite(ch) ? kReferenceHighSatellite : kReferenceHighTerrestrial;
}

// The user band's frequency while SCR is on with a valid slot, else 0.
uint32_t scr_frequency() {
    const int band = scr_user_band_get();
    if (scr_active_get() && band >= 0 && scr_current && band < scr_current->band_count)
        return scr_current->frequencies[band] * 1000000u;
    return 0;
}

bool scr_slot_valid() {
    return scr_frequency() != 0;
}

struct lnb_hold {
    lnb_hold() { pthread_mutex_lock(&lnb_mutex); }
    ~lnb_hold() { pthread_mutex_unlock(&lnb_mutex); }
    lnb_hold(const lnb_hold&) = delete;
    lnb_hold& operator=(const lnb_hold&) = delete;
};

// ---- tuning the settings in ------------------------------------------------------------------------

// The bandwidth of the current plan channel, or 0 (no plan, or no channel chosen).
uint32_t current_plan_channel_bandwidth() {
    const plan_store_view view = plan_store_view_now();
    const int index = view.channel_index[config_seen().band == BAND_SATELLITE ? 1 : 0];
    const plan_record* plan = view.current.get();
    if (!plan || !plan->channels || index < 0 || index >= plan->channel_count) return 0;
    return plan->channels[index].bandwidth;
}

// ---- the LNB, DiSEqC and SCR ------------------------------------------------------------------------

// After an LNB fault: the supply back to its voltage, and the switch commands sent again.
void after_lnb_fault(spectrum_state& st) {
    if (!g_lnb_fault.exchange(0)) return;
    {
        lnb_hold hold;
        lnb_wait_voltage();
    }
    if (config_seen().diseqc > 0) {
        puts("Vamos a reenviar DiseqC");
        st.resend_diseqc = true;
    }
    if (scr_slot_valid()) {
        puts("Vamos a reenviar SCR");
        st.resend_scr = true;
    }
}

// The supply, DiSEqC switch or SCR command a satellite channel needs when its class, frequency or a
// resend changed.
void satellite_switches(spectrum_state& st, const channel_record& ch, int cls, uint32_t f) {
    const bool changed = !st.tuned.valid || !st.switched.valid || cls != st.switched.polarisation_class ||
                         f != st.switched.frequency || st.resend_diseqc || st.resend_scr;
    if (!changed) return;
    st.switched.valid = true;
    st.switched.polarisation_class = cls;
    st.switched.frequency = f;
    if (!scr_active_get()) {
        if (lnb_mode_now() == LNB_MODE_AUTO) lnb_select_supply(cls);
        if (config_seen().diseqc > 0) {
            lnb_hold hold;
            diseqc_switch_position(config_seen().diseqc - 1, &ch);
        }
    } else if (st.resend_scr) {
        scr_slot_update(scr_user_band_get(), 1, &ch);
    }
}

// ---- the reference level ---------------------------------------------------------------------------

// The top of the last displayed trace (dB) into the ring of peaks.
int note_peak(spectrum_state& st) {
    const int m = trace_max(spectrum_trace, kSpectrumTracePoints) / 32;
    st.peaks[st.peak_index] = m;
    st.peak_index = (st.peak_index + 1) % kPeakRing;
    st.peak_count = std::min(st.peak_count + 1, kPeakRing);
    return m;
}

// True when the sweep clipped, or (satellite, low reference) the level trace's middle half rises past
// the clip mark; counts the clipped passes in a row.
bool count_clipping(spectrum_state& st, const channel_record& ch, int r, bool clipped) {
    if (satellite(ch) && r < 61 && trace_max(spectrum_level_trace + 64, 128) > kSatelliteClipTrace)
        clipped = true;
    st.clipped_passes = clipped ? st.clipped_passes + 1 : 0;
    return clipped;
}

// The peak under which the clip latch lets the reference fall again.
int latch_release_peak(const channel_record& ch, int span_index, int r) {
    if (satellite(ch)) return r - 35;
    if (span_index >= 2 && r - 45 <= 22) return 28;
    return r - 40;
}

// Where the ring of peaks lies against the reference r.
struct peak_ring_verdict {
    bool all_above = false;  // every peak at least 2 dB over the reference
    bool all_below = false;  // every peak more than 14 dB under it
};

peak_ring_verdict judge_peaks(const spectrum_state& st, int r) {
    peak_ring_verdict v{st.peak_count > 0, st.peak_count > 0};
    for (int i = 0; i < st.peak_count; ++i) {
        v.all_above = v.all_above && st.peaks[i] >= r + 2;
        v.all_below = v.all_below && st.peaks[i] < r - 14;
    }
    return v;
}

// The automatic reference: 10 dB up when the peaks stand over it or the sweeps clip pass after pass
// (which latches it), 10 dB down when they all lie far under it and no latch holds.
int automatic_reference(spectrum_state& st, const channel_record& ch, int span_index, int m, int r) {
    if (m <= latch_release_peak(ch, span_index, r)) st.clip_latch = false;
    const peak_ring_verdict peaks = judge_peaks(st, r);
    const bool clip_rise = (satellite(ch) && st.clipped_passes == 3) || st.clipped_passes >= 4;
    if (peaks.all_above || clip_rise) {
        if (clip_rise) st.clip_latch = true;
        return std::min(r + 10, reference_maximum(ch));
    }
    if (peaks.all_below && r > kReferenceLow && !st.clip_latch) return r - 10;
    return r;
}

// A fixed reference; one below the scale's bottom (a level offset) would name no gain row.
int fixed_reference(const channel_record& ch) {
    return std::clamp(10 * config_seen().spect_reflev + 40 - ch.level_offset, kReferenceLow,
                      reference_maximum(ch));
}

// The clip warning and a changed reference to the screen.
void show_reference(const spectrum_state& st, int before, int r, bool clipped) {
    const screen_link_hooks& s = screen_link();
    if (s.spectrum_set_warning) s.spectrum_set_warning(st.clip_latch || clipped ? 1 : 0);
    if (r != before) {
        spectrum_set_ref_level(r);
        if (s.spectrum_set_reference) s.spectrum_set_reference();
    }
}

// Ranges the Spectrum screen's reference level by the peaks of the last displayed traces and the
// clipping of the sweeps.
void range_reference(spectrum_state& st, const channel_record& ch, int window, int span_index, bool clipped) {
    const int m = note_peak(st);
    const int before = spectrum_get_ref_level();
    int r = before;
    if (config_seen().spect_reflev == 0 || window != WINDOW_SPECTRUM) {
        clipped = count_clipping(st, ch, r, clipped);
        r = automatic_reference(st, ch, span_index, m, r);
    } else {
        r = fixed_reference(ch);
    }
    show_reference(st, before, r, clipped);
}

// The antenna-aiming tone: its pulse period follows the trace's top, the level or the C/N verdict.
void aim_antenna(const channel_record& ch) {
    if (config_seen().aim_antenna < 1 || config_seen().aim_antenna > 3 || events_record.lnb_short_circuit)
        return;
    const int r = spectrum_get_ref_level();
    int v = 0;
    switch (config_seen().aim_antenna) {
        case 1:
            v = trace_max(spectrum_trace, kSpectrumTracePoints) * 10 / 32;
            break;
        case 2:
            v = ch.kind == CHANNEL_KIND_ANALOG ? ch.analog_level : ch.level;
            // A channel not measured yet keeps the tone as it is until its level comes.
            if (v == kLevelUnmeasured) return;
            break;
        default: {
            const int verdict = measure_verdict(ch, MEASURE_CN);
            v = verdict == VERDICT_GOOD ? 10 * r : verdict == VERDICT_MARGINAL ? (r - 20) * 10 : r - 40;
            break;
        }
    }
    sound_set(400, 3000, (100 - (v - 10 * (r - 40)) / 3) * 10, 2, 1);
}

// ---- acquisitions -----------------------------------------------------------------------------------

// An acquisition of the channel's level side. The analog trace is captured only for a channel taken
// for analog: a pass whose analysis found the channel analog while it was taken for another kind read
// the vision and sound carriers off the trace of another capture (the channel before's, or this
// one's long before). Those values are not the channel's: they stay unmeasured, and out of the
// running average, until the next pass, tuned for the analog kind, captures the trace for them.
void acquire(spectrum_state& st, channel_record& ch, int display, int dc) {
    const channel_kind_code kind_taken = ch.kind;
    st.analysed = spectrum_acquire(&ch, st.gain, display, 0, 0, dc) == 1;
    if (st.analysed) st.verdict = spectrum_analyse_verdict();
    if (kind_taken == CHANNEL_KIND_ANALOG || ch.kind != CHANNEL_KIND_ANALOG) return;
    channel_live_clear(ch, CHANNEL_CLEAR_UNMEASURED_LEVELS);
    spectrum_analyse_reset();
}

// ---- the Spectrum screen (and analog channels on the measurement screens) ------------------------

void remember_tuning(spectrum_state& st, const tuning_memory& key) {
    st.tuned = key;
    st.tuned.valid = true;
    st.resend_diseqc = st.resend_scr = false;
}

// What a sweep of the pass is made of: the span, its row of the span table, the tuning bandwidth and
// the reference level whose gains it sweeps with.
struct sweep_plan {
    int span_index = -1;
    const span_row* row = nullptr;
    uint32_t bandwidth = 0;
    int reference = 0;
};

// The span the window sweeps (the Spectrum screen's setting, else the band's own); -1 for a span
// setting out of the table, reported once per setting so that the pass keeps its period instead of
// flooding the console.
int sweep_span(spectrum_state& st, int window, bool sat) {
    const int span_index = window == WINDOW_SPECTRUM ? config_seen().span : (sat ? 4 : 0);
    if (span_index < 0 || span_index > 7) {
        if (span_index != st.bad_span)
            printf("Error in composicion_espectro: valor de span erroneo (%d)!!!!\n", span_index);
        st.bad_span = span_index;
        return -1;
    }
    st.bad_span = -1;
    return span_index;
}

sweep_plan plan_sweep(int span_index, bool sat) {
    sweep_plan plan;
    plan.span_index = span_index;
    plan.row = &span_table[sat ? 1 : 0][span_index];
    plan.bandwidth =
        sat ? std::max<uint32_t>(plan.row->step_hz, kSatelliteSweepBandwidthMin) : kSweepTuningBandwidth;
    plan.reference = spectrum_get_ref_level();
    return plan;
}

// A satellite sweep's per-step DC array starts afresh for another span, reference or frequency.
void renew_dc_steps(spectrum_state& st, const sweep_plan& plan, uint32_t f) {
    if (plan.span_index == st.dc_span && plan.reference == st.dc_reference && f == st.dc_frequency) return;
    st.dc_steps.assign(plan.row->steps, 0);
    st.dc_span = plan.span_index, st.dc_reference = plan.reference, st.dc_frequency = f;
}

// The front end on the sweep's tuning and reference gains: tuned and set afresh when the tuning
// changed (or a switch command is due), else the record takes back the gain state the sweep holds.
void hold_sweep_tuning(spectrum_state& st, channel_record& ch, const sweep_plan& plan, int cls, uint32_t f) {
    const bool sat = satellite(ch);
    const tuning_memory key{
        true,          cls, f, plan.bandwidth, TUNER_MODE_LEVEL, ch.kind, plan.reference, st.tuned.network,
        st.tuned.cable};
    const tuning_memory& t = st.tuned;
    const bool same = t.valid && t.polarisation_class == cls && t.frequency == f &&
                      t.bandwidth == plan.bandwidth && t.mode == TUNER_MODE_LEVEL &&
                      t.kind == code_value(ch.kind) && t.reference == plan.reference && !st.resend_diseqc &&
                      !st.resend_scr;
    if (same) {
        st.gain.held = st.sweep_gains;
        return;
    }
    std::fill(st.history.begin(), st.history.end(), int16_t{0});
    const uint32_t centre = sat ? f : channel_centre_frequency(&ch);
    tune_frequency(centre, plan.bandwidth, sat ? BAND_SATELLITE : BAND_TERRESTRIAL, TUNER_MODE_LEVEL,
                   TUNE_FULL, &ch.rf_path);
    set_gains_for_level(plan.reference, ch, st.gain);
    st.sweep_gains = st.gain.held;
    remember_tuning(st, key);
}

// The sweep itself, its trace handed to the displayed one; true when a step clipped the ADC.
bool sweep_and_show(spectrum_state& st, channel_record& ch, const sweep_plan& plan, uint32_t f) {
    const bool sat = satellite(ch);
    uint32_t clip = 0;
    tuner_bridge_hold(1);
    const int points = spectrum_sweep(f, plan.span_index, plan.row, st.history.data(), &clip, &ch, nullptr, 0,
                                      sat ? st.dc_steps.data() : nullptr);
    tuner_bridge_hold(0);
    if (points > 0) {
        // The displayed trace is read under the GUI mutex (the screen, the web export, the remote plot).
        const gui_guard hold;
        std::copy_n(st.history.begin(), kSpectrumTracePoints, spectrum_trace);
    }
    return clip != 0;
}

// The channel's level after the sweep. The sweep leaves the tuner on its last step: the level is
// measured where the channel lies.
void acquire_after_sweep(spectrum_state& st, channel_record& ch) {
    const bool sat = satellite(ch);
    if (!sat)
        tune_frequency(channel_centre_frequency(&ch), kSweepTuningBandwidth, BAND_TERRESTRIAL,
                       TUNER_MODE_LEVEL, TUNE_FAST, &ch.rf_path);
    // The reference level's gains leave a weak multiplex's noise under the ADC's floor: the captures
    // that measure the channel take the IF gain the ADC can take (an analog channel's raise the
    // tuner's, analog_capture_gain).
    std::optional<gain_word_lift> lifted;
    if (!sat && ch.kind != CHANNEL_KIND_ANALOG) lifted.emplace(st.gain);
    acquire(st, ch, 1, st.dc_offset);
}

// The satellite DC offset: the mean of the sweep's nonzero steps.
void update_dc_offset(spectrum_state& st) {
    long sum = 0;
    int n = 0;
    for (int32_t v : st.dc_steps)
        if (v != 0) sum += v, ++n;
    st.dc_offset = n ? static_cast<int>(sum / n) : 0;
}

void sweep_pass(spectrum_state& st, channel_record& ch, int window, int cls, uint32_t f) {
    const bool sat = satellite(ch);
    const int span_index = sweep_span(st, window, sat);
    if (span_index < 0) return;
    const sweep_plan plan = plan_sweep(span_index, sat);
    if (sat) renew_dc_steps(st, plan, f);
    hold_sweep_tuning(st, ch, plan, cls, f);
    const bool clipped = sweep_and_show(st, ch, plan, f);
    acquire_after_sweep(st, ch);
    if (sat && kSatelliteDcCorrection) update_dc_offset(st);
    range_reference(st, ch, window, span_index, clipped);
    aim_antenna(ch);
}

// ---- the measurement screens ----------------------------------------------------------------------

// The screens that show digital channels only: the channel is taken there for a digital one.
bool digital_only_window(int window) {
    return window == WINDOW_CONSTELLATION || window == WINDOW_ECHOES || window == WINDOW_MPEG;
}

// The level side of a terrestrial channel taken for digital (on the screens that show digital
// channels only): the carrier its trace shows, by the user's analog/digital setting, is what is
// measured, so that every screen reads one quantity under one name. A multiplex's band power; an
// analog picture's vision carrier, as Channel Info and the Spectrum screen read it.
void acquire_shown_carrier(spectrum_state& st, channel_record& ch, uint32_t frequency) {
    if (st.shows_frequency != frequency) st.shows_analog = false, st.shows_frequency = frequency;
    if (st.shows_analog) {
        st.analysed = spectrum_acquire_vision(&ch, st.gain, 0) == 1;
    } else {
        acquire(st, ch, 0, st.dc_offset);
    }
    if (!st.analysed) return;
    int shown = code_value(st.user_admode);
    if (st.user_admode == ADMODE_AUTO) shown = classify_trace(spectrum_level_trace, ch);
    if (shown == code_value(CHANNEL_KIND_ANALOG) || shown == code_value(CHANNEL_KIND_DIGITAL)) {
        // A change of the carrier shown starts its running average afresh.
        if (st.shows_analog != (shown == code_value(CHANNEL_KIND_ANALOG))) spectrum_analyse_reset();
        st.shows_analog = shown == code_value(CHANNEL_KIND_ANALOG);
    }
}

void retune_for_measurement(spectrum_state& st, channel_record& ch, const tuning_memory& key) {
    const bool sat = satellite(ch);
    const bool same_channel = st.tuned.valid && st.tuned.frequency == key.frequency &&
                              st.tuned.polarisation_class == key.polarisation_class;
    printf("Std: %d, Banda: %d, Polaridad: %d, BW %d, Frecuencia: Real %u, Intermedia %u\n", ch.standard,
           sat ? 1 : 0, static_cast<int>(ch.polarisation), static_cast<int>(key.bandwidth), ch.frequency,
           key.frequency);
    demod_seek_abort(0);
    demod_reinit = 1;
    tune_satellite_reinit();
    const bool tuned = tune_frequency(sat ? key.frequency : channel_centre_frequency(&ch), key.bandwidth,
                                      sat ? BAND_SATELLITE : BAND_TERRESTRIAL,
                                      code_from<ter_tuner_mode>(key.mode), TUNE_FULL, &ch.rf_path) != 0;
    // A lock counts for this channel only when the demodulator finds it from now on.
    front_end_tuned(st.record_frequency);
    st.dc_offset = 0;
    if (sat && kSatelliteDcCorrection) {
        fpga_set_filter(6);
        st.dc_offset = adc_mean();
        fpga_set_filter(ch.rf_path);
        printf("%u: %d\n", key.frequency / 1000000, st.dc_offset);
    }
    // The demodulator's AGC drives the satellite gain stage from here on, not the gain word that a
    // sweep before left on with the demodulator's AGC off (the terrestrial word goes off with the
    // attenuator's start): the demodulator's own re-initialisation, on the other thread, may come a
    // second later, and the passes before it would correct for an AGC index the stage does not hold.
    if (sat && demod_firmware_loaded) demod_agc_take_gain(&demod_front_end, st.gain, true);
    sleep_ms(kRetuneSettleMs);
    attenuator_start(&ch, st.gain);
    gain_read_index(st.gain, ch);
    measure_reset(&ch);
    gain_measurement_reset(st.gain, ch.satellite);
    st.measures_reset = true;
    // A new channel's satellite noise comes from a sweep of its own, not from the last channel's.
    if (sat) ch.noise_level = 0;
    st.noise_while_locked = false;
    // A tuning that failed is tried again by the next pass, not measured as the channel.
    if (tuned)
        remember_tuning(st, key);
    else
        st.tuned.valid = false;
    st.ranging = sat ? kRangingAfterRetuneSat : kRangingAfterRetuneTer;
    st.clipped_satellite_passes = st.unlocked_passes = st.level_jump_passes = st.reinit_wait_passes = 0;
    st.remembered_level = ch.level;
    // On another channel the record holds the measurements of the one before: the new one has none
    // until a pass measures them (the passes that follow may wait for the demodulator or the
    // ranging). The same channel tuned again (another standard or setting) keeps its values meanwhile.
    if (!same_channel) {
        channel_mark_unmeasured(ch);
        // Another channel: the demodulator's search begins at the standard that locked last.
        demod_search_afresh();
    }
}

// The satellite channel's watch: a level that jumps by more than 10 dB restarts the attenuator, a
// channel that stays unlocked gets its tuner set up and tuned again.
void satellite_watch(spectrum_state& st, channel_record& ch, const tuning_memory& key) {
    const bool jump = ch.level != kLevelUnmeasured && std::abs(ch.level - st.remembered_level) > kLevelJump &&
                      (ch.level >= kLevelJumpFloor || st.remembered_level >= kLevelJumpFloor);
    st.level_jump_passes = jump ? st.level_jump_passes + 1 : 0;
    if (st.level_jump_passes >= kLevelJumpPasses) {
        attenuator_start(&ch, st.gain);
        st.remembered_level = ch.level;
        st.level_jump_passes = 0;
    }
    st.unlocked_passes = ch.lock ? 0 : st.unlocked_passes + 1;
    if (st.unlocked_passes >= kUnlockedPassesBeforeRetune) {
        tune_satellite_reinit();
        tune_frequency(key.frequency, key.bandwidth, BAND_SATELLITE, code_from<ter_tuner_mode>(key.mode),
                       TUNE_FULL, &ch.rf_path);
        sleep_ms(kSatelliteResettleMs);
        st.unlocked_passes = 0;
    }
}

void range_attenuator(spectrum_state& st, channel_record& ch) {
    if (++st.ranging <= kRangingDue) return;
    const int tries = satellite(ch) ? 1 : 21;
    // A stop requested meanwhile ends the ranging after the try under way: all of it can outlast
    // the stop's join.
    for (int i = 0; i < tries && !worker_stop_requested(); ++i) {
        const int steady = attenuator_update(&ch, st.gain);
        gain_read_index(st.gain, ch);
        if (steady) break;
    }
    st.ranging = satellite(ch) ? kRangingRestartSat : kRangingRestartTer;
}

// The tuning a measuring pass holds the channel on.
tuning_memory measurement_key(const spectrum_state& st, const channel_record& ch, int cls, uint32_t f) {
    const bool sat = satellite(ch);
    return {true,
            cls,
            f,
            sat && config_seen().mode == MODE_FREQUENCY ? kSatelliteFrequencyModeBandwidth : ch.bandwidth,
            sat ? TUNER_MODE_DVB_S : TUNER_MODE_DVB_T,
            ch.kind,
            st.tuned.reference,
            config_seen().ter_network,
            config_seen().cable_standard};
}

// True when the front end is not on the pass's tuning (or a DiSEqC or SCR command is due).
bool needs_retune(const spectrum_state& st, const tuning_memory& key) {
    const tuning_memory& t = st.tuned;
    return !t.valid || t.polarisation_class != key.polarisation_class || t.frequency != key.frequency ||
           t.bandwidth != key.bandwidth || t.mode != key.mode || t.kind != key.kind ||
           t.network != key.network || t.cable != key.cable || st.resend_diseqc || st.resend_scr;
}

// The stage is on the demodulator's AGC since the retune, and the level is corrected by its AGC index,
// which cannot be read while the demodulator still runs the other band's standard (until its
// re-initialisation on the other thread): no level is measured then, rather than one corrected by the
// index of the gain state before (22 dB off at 40 dBuV after the Spectrum screen).
bool waits_for_reinit(spectrum_state& st, const channel_record& ch) {
    return satellite(ch) && ch.kind == CHANNEL_KIND_DIGITAL && demod_firmware_loaded &&
           demod_on_other_band(&demod_front_end, true) && st.reinit_wait_passes++ < kReinitWaitPasses;
}

// The level side of the channel. A satellite channel's noise comes from a sweep corrected with its AGC
// index, which is right only once the demodulator runs the channel's standard (the sweep after the
// retune had the search's): the first pass that finds the demodulator locked sweeps once more, with a
// running average that holds none of the noise before, and the tuner goes back onto the channel after.
void acquire_channel(spectrum_state& st, channel_record& ch, int window, const tuning_memory& key) {
    const bool sat = satellite(ch);
    const bool locked = ch.lock || demod_locked;
    if (sat && locked && !st.noise_while_locked) {
        ch.noise_level = 0;
        spectrum_analyse_reset();
        st.noise_while_locked = true;
    }
    const bool sweeps = sat && ch.noise_level == 0;
    if (digital_only_window(window) && !sat)
        acquire_shown_carrier(st, ch, key.frequency);
    else
        acquire(st, ch, 0, st.dc_offset);
    if (!sweeps) return;
    // The sweep gave the channel its noise; its band power is the Spectrum screen's wider measure, not
    // the channel's level. Back on the channel, the level is read at the carrier's centre as on every
    // other pass, with a running average that starts there.
    tune_frequency(key.frequency, key.bandwidth, BAND_SATELLITE, code_from<ter_tuner_mode>(key.mode),
                   TUNE_FULL, &ch.rf_path);
    spectrum_analyse_reset();
    acquire(st, ch, 0, st.dc_offset);
}

// A satellite channel that clips the ADC pass after pass forces the attenuator.
void watch_clipping(spectrum_state& st, const channel_record& ch) {
    if (satellite(ch) && st.gain.adc_clip) {
        printf("Sat canal %d\n", ++st.clipped_satellite_passes);
        if (st.clipped_satellite_passes > kClipPassesBeforeForce) attenuator_clip_force = 1;
    } else {
        st.clipped_satellite_passes = 0;
        attenuator_clip_force = 0;
    }
}

// The measurements of a pass on the tuned channel, unless an attenuator change has it skipped.
void measure_tuned(spectrum_state& st, channel_record& ch, int window, const tuning_memory& key) {
    gain_read_index(st.gain, ch);
    if (gain_skip_settling_pass(st.gain)) return;
    acquire_channel(st, ch, window, key);
    gain_settled(st.gain);
    if (window == WINDOW_ECHOES) {
        echo_measure(&ch, key.frequency);
        if (screen_link().echoes_set_trace) screen_link().echoes_set_trace(1);
    }
    watch_clipping(st, ch);
}

void measure_pass(spectrum_state& st, channel_record& ch, int window, int cls, uint32_t f) {
    const bool sat = satellite(ch);
    const tuning_memory key = measurement_key(st, ch, cls, f);
    if (!demod_firmware_loaded) gain_hold_default_word(st.gain, sat, sat ? sat_default_cag : ter_default_cag);
    if (needs_retune(st, key)) {
        retune_for_measurement(st, ch, key);
        return;
    }
    if (demod_reinit > 1) demod_reinit = static_cast<uint8_t>(demod_reinit - 1);
    if (sat && ch.kind == CHANNEL_KIND_DIGITAL) satellite_watch(st, ch, key);
    if (waits_for_reinit(st, ch)) return;
    if (window != WINDOW_MPEG) measure_tuned(st, ch, window, key);
    range_attenuator(st, ch);
    aim_antenna(ch);
}

// The seeks a demodulator try allows: a round of the network's standard, which the search begins with.
constexpr uint32_t kTrySeeks = 4;

// On Auto, a terrestrial channel whose trace tells no kind (a weak multiplex lies as low as noise)
// keeps the kind of the channel before, which leaves a weak multiplex after an analog or an empty
// channel unsought: it first gets a try of the demodulator, taken for digital until the try's seeks
// are made. A lock makes it digital; a try that ends without one gives it back the kind it had. A
// channel whose trace told its kind, or that has had its try, keeps the classifier's rule.
void demodulator_try(spectrum_state& st, channel_record& ch) {
    auto& t = st.trial;
    if (t.frequency != ch.frequency || t.bandwidth != ch.bandwidth) {
        // Another channel. One chosen while the channel before was on its try (taken for digital)
        // goes on with a try of its own from the kind the channel before had.
        const bool trying = t.active;
        const channel_kind_code kind_before = t.kind_before;
        t = {};
        t.frequency = ch.frequency, t.bandwidth = ch.bandwidth;
        if (trying) {
            t.active = true;
            t.kind_before = kind_before;
            t.seeks_at_start = demod_seek_count();
        }
    }
    if (st.user_admode != ADMODE_AUTO) {
        t.active = false;
        return;
    }
    if (ch.lock) t.decided = true;
    if (st.analysed &&
        (st.verdict == code_value(CHANNEL_KIND_ANALOG) || st.verdict == code_value(CHANNEL_KIND_DIGITAL)))
        t.decided = true;
    if (t.decided) {
        t.active = false;
        return;
    }
    if (!t.active && !t.tried && st.analysed && ch.kind != CHANNEL_KIND_DIGITAL) {
        t.active = true;
        t.kind_before = ch.kind;
        t.seeks_at_start = demod_seek_count();
        ch.kind = CHANNEL_KIND_DIGITAL;
        demod_search_afresh();
        return;
    }
    if (t.active && demod_seek_count() - t.seeks_at_start >= kTrySeeks) {
        t.active = false;
        t.tried = true;
        ch.kind = t.kind_before;
    }
}

bool sweeping_window(int window) {
    return window == WINDOW_SPECTRUM || measuring_window(window);
}

// The pass's results into the shared record, unless it names another channel by now (a key or a
// remote command moved it while the pass ran): those results are not the new channel's.
void hand_back(spectrum_state& st, const channel_record& taken, const channel_record& measured) {
    const gui_guard hold;
    // A channel tuned while the pass ran has no level side of its own yet; what the demodulator may
    // have measured on it meanwhile stays.
    if (!channel_same_tuning(*g_record, taken)) {
        channel_live_clear(*g_record, CHANNEL_CLEAR_UNMEASURED_LEVELS);
        return;
    }
    // A retune cleared the channel's measurements: so does the shared record.
    if (st.measures_reset) measure_reset(g_record);
    const bool to_digital = g_record->kind != CHANNEL_KIND_DIGITAL && measured.kind == CHANNEL_KIND_DIGITAL;
    channel_copy_levels(*g_record, measured);
    gain_report(*g_record, st.gain);
    // The demodulator's cycle, idle while the channel was not digital, seeks it now.
    if (to_digital) constellation_wake();
}

bool list_window(int window) {
    return window == WINDOW_SYSTEM_SCAN || window == WINDOW_SATELLITE_TEST || window == WINDOW_LEARNING_PLAN;
}

// Sleeps out the measurement pause in half-second steps; true when the stop flag rose.
bool wait_out_pause() {
    while (flag_get(measure_pause))
        if (worker_idle(g_worker, kPauseStepMs)) return true;
    return false;
}

bool stop_requested() {
    return flag_get(g_worker.stop_flag) != 0;
}

// Waits for the rest of the pass begun at start; true when the stop flag rose. A redraw that the
// pass asked for a little sooner than the last honoured request allows (the previous pass's frame,
// when that pass's work ended later than this one's) is asked for again once it is allowed, when
// that falls within this wait: the frame is drawn, the pass lasts no longer, and redraws still come
// at most one a period.
bool wait_out_pass(uint32_t start) {
    uint32_t spent = time_ms_elapsed(start);
    if (g_redraw_dropped && spent < kPassMs) {
        const unsigned allowed_in = gui_refresh_wait_ms(0);
        if (allowed_in <= kPassMs - spent) {
            if (allowed_in > 0 && worker_idle(g_worker, allowed_in)) return true;
            g_redraw_dropped = request_focus_redraw() == 0;
            spent = time_ms_elapsed(start);
        }
    }
    return spent < kPassMs && worker_idle(g_worker, kPassMs - spent);
}

void* spectrum_body(void*) {
    worker_name_self(g_worker.name);
    spectrum_thread_begin(g_record);
    for (;;) {
        uint32_t start = 0;
        time_ms_get(&start);
        if (!spectrum_thread_pass()) break;
        if (wait_out_pass(start)) break;
        if (wait_out_pause()) break;
    }
    return nullptr;
}

}  // namespace

void sync_tuning(channel_record* record, int window) {
    if (!record) return;
    channel_record& ch = *record;
    spectrum_state& st = g_state;
    if (st.tuning_mode == MODE_FREQUENCY && config.mode == MODE_CHANNEL) channel_find_by_freq(ch.frequency);
    if (config.mode == MODE_FREQUENCY) channel_index_by_freq(ch.frequency);
    st.tuning_mode = config.mode;

    if (config.bw == BANDWIDTH_AUTO || satellite(ch)) {
        if (const uint32_t bandwidth = current_plan_channel_bandwidth()) ch.bandwidth = bandwidth;
    } else {
        // The bandwidth setting is the terrestrial channel's: a satellite channel keeps the plan's.
        ch.bandwidth = config.bw == BANDWIDTH_6MHZ ? 6000000 : 8000000;
    }
    if (config.admode == ADMODE_ANALOG || config.admode == ADMODE_DIGITAL)
        ch.kind = kind_of_admode(code_from<config_admode_code>(config.admode));

    // The applier keeps the offset in range (apply_level_offset).
    if (config.tpo_offset != st.tpo_offset) {
        st.tpo_offset = config.tpo_offset;
        ch.level_offset = config.tpo_offset;
        level_units_apply_offset(config.tpo_offset);
    }

    if (digital_only_window(window)) ch.kind = CHANNEL_KIND_DIGITAL;
}

void spectrum_thread_begin(channel_record* record) {
    g_record = record ? record : &current_channel;
    printf("Iniciando qv7_spectrum%s\n", std::string(66, '.').c_str());
    fflush(stdout);
    fpga_load_gain_table();
    db_window_table_init();
    fpga_adc_mode(0);
    calibration_load_all();
    // The attenuator's start state, set up on a copy of the shared record and handed back to it.
    channel_record ch{};
    {
        const gui_guard hold;
        ch = *g_record;
    }
    gain_state gain = gain_taken(ch);
    attenuator_start(&ch, gain);
    {
        const gui_guard hold;
        channel_copy_levels(*g_record, ch);
        gain_report(*g_record, gain);
    }
    list_job_set_hooks({stop_requested});
}

namespace {

// What one pass works on: the window it is for, the shared record as the pass took it and the pass's
// own copy that it measures, the input and polarisation class, and the frequency it tunes.
struct spectrum_pass {
    int window = WINDOW_OTHER;
    channel_record taken{};
    channel_record ch{};
    bool sat = false;
    int cls = kAnyClass;
    uint32_t frequency = 0;
};

// The pass's own copies of the shared record and the configuration, taken with the settings synced
// in; the pass hands its results back at its end.
spectrum_pass take_pass_copies(spectrum_state& st, int window) {
    spectrum_pass pass;
    pass.window = window;
    {
        const gui_guard hold;
        sync_tuning(g_record, window);
        pass.ch = *g_record;
        config_take_copy();
        st.user_admode = config_seen().admode;
        // The screens that show digital channels only take the channel for digital: the pass's
        // analysis classifies as the digital setting does (it measures an analog picture there by its
        // vision carrier, acquire_shown_carrier).
        if (digital_only_window(window)) config_own_copy()->admode = ADMODE_DIGITAL;
    }
    pass.taken = pass.ch;
    st.gain = gain_taken(pass.ch);
    st.measures_reset = false;
    st.record_frequency = pass.ch.frequency;
    pass.sat = satellite(pass.ch);
    pass.cls = pass.sat ? static_cast<int>(pass.ch.polarisation) : kAnyClass;
    return pass;
}

// The frequency the pass tunes (the SCR's user band, when one carries the channel), and the
// resends that a changed channel or DiSEqC setting calls for.
uint32_t pass_frequency(spectrum_state& st, const channel_record& ch) {
    const uint32_t own = channel_frequency(&ch);
    uint32_t f = own;
    if (const uint32_t band = scr_frequency()) {
        f = band;
        if (own != st.channel_frequency) st.resend_scr = true;
    }
    st.channel_frequency = own;
    if (config_seen().diseqc != st.diseqc) {
        if (st.diseqc >= 0) st.resend_diseqc = true;
        st.diseqc = config_seen().diseqc;
    }
    return f;
}

// The list screen's own loop over its channels; they tuned other channels, so the next measuring
// pass tunes afresh.
void list_screen_pass(spectrum_state& st, int window) {
    if (window == WINDOW_SYSTEM_SCAN) system_scan_screen_pass();
    if (window == WINDOW_SATELLITE_TEST) satellite_test_screen_pass();
    if (window == WINDOW_LEARNING_PLAN) learning_plan_screen_pass();
    st.tuned.valid = false;
}

// The window's measurement: a sweep (the Spectrum screen, and an analog channel on a measuring
// screen), the measuring path of a digital channel, or a list screen's loop.
void measure_for_window(spectrum_state& st, spectrum_pass& pass) {
    const int window = pass.window;
    // A list screen starts afresh when entered, from the launcher or straight from another list
    // screen (the remote side switches them so).
    if (!list_window(window) || window != st.last_window) list_screens_left();
    st.last_window = window;
    st.analysed = false;
    st.verdict = kTraceUndecided;
    if (window == WINDOW_SPECTRUM || (measuring_window(window) && pass.ch.kind == CHANNEL_KIND_ANALOG)) {
        sweep_pass(st, pass.ch, window, pass.cls, pass.frequency);
    } else if (measuring_window(window)) {
        measure_pass(st, pass.ch, window, pass.cls, pass.frequency);
    } else if (list_window(window) && demod_firmware_loaded) {
        list_screen_pass(st, window);
    }
}

// The pass's end: the demodulator's try on a terrestrial channel of a measuring screen, the results
// handed back, and the focused window's redraw asked for.
void finish_pass(spectrum_state& st, spectrum_pass& pass) {
    const int window = pass.window;
    if (measuring_window(window) && !digital_only_window(window) && !pass.sat) demodulator_try(st, pass.ch);
    if (sweeping_window(window)) hand_back(st, pass.taken, pass.ch);
    g_redraw_dropped = false;
    if (window != WINDOW_MPEG && window != WINDOW_LAUNCHER && window != WINDOW_REMOTE)
        g_redraw_dropped = request_focus_redraw() == 0;
}

}  // namespace

int spectrum_thread_pass() {
    if (stop_requested()) return 0;
    spectrum_state& st = g_state;
    const int window = focused_window();
    const spectrum_view_pass pass_view(window == WINDOW_SPECTRUM);
    // What the window calls for is the applier's to set (Echoes leaves the satellite band, the
    // Satellite Test enters it), before the pass reads the configuration.
    if (screen_link().settings_for_window) screen_link().settings_for_window(window);
    spectrum_pass pass = take_pass_copies(st, window);
    after_lnb_fault(st);
    pass.frequency = pass_frequency(st, pass.ch);
    if (demod_firmware_loaded && pass.sat && sweeping_window(window))
        satellite_switches(st, pass.ch, pass.cls, pass.frequency);
    measure_for_window(st, pass);
    finish_pass(st, pass);
    return 1;
}

void spectrum_thread_reset() {
    g_state = spectrum_state{};
    g_lnb_fault = 0;
}

int spectrum_thread_start(channel_record* record, pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond) {
    g_record = record ? record : &current_channel;
    g_gui_mutex = gui_mutex;
    g_gui_cond = gui_cond;
    return worker_create(g_worker, spectrum_body);
}

void spectrum_thread_flag_stop() {
    worker_flag_stop(g_worker);
}

void qv7_spectrum_stop() {
    worker_stop(g_worker, kStopTexts);
    fft_free();
}

void spectrum_lnb_fault() {
    g_lnb_fault = 1;
}
