// Level measurement, attenuator ranging and the AGC index.
#include "measure/level.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/channel.h"
#include "core/utils.h"
#include "frontend/front_end.h"
#include "frontend/silabs_api.h"
#include "frontend/stv6110.h"
#include "frontend/ter_tuner.h"
#include "measure/acquire.h"
#include "measure/adc_capture.h"
#include "measure/analyser_view.h"
#include "measure/calibration.h"
#include "measure/demod_cycle.h"
#include "measure/front_end_gain.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "platform/rf_gain_curves.h"

std::atomic<int> attenuator_clip_force{0};

namespace {

constexpr int kLevelFftPoints = 512;
constexpr int kLevelAverages = 96;
constexpr int kLevelSpanKhz = 13000;
constexpr int kAgcSteadyCodes = 4;
constexpr int kAgcTries = 51;
constexpr int kLevelCaptureConfig = 4;  // the capture configuration of 512-point frames
constexpr int kDcLift = 186;            // the DC-corrected capture's gain, taken off again

// The last terrestrial gain codes seen by the ranging (AGC1, AGC2, AGC4): "never seen" at start.
int g_last_gains[3] = {13, 142, 5};
// The last raw AGC word of the demodulator (0..kAgcWordTop; for the satellite input level).
constexpr int kAgcWordTop = 255;
int g_last_agc_reading = 0;

// The satellite input level (tenths of a dBuV) above which the BGA path goes back to the direct one,
// and the hysteresis on top of it. The direct path hands over to the BGA path by the AGC index, the
// BGA path hands back by the tuner's level estimate, which reads the gain the AGC asks for on a scale
// of its own: without a margin the two overlap by about 1.2 dB (where depends on the IF) and the
// relay switches on every ranging pass. 1.7 dB is the least that lets every input come to rest.
constexpr int kBgaExitLevel = 570;
constexpr int kBgaExitHysteresis = 17;

bool satellite_standard(int standard) {
    return standard == SILABS_DVB_S || standard == SILABS_DVB_S2 || standard == SILABS_DSS;
}
bool terrestrial_standard(int standard) {
    return standard == SILABS_DVB_T || standard == SILABS_DVB_T2 || standard == SILABS_DVB_C ||
           standard == SILABS_ISDB_T;
}

// The channel filter of a tuner standard: the loss (1/32 dB) the level correction takes off, and the
// half width (kHz) around the IF across which it is flat (its channel); the wide standard of level and
// sweep steps has no loss and is flat across the window but its edges.
struct channel_filter {
    int loss_db32;
    int flat_half_khz;
};
constexpr int kWideFlatHalfKhz = 6000;
bool loaded_channel_filter(channel_filter* filter) {
    switch (ter_tuner_get_standard(0)) {
        case TER_STANDARD_NARROW:
            *filter = {156, 850};
            return true;
        case TER_STANDARD_6MHZ:
            *filter = {156, 3000};
            return true;
        case TER_STANDARD_7MHZ:
            *filter = {99, 3500};
            return true;
        case TER_STANDARD_8MHZ:
            *filter = {131, 4000};
            return true;
        case TER_STANDARD_10MHZ:
            *filter = {131, 5000};
            return true;
        case TER_TUNER_NO_STANDARD_CODE:
            return false;
        default:
            *filter = {0, kWideFlatHalfKhz};
            return true;
    }
}

// The loss (1/32 dB) of the IF filter the tuner's standard has, which the correction takes off: by
// the loaded standard, else by the bandwidth.
int if_filter_loss(const channel_record* ch) {
    if (channel_filter filter{}; loaded_channel_filter(&filter)) return filter.loss_db32;
    if (ch->bandwidth < 7000000) return 156;
    return ch->bandwidth < 8000000 ? 99 : 131;
}

struct capture_result {
    int largest = 0, smallest = 0;
    int failed = 0;
};

// The frames weighted by the window as they are captured.
capture_result capture(int dc, capture_window window) {
    capture_result r;
    r.failed = adc_capture_spectrum(fft_work.samples, kLevelFftPoints, kLevelAverages, kLevelCaptureConfig,
                                    &r.largest, &r.smallest, dc, window);
    return r;
}

// Captures while the AGC holds still: at most 51 captures, 100 ms apart.
capture_result capture_steady(channel_record* ch, gain_state& gain, int dc, capture_window window) {
    capture_result r;
    for (int attempt = 1; attempt <= kAgcTries; ++attempt) {
        gain_read_index(gain, *ch);
        const int before = static_cast<int>(gain.held.agc_index);
        r = capture(dc, window);
        gain_read_index(gain, *ch);
        const int after = static_cast<int>(gain.held.agc_index);
        if (std::abs(after - before) <= kAgcSteadyCodes || attempt == kAgcTries) break;
        sleep_ms(100);
        printf("Repitiendo medida %d, %d, %d\n", after, before, attempt);
    }
    return r;
}

// The FPGA gain boost and settling wait of a tuned terrestrial measurement at a low reference level,
// from how far the first capture swung.
void boost_for_swing(int low, int high, int* boost, unsigned* wait_ms) {
    if (low >= -4095 && high < 4087) {
        *boost = 3, *wait_ms = 30;
    } else if (low <= -16384) {
        *boost = 0, *wait_ms = 0;
    } else if (low >= -8191 && high <= 8174) {
        *boost = 2, *wait_ms = 20;
    } else if (high < 16351) {
        *boost = 1, *wait_ms = 10;
    } else {
        *boost = 0, *wait_ms = 0;
    }
}

// ---- attenuator --------------------------------------------------------------------------------------

void apply_attenuator(gain_state& gain, bool satellite, int state) {
    printf("Cambiamos atenuacion %d\n", state);
    gain_switch_attenuator(gain, satellite, state);
    sleep_ms(250);
    if (!satellite) {
        gain_tuner_automatic();
        sleep_ms(250);
    }
    attenuator_clip_force = 0;
    gain_mark_settling(gain);
}

struct terrestrial_reading {
    int gains[4] = {-1, -1, -1, -1};
    int level = 0;  // tenths of a dBuV
    bool valid = false;
};
// The tuner's gains and level estimate; not valid when the tuner did not answer (or has no standard
// yet), which would otherwise read as gains of 0, the sign of an overload.
terrestrial_reading read_terrestrial() {
    terrestrial_reading r;
    ter_tuner_get_gains(0, &r.gains[0], &r.gains[1], &r.gains[2], &r.gains[3]);
    r.valid = ter_tuner_rf_level(0, &r.level) == TER_TUNER_OK && r.gains[0] >= 0;
    return r;
}

int update_terrestrial(gain_state& gain) {
    const terrestrial_reading now = read_terrestrial();
    if (!now.valid) return 0;
    const int g0 = now.gains[0];
    auto remember = [&] { std::copy_n(now.gains, 3, g_last_gains); };
    if (g0 != g_last_gains[0]) {
        remember();
        sleep_ms(20);
        return 0;
    }
    const int state = gain.held.attenuator;
    int next = state;
    if (state == ATTENUATOR_DIRECT) {
        if (g0 < 3)
            next = ATTENUATOR_ATTENUATOR;
        else if (g0 >= 11 && now.level < 580)
            next = ATTENUATOR_BGA;
    } else if (state == ATTENUATOR_BGA) {
        if (g0 < 3 || now.level > 620) next = ATTENUATOR_DIRECT;
    } else if (state == ATTENUATOR_ATTENUATOR) {
        if (g0 > 10) next = ATTENUATOR_DIRECT;
    }
    if (next != state) {
        apply_attenuator(gain, false, next);
        return 0;
    }
    remember();
    sleep_ms(20);
    const terrestrial_reading again = read_terrestrial();
    const bool steady = again.valid && again.gains[0] == g0 && again.level == now.level &&
                        again.gains[1] == g_last_gains[1] && again.gains[2] == g_last_gains[2];
    return steady ? 1 : 0;
}

// The satellite input level the tuner estimates from the demodulator's AGC word. The word rises with
// the gain the loop asks for (a weak input reads high, as the AGC index has it), while the tuner's
// estimate takes a reading that rises with the input; so the tuner gets the word's complement, else a
// weak input reads as a strong one and the ranging leaves the BGA path as soon as it got there.
int satellite_level_now(channel_record* ch, gain_state& gain) {
    gain_read_index(gain, *ch);
    int level = 0;
    stv6110_level(0, kAgcWordTop - g_last_agc_reading, &level);
    return level;
}

// What the satellite decision starts from: the attenuator state, the clip-force flag (set after
// passes that clipped the ADC) and the hold that an earlier forcing left.
struct satellite_ranging {
    int state;
    bool force;
    bool hold;
};

// A forced switch holds the attenuator where it lands.
void hold_if_forced(gain_state& gain, const satellite_ranging& r) {
    if (r.force) gain_set_hold(gain, 1);
}

// Without the demodulator's firmware: the peak of the level trace's middle half decides.
int decision_by_peak(gain_state& gain, const satellite_ranging& r) {
    const int p = trace_max(spectrum_level_trace + 64, 128);
    if (r.state == ATTENUATOR_BGA) {
        if (p >= 1921 || r.force) {
            hold_if_forced(gain, r);
            return ATTENUATOR_DIRECT;
        }
    } else if (r.state == ATTENUATOR_ATTENUATOR) {
        if (p < 2880 && !r.force && !r.hold) return ATTENUATOR_DIRECT;
    } else if (r.state == ATTENUATOR_DIRECT) {
        if (p >= 3201 || r.force) {
            hold_if_forced(gain, r);
            return ATTENUATOR_ATTENUATOR;
        }
        if (p < 1600 && !r.hold) return ATTENUATOR_BGA;
    }
    return r.state;
}

// The step raised by 2 while it is at most top (-1: the step alone changed), else the state past it.
int raise_step_or(gain_state& gain, int top, int past) {
    if (gain.held.sat_gain_step <= top) {
        gain_set_sat_step(gain, static_cast<uint8_t>(gain.held.sat_gain_step + 2));
        return -1;
    }
    return past;
}

// On the BGA path: a strong input (a low AGC index or a level past the exit) goes back to direct.
int agc_decision_on_bga(gain_state& gain, const satellite_ranging& r, int agc, int level) {
    if (agc < 64 || level > kBgaExitLevel + kBgaExitHysteresis || r.force) {
        hold_if_forced(gain, r);
        return ATTENUATOR_DIRECT;
    }
    return r.state;
}

// Behind the attenuator: a weak input raises the step up to 8, then goes back to direct.
int agc_decision_on_attenuator(gain_state& gain, const satellite_ranging& r, int agc) {
    if (agc >= 177 && !r.force && !r.hold) return raise_step_or(gain, 6, ATTENUATOR_DIRECT);
    return r.state;
}

// On the direct path: a strong input goes behind the attenuator, a weak one raises the step up to 6
// and then takes the BGA path, each switch with the step back at 3.
int agc_decision_on_direct(gain_state& gain, const satellite_ranging& r, int agc, int level) {
    if (agc < 64 || level > 900 || r.force) {
        hold_if_forced(gain, r);
        gain_set_sat_step(gain, kSatGainStepStart);
        return ATTENUATOR_ATTENUATOR;
    }
    if (agc >= 177 && !r.hold) {
        const int next = raise_step_or(gain, 4, ATTENUATOR_BGA);
        if (next == ATTENUATOR_BGA) gain_set_sat_step(gain, kSatGainStepStart);
        return next;
    }
    return r.state;
}

// The satellite decision; the new attenuator state (the step may change with it).
int satellite_decision(gain_state& gain, int level) {
    const satellite_ranging r{gain.held.attenuator, attenuator_clip_force != 0, gain.attenuator_hold != 0};
    if (!demod_firmware_loaded) return decision_by_peak(gain, r);
    // With the firmware, the AGC index and the level decide.
    const int agc = static_cast<int>(gain.held.agc_index);
    if (r.state == ATTENUATOR_BGA) return agc_decision_on_bga(gain, r, agc, level);
    if (r.state == ATTENUATOR_ATTENUATOR) return agc_decision_on_attenuator(gain, r, agc);
    if (r.state == ATTENUATOR_DIRECT) return agc_decision_on_direct(gain, r, agc, level);
    return r.state;
}

int update_satellite(channel_record* ch, gain_state& gain) {
    const int level = satellite_level_now(ch, gain);
    const int next = satellite_decision(gain, level);
    if (next < 0) {
        apply_attenuator(gain, true, gain.held.attenuator);
        return 0;
    }
    if (next != gain.held.attenuator) {
        apply_attenuator(gain, true, next);
        return 0;
    }
    sleep_ms(20);
    return satellite_level_now(ch, gain) == level ? 1 : 0;
}

// ---- AGC maps ------------------------------------------------------------------------------------------

bool agc_curve_a(front_end* fe, bool* known) {
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    const auto& p = fe->l2.demod->rsp.part_info;
    const int code = p.pminor << 8 | p.pmajor;
    *known = (p.chiprev == 1 && code == 0x3032) || (p.chiprev == 3 && code == 0x3535) ||
             (p.chiprev == 2 && code == 0x3036);
    return p.chiprev == 1 && code == 0x3032;
}

}  // namespace

