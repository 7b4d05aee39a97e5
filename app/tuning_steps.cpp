// tuning_steps: the band limits and the channel and frequency steps.
#include "app/tuning_steps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "app/graph_screens.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/lnb_frequency.h"
#include "gui/gui.h"
#include "records/plan_store.h"

namespace {

constexpr int32_t kBandSatellite = 1;
constexpr int32_t kModeFrequency = 1;
constexpr int32_t kFilterAll = 4;

// The LNB types of "Sat. LNB".
constexpr int32_t kLnbCBand = 1, kLnbOther = 2, kLnbTwoLo = 3, kLnbSBand = 4;
constexpr int32_t kLnbCBandAlias = 5;  // read as C Band by the limits

// Frequency steps: terrestrial Hz, satellite kHz by the satellite frequency display.
constexpr uint32_t kTerrestrialStepHz = 50000;
constexpr uint32_t kSatStepRealKhz = 1000;
constexpr uint32_t kSatStepIfKhz = 100;
constexpr uint32_t kSatStepOtherKhz = 50000;
constexpr uint32_t kKuHighBandKhz = 11700000;

uint32_t (*g_frequency_hz)(const channel_record&) = nullptr;

bool satellite_band() {
    return config.band == kBandSatellite;
}
int channel_class() {
    return static_cast<int>(current_channel.polarisation);
}
bool high_band_class() {
    return channel_class() == 2 || channel_class() == 3;
}
bool display_real() {
    return config.sat_freq_display == 1;
}
bool frequency_mode() {
    return config.mode == kModeFrequency;
}
bool supply_is(std::initializer_list<int32_t> choices) {
    for (int32_t c : choices)
        if (config.lnb_sat == c) return true;
    return false;
}

// The satellite limits (kHz) by LNB type, display and supply: the first row that applies.
struct satellite_limit_row {
    bool (*applies)();
    band_limits limits;
};
const satellite_limit_row kTwoLoLimits[] = {
    {[] { return !display_real() && (channel_class() == 0 || channel_class() == 2); }, {9910000, 11160000}},
    {[] { return !display_real(); }, {10700000, 11950000}},
    {[] { return !frequency_mode(); }, {10700000, 11450000}},
    {[] {
         return supply_is({1, 2});
     },
     {10700000, 11110000}},
    {[] { return true; }, {10700000, 11450000}},
};
const satellite_limit_row kUniversalLimits[] = {
    {[] { return !display_real() && high_band_class(); }, {11550000, 12800000}},
    {[] { return !display_real(); }, {10700000, 11950000}},
    {[] { return !frequency_mode(); }, {10700000, 12800000}},
    {[] {
         return supply_is({3, 4});
     },
     {11700000, 12800000}},
    {[] {
         return supply_is({1, 2});
     },
     {10700000, 11700000}},
    {[] { return true; }, {10700000, 12800000}},
};

template <size_t N>
band_limits first_applying(const satellite_limit_row (&rows)[N]) {
    for (const satellite_limit_row& row : rows)
        if (row.applies()) return row.limits;
    return rows[N - 1].limits;
}

band_limits satellite_limits() {
    switch (config.lnb_type) {
        case kLnbOther: {
            const int64_t lo = int64_t{config.user_lo} * 1000;
            const int64_t lower = config.user_lo < 6000 ? lo - 2200000 : lo + 950000;
            const int64_t upper = config.user_lo < 6000 ? lo - 950000 : lo + 2200000;
            return {static_cast<uint32_t>(std::max<int64_t>(lower, 0)),
                    static_cast<uint32_t>(std::max<int64_t>(upper, 0))};
        }
        case kLnbCBand:
        case kLnbCBandAlias:
            return {2950000, 4200000};
        case kLnbSBand:
            return {1420000, 2670000};
        case kLnbTwoLo:
            return first_applying(kTwoLoLimits);
        default:
            return first_applying(kUniversalLimits);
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
    if (config.sat_freq_display == 1) return kSatStepRealKhz;
    if (config.sat_freq_display == 0) return kSatStepIfKhz;
    return kSatStepOtherKhz;
}

// Crossing 11.7 GHz in the real-frequency display moves the channel into the other Ku band and
// keeps its polarisation (0 V and 1 H low, 2 V and 3 H high).
void follow_ku_band() {
    if (!satellite_band() || !display_real()) return;
    const uint32_t f = current_channel.frequency;
    if (f > kKuHighBandKhz && (channel_class() == 0 || channel_class() == 1))
        current_channel.polarisation += 2;
    if (f < kKuHighBandKhz && high_band_class()) current_channel.polarisation -= 2;
}

void step_frequency(int n) {
    const int64_t moved = int64_t{current_channel.frequency} + int64_t{n} * frequency_step();
    if (moved < 0) {
        current_channel.frequency = 0;
        clamp_frequency(CLAMP_TO_LOWER);
    } else {
        current_channel.frequency = static_cast<uint32_t>(std::min<int64_t>(moved, UINT32_MAX));
        clamp_frequency(n >= 0 ? CLAMP_TO_NEAREST : CLAMP_TO_LOWER);
    }
    follow_ku_band();
    store_channel();
}

// On satellite with a polarisation filter, a step that lands on a channel of another class steps
// on by n; when that still finds none, the step goes back to where it started.
void step_channel(int n) {
    if (!satellite_band()) {
        channel_set_current(channel_ter_index + n);
        store_channel();
        return;
    }
    const int start = channel_sat_index;
    auto other_class = [] {
        return config.pol_filter != kFilterAll &&
               static_cast<int>(current_channel.polarisation) != config.pol_filter;
    };
    int previous = start;
    channel_set_current(start + n);
    while (other_class() && channel_sat_index != previous) {
        previous = channel_sat_index;
        channel_set_current(channel_sat_index + n);
    }
    if (other_class()) channel_set_current(start);
    store_channel();
}

// The live values of the current channel start again after a tuning change. The link margin goes
// with the MER: the demodulator cycle sets neither while it searches, and an unlocked channel shows
// both, which must not be the last channel's.
void reset_live_values() {
    current_channel.packets_a = 0;
    current_channel.packets_b = 0;
    current_channel.errored_packets = 0;
    current_channel.network_name[0] = '\0';
    current_channel.orbital_position = kOrbitalUnknown;
    current_channel.lock = 0;
    current_channel.mer = 0;
    current_channel.link_margin = 0;
    current_channel.cber = 0;
    current_channel.j83b_ber1 = 0;
    current_channel.j83b_ber2 = 0;
    current_channel.symbol_rate = 0;
    current_channel.constellation = -1;
}

channel_record* step(int n) {
    // The live values go first: a measurement thread that copies the record between the two steps
    // then holds the old frequency, and its results are not taken for the new channel.
    reset_live_values();
    if (frequency_mode())
        step_frequency(n);
    else
        step_channel(n);
    // The focused screen forgets what it showed of the channel before.
    graph_screen_tuning_changed(gui_context.focus);
    gui_object_mark_dirty(gui_context.focus);
    return &current_channel;
}

}  // namespace

band_limits frequency_limits() {
    if (!satellite_band()) return {50000000, 880000000};
    return satellite_limits();
}

void clamp_frequency(int how) {
    const band_limits limits = frequency_limits();
    uint32_t& f = current_channel.frequency;
    const bool below = f<limits.lower, above = f> limits.upper;
    if (how == CLAMP_TO_LOWER && (below || above)) f = limits.lower;
    if (how == CLAMP_TO_UPPER && (below || above)) f = limits.upper;
    if (how == CLAMP_TO_NEAREST && below) f = limits.lower;
    if (how == CLAMP_TO_NEAREST && above) f = limits.upper;
}

channel_record* frequency_step_up(int n) {
    return step(n);
}

channel_record* frequency_step_down(int n) {
    return step(-n);
}

void tuning_set_frequency_source(uint32_t (*frequency_hz)(const channel_record& channel)) {
    g_frequency_hz = frequency_hz;
}

uint32_t tuning_frequency(const channel_record& channel) {
    if (g_frequency_hz) return g_frequency_hz(channel);
    return lnb_freq_to_if(&channel, channel.frequency);
}
