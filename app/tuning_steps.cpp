// tuning_steps: the band limits and the channel and frequency steps.
#include "app/tuning_steps.h"

#include <algorithm>

#include "app/screen_assembly.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/lnb_frequency.h"
#include "gui/gui.h"
#include "measure/tuning.h"
#include "records/plan_store.h"

namespace {

constexpr band_limits kTerrestrialLimits = {50000000, 880000000};
constexpr band_limits kCBandLimits = {2950000, 4200000};
constexpr band_limits kSBandLimits = {1420000, 2670000};
// The IF range below and above an "Other" LO (kHz).
constexpr int64_t kOtherNearKhz = 950000, kOtherFarKhz = 2200000;
constexpr int32_t kOtherHighLoMhz = 6000;

// Frequency steps: terrestrial Hz; satellite kHz by the satellite frequency display.
constexpr uint32_t kTerrestrialStepHz = 50000;
constexpr uint32_t kSatStepRealKhz = 1000;
constexpr uint32_t kSatStepIfKhz = 100;
constexpr uint32_t kSatStepOtherKhz = 50000;

bool satellite_band() {
    return config.band == BAND_SATELLITE;
}
channel_pol_code channel_class() {
    return current_channel.polarisation;
}
bool high_band_class() {
    return channel_class() == POL_VERTICAL_HIGH || channel_class() == POL_HORIZONTAL_HIGH;
}
bool display_real() {
    return config.sat_freq_display == SAT_DISPLAY_REAL;
}
bool frequency_mode() {
    return config.mode == MODE_FREQUENCY;
}
bool supply_one_of(config_supply_code a, config_supply_code b) {
    return config.lnb_sat == a || config.lnb_sat == b;
}

// A twin-LO LNB (9.75 and 10.6 GHz Ku only up to 11.45 GHz): by display, class, mode and supply.
band_limits two_lo_limits() {
    if (!display_real()) {
        if (channel_class() == POL_VERTICAL || channel_class() == POL_VERTICAL_HIGH)
            return {9910000, 11160000};
        return {10700000, 11950000};
    }
    if (frequency_mode() && supply_one_of(SUPPLY_13V, SUPPLY_18V)) return {10700000, 11110000};
    return {10700000, 11450000};
}

// A universal Ku LNB: by display, class, mode and supply (13/18 V low band, with 22 kHz high band).
band_limits universal_limits() {
    if (!display_real())
        return high_band_class() ? band_limits{11550000, 12800000} : band_limits{10700000, 11950000};
    if (!frequency_mode()) return {10700000, 12800000};
    if (supply_one_of(SUPPLY_13V_TONE, SUPPLY_18V_TONE)) return {11700000, 12800000};
    if (supply_one_of(SUPPLY_13V, SUPPLY_18V)) return {10700000, 11700000};
    return {10700000, 12800000};
}

// An LNB of the user's LO: the IF range below a low LO (C and S band), above a high one.
band_limits other_limits() {
    const int64_t lo = int64_t{config.user_lo} * 1000;
    const bool below = config.user_lo < kOtherHighLoMhz;
    const int64_t lower = below ? lo - kOtherFarKhz : lo + kOtherNearKhz;
    const int64_t upper = below ? lo - kOtherNearKhz : lo + kOtherFarKhz;
    auto khz = [](int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX)); };
    return {khz(lower), khz(upper)};
}

band_limits satellite_limits() {
    switch (config.lnb_type) {
        case LNB_TYPE_OTHER:
            return other_limits();
        case LNB_TYPE_C_BAND:
        case LNB_TYPE_C_BAND_ALIAS:
            return kCBandLimits;
        case LNB_TYPE_S_BAND:
            return kSBandLimits;
        case LNB_TYPE_TWIN_LO:
            return two_lo_limits();
        default:
            return universal_limits();
    }
}

void store_channel() {
    if (satellite_band()) {
        config.sat_channel = current_channel.id;
        config.sat_frequency = current_channel.frequency;
    } else {
        config.ter_channel = current_channel.id;
        config.ter_frequency = current_channel.frequency;
    }
}

uint32_t frequency_step() {
    if (!satellite_band()) return kTerrestrialStepHz;
    if (config.sat_freq_display == SAT_DISPLAY_REAL) return kSatStepRealKhz;
    if (config.sat_freq_display == SAT_DISPLAY_IF) return kSatStepIfKhz;
    return kSatStepOtherKhz;
}

// Crossing 11.7 GHz in the real-frequency display moves the channel into the other Ku band and keeps
// its polarisation: 0 V and 1 H of the low band are 2 V and 3 H of the high band.
void follow_ku_band() {
    if (!satellite_band() || !display_real()) return;
    current_channel.polarisation = ku_band_class(current_channel.polarisation, current_channel.frequency);
}

void step_frequency(int n) {
    const int64_t moved = int64_t{current_channel.frequency} + int64_t{n} * frequency_step();
    channel_set_frequency(current_channel, static_cast<uint32_t>(std::clamp<int64_t>(moved, 0, UINT32_MAX)));
    clamp_frequency(n >= 0 ? CLAMP_TO_NEAREST : CLAMP_TO_LOWER);
    follow_ku_band();
    store_channel();
}

// On satellite with a polarisation filter, a step that lands on a channel of another class steps on
// by n while that still moves; when none of the class is found, the step goes back to where it
// started.
void step_channel(int n) {
    if (!satellite_band()) {
        channel_set_current(channel_ter_index + n);
        store_channel();
        return;
    }
    auto other_class = [] {
        return config.pol_filter != POL_FILTER_ALL && channel_class() != config.pol_filter;
    };
    const int start = channel_sat_index;
    int before = start;
    channel_set_current(start + n);
    while (other_class() && channel_sat_index != before) {
        before = channel_sat_index;
        channel_set_current(channel_sat_index + n);
    }
    if (other_class()) channel_set_current(start);
    store_channel();
}

// What was measured on the channel before the step is gone. The link margin goes with the MER: the
// demodulator cycle sets neither while it searches, and an unlocked channel shows both, which must
// not be the last channel's.
void reset_live_values() {
    channel_live_clear(current_channel, CHANNEL_CLEAR_TUNING);
}

channel_record* step(int n) {
    // The live values go first: a measurement thread that copies the record between the two steps
    // then holds the old frequency, and its results are not taken for the new channel.
    reset_live_values();
    if (frequency_mode())
        step_frequency(n);
    else
        step_channel(n);
    screen_tuning_changed(gui_context.focus);
    gui_object_mark_dirty(gui_context.focus);
    return &current_channel;
}

}  // namespace

band_limits frequency_limits() {
    return satellite_band() ? satellite_limits() : kTerrestrialLimits;
}

void clamp_frequency(int how) {
    const band_limits limits = frequency_limits();
    uint32_t& f = current_channel.frequency;
    const bool below = f<limits.lower, above = f> limits.upper;
    switch (how) {
        case CLAMP_TO_LOWER:
            if (below || above) f = limits.lower;
            break;
        case CLAMP_TO_UPPER:
            if (below || above) f = limits.upper;
            break;
        case CLAMP_TO_NEAREST:
            if (below) f = limits.lower;
            if (above) f = limits.upper;
            break;
        default:
            break;
    }
}

channel_record* frequency_step_up(int n) {
    return step(n);
}

channel_record* frequency_step_down(int n) {
    return step(-n);
}

uint32_t tuning_frequency(const channel_record& channel) {
    return channel_frequency(&channel);
}