// ---- level ---------------------------------------------------------------------------------------------

// The tuner's own IF when a standard is loaded: the window must be centred where the tuner puts the
// channel (a 5 MHz channel sits at the 5 MHz IF of its standard, not at 4 MHz).
int level_if_khz(const channel_record* ch) {
    if (const uint32_t tuner_if = ter_tuner_get_if(0)) return static_cast<int>(tuner_if / 1000);
    if (ter_tuner_get_standard(0) == TER_STANDARD_10MHZ || ch->bandwidth >= 8000000) return 5000;
    return ch->bandwidth < 7000000 ? 4000 : 4500;
}

// The skirt of the channel filter is taken off the points only where it passes the input within 6 dB:
// further out the receiver's own noise, not the input's, fills them.
constexpr double kResponseDepthDb = 6.0;

namespace {

// Where the channel filter's middle lies on the level trace, in points from the trace's centre: the
// composition puts the channel's IF on a whole transform bin, the filter stands at the tuner's IF,
// up to half a bin (25 kHz) off it; on the filter's skirt, 1.5 dB a point, that half point would read
// the guard's noise 0.4 dB high on one side and low on the other.
double filter_middle_offset(const channel_record* ch) {
    constexpr int kHalf = kLevelFftPoints / 2;
    const int filter_if = level_if_khz(ch);
    const int channel_if = filter_if + static_cast<int>((channel_frequency(ch) % 50000) / 1000);
    const int channel_bin = (channel_if * kHalf + kLevelSpanKhz / 2) / kLevelSpanKhz;
    return channel_bin - static_cast<double>(filter_if) * kHalf / kLevelSpanKhz;
}

}  // namespace

void level_trace_response(const channel_record* ch, int16_t* response) {
    std::fill_n(response, kLevelPoints, int16_t{0});
    channel_filter filter{};
    if (ch->satellite != CHANNEL_TERRESTRIAL || !loaded_channel_filter(&filter)) return;
    constexpr double kHzPerPoint = kLevelSpanKhz * 1000.0 / kLevelPoints;
    const double middle = kLevelPoints / 2 + filter_middle_offset(ch);
    for (int i = 0; i < kLevelPoints; ++i) {
        const double beyond = std::abs(i - middle) * kHzPerPoint - filter.flat_half_khz * 1000.0;
        const double db = rf_gain::filter_skirt_db(beyond);
        if (db >= -kResponseDepthDb) response[i] = static_cast<int16_t>(std::lround(db * 32));
    }
}

namespace {

// What one level measurement is made of: the band, the tuning, the gain row of the reference level,
// whether the satellite capture is DC-corrected and the window its frames are weighed by.
struct level_plan {
    uint32_t frequency_hz = 0;
    bool satellite = false, tune = false, dc_capture = false;
    int hold = 0, dc = 0;
    const sweep_gain_row* row = nullptr;
    capture_window window{};
};

level_plan plan_level(uint32_t frequency_hz, const channel_record& ch, int tune, int hold, int dc) {
    level_plan p;
    p.frequency_hz = frequency_hz;
    p.satellite = ch.satellite != CHANNEL_TERRESTRIAL;
    p.tune = tune != 0;
    p.hold = hold;
    p.dc = dc;
    p.row = &sweep_gain_tables[p.satellite ? 1 : 0][gain_row_for_reference(spectrum_get_ref_level())];
    p.dc_capture = p.satellite && dc != 0 && kSatelliteDcCorrection;
    // The capture weighs the frames as it converts them: they compose unweighted.
    p.window = spectrum_capture_window(kLevelFftPoints, measuring_window(p.satellite), hold);
    return p;
}

// The IF (kHz) the composed window is centred on: the tuner's own for an untuned terrestrial channel
// (plus the frequency's offset from the 50 kHz raster), else 6 MHz.
int window_if_khz(const level_plan& p, const channel_record* ch) {
    if (p.tune || p.satellite) return 6000;
    return level_if_khz(ch) + static_cast<int>((p.frequency_hz % 50000) / 1000);
}

// Puts the tuner on the window: a terrestrial analog channel's centred on its picture, a fast retune
// only while the wide standard is loaded (only it puts the window where the correction and the IF
// offset expect it).
void tune_window(const level_plan& p, channel_record* ch) {
    if (p.satellite) {
        tune_frequency(p.frequency_hz, 26000002, BAND_SATELLITE, TUNER_MODE_LEVEL, TUNE_FAST, &ch->rf_path);
        return;
    }
    const uint32_t f =
        ch->kind == CHANNEL_KIND_ANALOG ? p.frequency_hz + ch->bandwidth / 2 - 1250000 : p.frequency_hz;
    const tune_speed fast = ter_tuner_get_standard(0) == TER_STANDARD_WIDE ? TUNE_FAST : TUNE_FULL;
    tune_frequency(f, 10000000, BAND_TERRESTRIAL, TUNER_MODE_LEVEL, fast, &ch->rf_path);
}

// The captures of the window: at once while the Spectrum screen sweeps a terrestrial input, else
// while the AGC holds still.
capture_result capture_window_frames(const level_plan& p, channel_record* ch, gain_state& gain) {
    if (spectrum_view_focused() && !p.satellite) return capture(0, p.window);
    return capture_steady(ch, gain, p.dc_capture ? p.dc : 0, p.window);
}

// The correction of a tuned terrestrial window at a low reference level: captured again with the gain
// word raised by as much as the first capture's swing allows, and the word put back.
int boosted_correction(const level_plan& p, capture_result* cap) {
    const sweep_gain_row& row = *p.row;
    int boost = 0;
    unsigned wait = 0;
    boost_for_swing(cap->smallest, cap->largest, &boost, &wait);
    gain_hold_capture_word(static_cast<uint32_t>(row.fpga_gain + boost));
    if (wait) sleep_ms(wait);
    *cap = capture(0, p.window);
    const int c = calibration_level_correction(p.frequency_hz, BAND_TERRESTRIAL, 0, row.attenuator, row.gain1,
                                               row.gain2, row.gain3, row.gain4,
                                               ((row.fpga_gain + boost) * 16) % 256, row.sat_step);
    gain_hold_capture_word(row.fpga_gain);
    return c;
}

// The correction of an untuned terrestrial window: the gains the tuner holds, the channel's gain state
// (an analog channel's fixed gain word), less the tuner's IF filter.
int untuned_terrestrial_correction(const level_plan& p, const channel_record* ch,
                                   const front_end_gain& held) {
    int g[4] = {0, 0, 0, 0};
    ter_tuner_get_gains(0, &g[0], &g[1], &g[2], &g[3]);
    const int agc =
        ch->kind == CHANNEL_KIND_ANALOG ? (ter_default_cag & 0x0F) * 16 : static_cast<int>(held.agc_index);
    return calibration_level_correction(p.frequency_hz, BAND_TERRESTRIAL, static_cast<int>(ch->rf_path),
                                        held.attenuator, g[0], g[1], g[2], g[3], agc, 255) -
           if_filter_loss(ch);
}

// The level correction (1/32 dB) of the captured window: by the gains it was captured with, the
// channel's own on an untuned window, the reference level's gain row on a tuned one. A boosted capture
// replaces *cap.
int window_correction(const level_plan& p, const channel_record* ch, const front_end_gain& held,
                      capture_result* cap) {
    const sweep_gain_row& row = *p.row;
    const int path = static_cast<int>(ch->rf_path);
    const config_band_code band = p.satellite ? BAND_SATELLITE : BAND_TERRESTRIAL;
    if (!p.satellite && !p.tune) return untuned_terrestrial_correction(p, ch, held);
    if (!p.satellite && spectrum_get_ref_level() < 61) return boosted_correction(p, cap);
    if (p.satellite && !p.tune) {
        return calibration_level_correction(p.frequency_hz, band, path, held.attenuator, row.gain1, row.gain2,
                                            row.gain3, row.gain4, static_cast<int>(held.agc_index),
                                            held.sat_gain_step);
    }
    return calibration_level_correction(p.frequency_hz, band, path, row.attenuator, row.gain1, row.gain2,
                                        row.gain3, row.gain4, (row.fpga_gain % 16) * 16, row.sat_step);
}

}  // namespace

int measure_level(uint32_t frequency_hz, int16_t* trace, channel_record* ch, gain_state& gain, int tune,
                  int hold, int dc) {
    if (!trace || !ch) return kLevelFailed;
    if (fft_work.points != kLevelFftPoints || fft_work.averages != kLevelAverages)
        if (fft_setup(kLevelFftPoints, kLevelAverages) < 0) return kLevelFailed;
    const level_plan p = plan_level(frequency_hz, *ch, tune, hold, dc);
    const int if_khz = window_if_khz(p, ch);
    if (p.tune) tune_window(p, ch);

    capture_result cap = capture_window_frames(p, ch, gain);
    if (cap.failed) return kLevelFailed;
    gain_set_clip(gain, cap.largest >= 32703 || cap.smallest <= -32768);
    const int c = window_correction(p, ch, gain.held, &cap);
    if (cap.failed) return kLevelFailed;

    compose_spectrum_with(fft_work.plan, p.satellite, fft_work.samples, fft_work.output, kLevelFftPoints,
                          trace, hold, kLevelSpanKhz, kLevelAverages, p.dc_capture ? c + kDcLift : c, if_khz,
                          0, p.dc_capture ? dc : 0, spectrum_window::none,
                          // Without the FPGA's DC correction the zero IF's bin holds the ADC's offset,
                          // which over a weak input (an unpowered LNB leaves the tuner's own noise)
                          // would read 40 dB and more above the input.
                          p.satellite && !p.dc_capture ? zero_bin::adc_offset : zero_bin::as_captured);
    return kLevelPoints;
}

// ---- analog capture gain --------------------------------------------------------------------------

namespace {

constexpr int kProbeFrames = 4;  // the short capture that measures the ADC's swing
constexpr double kAdcFullScale = 32767.0;
constexpr double kCaptureHeadroomDb = 12.0;  // kept under full scale for the longer captures' peaks
// The tuner's gain codes after its first stage: the last two in 3 dB steps (as the level correction
// counts them), the second in fine steps of 517/141/32 dB, each up to the code the tuner takes.
constexpr int kCoarseStepDb = 3;
struct coarse_stage {
    int index, top;
};
constexpr coarse_stage kCoarseStages[] = {{3, 7}, {2, 4}};
constexpr int kFineStageTop = 141;
constexpr double kFineCodesPerDb = 141.0 * 32.0 / 517.0;

// The dB by which the ADC's largest sample could rise and stay kCaptureHeadroomDb under full
// scale; 0 when the capture failed.
double adc_headroom_db() {
    if (fft_work.points != kLevelFftPoints || fft_work.averages != kLevelAverages)
        if (fft_setup(kLevelFftPoints, kLevelAverages) < 0) return 0;
    int largest = 0, smallest = 0;
    if (adc_capture_spectrum(fft_work.samples, kLevelFftPoints, kProbeFrames, kLevelCaptureConfig, &largest,
                             &smallest, 0) != 0)
        return 0;
    const int peak = std::max({largest, -smallest, 1});
    return std::max(20.0 * std::log10(kAdcFullScale / peak) - kCaptureHeadroomDb, 0.0);
}

}  // namespace

analog_capture_gain::analog_capture_gain(const channel_record& channel) {
    const int manual = channel.satellite ? -1 : ter_tuner_gains_manual(0);
    if (manual < 0) return;
    if (ter_tuner_get_gains(0, &saved_[0], &saved_[1], &saved_[2], &saved_[3]) == 0) return;
    int lift_db = static_cast<int>(adc_headroom_db());
    if (lift_db < kCoarseStepDb) return;
    // The last stages first, in whole steps; the second stage's fine steps take what is left.
    int codes[4] = {saved_[0], saved_[1], saved_[2], saved_[3]};
    for (const coarse_stage& stage : kCoarseStages) {
        const int steps = std::clamp(lift_db / kCoarseStepDb, 0, std::max(stage.top - codes[stage.index], 0));
        codes[stage.index] += steps;
        lift_db -= steps * kCoarseStepDb;
    }
    codes[1] = std::min(kFineStageTop, codes[1] + static_cast<int>(lift_db * kFineCodesPerDb));
    if (gain_set_terrestrial_tuner(codes) != 0) return;
    raised_ = true;
    automatic_ = manual == 0;
}

analog_capture_gain::~analog_capture_gain() {
    if (!raised_) return;
    if (automatic_)
        gain_tuner_automatic();
    else
        gain_set_terrestrial_tuner(saved_);
}

// The FPGA's gain word of the terrestrial IF stage: words 0 to 7 select its steps 0 to 112.
constexpr int kGainWordTop = 7;
constexpr unsigned kGainSettleMs = 20;

gain_word_lift::gain_word_lift(gain_state& gain) : gain_(gain), agc_index_(gain.held.agc_index) {
    word_ = std::clamp(static_cast<int>(gain.held.agc_index / 16), 0, kGainWordTop);
    raised_ = terrestrial_gain_word_lift(gain) != word_;
}

gain_word_lift::~gain_word_lift() {
    if (!raised_) return;
    gain_set_terrestrial_word(gain_, word_, agc_index_);
}

int terrestrial_gain_word_lift(gain_state& gain) {
    const int from = std::clamp(static_cast<int>(gain.held.agc_index / 16), 0, kGainWordTop);
    // The gain (dB) a word adds over the one on now.
    auto lift_db = [from](int word) {
        return (rf_gain::stage_at(rf_gain::kTerrestrialStage, word * 16) -
                rf_gain::stage_at(rf_gain::kTerrestrialStage, from * 16)) /
               32.0;
    };
    const double headroom = adc_headroom_db();
    int word = from;
    while (word < kGainWordTop && lift_db(word + 1) <= headroom) ++word;
    if (word != from) {
        gain_set_terrestrial_word(gain, word, static_cast<uint32_t>(word * 16));
        sleep_ms(kGainSettleMs);
    }
    return word;
}

// The state takes the gains the channel is now measured with (the owner's gain_set_for_reference): the
// level correction reads them there, and the index of the screen before (the demodulator's, or none)
// would put the level off by the difference of the two gains. The demodulator's AGC leaves the stage
// to the gain word around it.
void set_gains_for_level(int reference_dbuv, const channel_record& ch, gain_state& gain) {
    const bool satellite = ch.satellite != CHANNEL_TERRESTRIAL;
    if (satellite) demod_agc_for_sweep(true);
    gain_set_for_reference(gain, satellite, reference_dbuv);
    if (!satellite) demod_agc_for_sweep(false);
}

void set_gains_for_level(int reference_dbuv) {
    gain_state gain = gain_taken(current_channel);
    set_gains_for_level(reference_dbuv, current_channel, gain);
    gain_report(current_channel, gain);
}

// ---- attenuator --------------------------------------------------------------------------------------

void attenuator_start(const channel_record* ch, gain_state& gain) {
    if (!ch) return;
    printf("Iniciamos atenuacion %d, %d\n", ATTENUATOR_DIRECT, static_cast<int>(gain.held.agc_index));
    const bool satellite = ch->satellite != CHANNEL_TERRESTRIAL;
    const int before = gain_start(gain, satellite);
    if (satellite) {
        if (before != ATTENUATOR_DIRECT) sleep_ms(200);
        return;
    }
    sleep_ms(100);
}

int attenuator_update(channel_record* ch, gain_state& gain) {
    if (!ch) return 1;
    return ch->satellite ? update_satellite(ch, gain) : update_terrestrial(gain);
}

// ---- AGC index -------------------------------------------------------------------------------------------

int demod_agc_level(front_end* fe, channel_record* ch, uint32_t* result) {
    if (!fe || !ch || !result) return -1;
    // Without a reading of its own the index stays the one *result holds.
    if (!demod_firmware_loaded) return 1;
    const bool satellite = ch->satellite != CHANNEL_TERRESTRIAL;
    // The standard, the reading and the AGC modes it is judged by, all of one moment of the driver.
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    if (demod_on_other_band(fe, satellite)) return -1;
    frontend_status levels{};
    SiLabs_API_StatusLockLevels(fe, &levels);
    g_last_agc_reading = levels.IFagc;
    const auto& agc = fe->l2.demod->cmd;
    // The reading says something about the gain only while the demodulator's AGC drives the band.
    const bool driven = satellite ? agc.dd_ext_agc_sat.agc_1_mode == 4 : agc.dd_ext_agc_ter.agc_2_mode == 2;
    if ((satellite ? sat_ext_agc : ter_ext_agc) || !driven) return 1;
    *result =
        static_cast<uint32_t>(cag_to_level_index(fe, agc_to_cag(fe, satellite, levels.IFagc), satellite));
    return 1;
}

bool demod_on_other_band(front_end* fe, bool satellite) {
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    return satellite ? terrestrial_standard(fe->standard) : satellite_standard(fe->standard);
}

int cag_to_level_index(front_end*, int cag, int satellite) {
    return rf_gain::stage_step_of_mv(satellite != 0, cag);
}

int agc_to_cag(front_end* fe, int satellite, int agc) {
    bool known = false;
    const bool a = fe && agc_curve_a(fe, &known);
    if (fe && !known) puts("CAG desconocido!!!");
    return rf_gain::agc_control_mv(satellite != 0, a, agc);
}

int vcag_read() {
    return 0;
}

int rf_detector_read() {
    // No detector samples on this board: a sum of 0 lies below the table's first point (-300).
    return -300 - 60;
}
