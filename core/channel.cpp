// channel: the program-wide channel record instances.
#include "core/channel.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

channel_record current_channel;
channel_record last_sat_channel;
channel_record last_ter_channel;

namespace {

struct instances_at_start {
    instances_at_start() { channel_instances_reset(); }
} const g_start;

constexpr int32_t kResetGuardDurationUs = 156;

template <auto Field, auto Value>
void set_to(channel_record& c) {
    if constexpr (std::is_array_v<std::remove_reference_t<decltype(c.*Field)>>)
        std::fill(std::begin(c.*Field), std::end(c.*Field), Value);
    else
        c.*Field = Value;
}
template <auto Field>
void copy_of(channel_record& to, const channel_record& from) {
    if constexpr (std::is_array_v<std::remove_reference_t<decltype(to.*Field)>>)
        std::copy(std::begin(from.*Field), std::end(from.*Field), std::begin(to.*Field));
    else
        to.*Field = from.*Field;
}
void empty_network_name(channel_record& c) {
    c.network_name[0] = '\0';
}
void default_agc_index(channel_record& c) {
    c.agc_index = channel_reset_agc_index(c.satellite);
}

using clear_fn = void (*)(channel_record&);
using copy_fn = void (*)(channel_record&, const channel_record&);

// One live field: the clears that set it (with the value they set) and its copy when it is a result
// of the demodulator cycle. A field that two clears set to different values has a row for each.
struct live_field {
    unsigned clears;
    clear_fn clear;
    copy_fn copy;
};

constexpr unsigned kTuning = CHANNEL_CLEAR_TUNING, kMeasure = CHANNEL_CLEAR_MEASURE,
                   kPlan = CHANNEL_CLEAR_PLAN, kUnmeasuredLevels = CHANNEL_CLEAR_UNMEASURED_LEVELS,
                   kUnmeasuredDemodulator = CHANNEL_CLEAR_UNMEASURED_DEMODULATOR;
using R = channel_record;

constexpr live_field kLiveFields[] = {
    // What the spectrum analysis measures.
    {kPlan, set_to<&R::kind, CHANNEL_KIND_UNCLASSIFIED>, nullptr},
    {kPlan, set_to<&R::level, 0>, nullptr},
    {kPlan, set_to<&R::cn, 0>, nullptr},
    {kPlan, set_to<&R::analog_level, 0>, nullptr},
    {kPlan, set_to<&R::analog_cn, 0>, nullptr},
    {kUnmeasuredLevels, set_to<&R::level, kLevelUnmeasured>, nullptr},
    {kUnmeasuredLevels, set_to<&R::cn, kLevelUnmeasured>, nullptr},
    {kUnmeasuredLevels, set_to<&R::analog_level, kLevelUnmeasured>, nullptr},
    {kUnmeasuredLevels, set_to<&R::audio_level, kLevelUnmeasured>, nullptr},
    {kUnmeasuredLevels, set_to<&R::analog_cn, kLevelUnmeasured>, nullptr},
    {kUnmeasuredLevels, set_to<&R::va, kLevelUnmeasured>, nullptr},
    // What the demodulator cycle measures.
    {kMeasure | kUnmeasuredDemodulator, set_to<&R::dvbc_ber, 0>, copy_of<&R::dvbc_ber>},
    {kTuning | kMeasure | kUnmeasuredDemodulator, set_to<&R::cber, 0>, copy_of<&R::cber>},
    {kMeasure | kUnmeasuredDemodulator, set_to<&R::isdbt_cber, 0>, copy_of<&R::isdbt_cber>},
    {kMeasure | kUnmeasuredDemodulator, set_to<&R::vber, 0>, copy_of<&R::vber>},
    {kMeasure | kUnmeasuredDemodulator, set_to<&R::isdbt_vber, 0>, copy_of<&R::isdbt_vber>},
    {kMeasure | kUnmeasuredDemodulator, set_to<&R::ldpc_ber, 0>, copy_of<&R::ldpc_ber>},
    {kMeasure | kUnmeasuredDemodulator, set_to<&R::bch_ber, 0>, copy_of<&R::bch_ber>},
    {kTuning | kMeasure | kUnmeasuredDemodulator, set_to<&R::j83b_ber1, 0>, copy_of<&R::j83b_ber1>},
    {kTuning | kMeasure | kUnmeasuredDemodulator, set_to<&R::j83b_ber2, 0>, copy_of<&R::j83b_ber2>},
    {kTuning | kMeasure | kPlan | kUnmeasuredDemodulator, set_to<&R::mer, 0>, copy_of<&R::mer>},
    {kTuning | kMeasure | kUnmeasuredDemodulator, set_to<&R::link_margin, 0>, copy_of<&R::link_margin>},
    {kTuning | kUnmeasuredDemodulator, set_to<&R::symbol_rate, 0>, copy_of<&R::symbol_rate>},
    {kPlan, set_to<&R::symbol_rate, -1>, nullptr},
    {kTuning | kMeasure | kPlan | kUnmeasuredDemodulator, set_to<&R::lock, 0u>, nullptr},
    {kTuning | kPlan | kUnmeasuredDemodulator, set_to<&R::constellation, CONSTELLATION_UNKNOWN>,
     copy_of<&R::constellation>},
    {0, nullptr, copy_of<&R::isdbt_constellation>},
    {0, nullptr, copy_of<&R::code_rate>},
    {0, nullptr, copy_of<&R::isdbt_code_rate>},
    {kUnmeasuredDemodulator, set_to<&R::standard, kStandardNotLocked>, copy_of<&R::standard>},
    {0, nullptr, copy_of<&R::rotated>},
    {kTuning, set_to<&R::packets_a, 0>, nullptr},
    {kTuning | kMeasure | kUnmeasuredDemodulator, set_to<&R::errored_packets, 0>,
     copy_of<&R::errored_packets>},
    {kTuning, set_to<&R::packets_b, 0>, nullptr},
    {kTuning | kMeasure | kUnmeasuredDemodulator, empty_network_name, nullptr},
    {kTuning | kMeasure | kUnmeasuredDemodulator, set_to<&R::orbital_position, kOrbitalUnknown>, nullptr},
    {0, nullptr, copy_of<&R::fft_mode>},
    {0, nullptr, copy_of<&R::guard_interval>},
    {kMeasure, set_to<&R::guard_duration, kResetGuardDurationUs>, copy_of<&R::guard_duration>},
    {0, nullptr, copy_of<&R::cell_id>},
    {0, nullptr, copy_of<&R::frequency_offset>},
    {kMeasure, default_agc_index, nullptr},
};

}  // namespace

void channel_instances_reset() {
    current_channel = channel_record{};
    current_channel.id = 119;
    current_channel.frequency = 786000;
    std::strcpy(current_channel.name, "CH119");
    std::strcpy(current_channel.plan_name, "CCIR");
    current_channel.kind = CHANNEL_KIND_DIGITAL;
    current_channel.symbol_rate = -1;
    current_channel.constellation = CONSTELLATION_UNKNOWN;

    last_sat_channel = channel_record{};
    last_sat_channel.frequency = 11000000;
    last_sat_channel.satellite = CHANNEL_SATELLITE;

    last_ter_channel = channel_record{};
    last_ter_channel.frequency = 786000;
}

void channel_copy_levels(channel_record& to, const channel_record& from) {
    to.bandwidth = from.bandwidth;
    to.rf_path = from.rf_path;
    to.level_offset = from.level_offset;
    to.kind = from.kind;
    to.level = from.level;
    to.raw_level = from.raw_level;
    to.cn = from.cn;
    to.noise_level = from.noise_level;
    to.echoes = from.echoes;
    to.analog_level = from.analog_level;
    to.raw_analog_level = from.raw_analog_level;
    to.audio_level = from.audio_level;
    to.analog_cn = from.analog_cn;
    to.va = from.va;
    to.spectrum_word = from.spectrum_word;
    to.audio_offset = from.audio_offset;
}

bool channel_same_tuning(const channel_record& a, const channel_record& b) {
    return a.frequency == b.frequency && a.satellite == b.satellite && a.polarisation == b.polarisation;
}

void channel_mark_unmeasured(channel_record& channel) {
    channel_live_clear(channel, CHANNEL_CLEAR_UNMEASURED_LEVELS);
    channel_live_clear(channel, CHANNEL_CLEAR_UNMEASURED_DEMODULATOR);
}

bool channel_measured(const channel_record& channel) {
    if (channel.lock == 1) return true;
    for (const int32_t value : {channel.level, channel.cn, channel.analog_level, channel.audio_level,
                                channel.analog_cn, channel.va})
        if (value != kLevelUnmeasured) return true;
    return false;
}

channel_record channel_as_scanned(const channel_record& channel) {
    channel_record scanned = channel;
    if (scanned.kind == CHANNEL_KIND_UNCLASSIFIED)
        channel_live_clear(scanned, CHANNEL_CLEAR_UNMEASURED_LEVELS);
    return scanned;
}

void channel_set_frequency(channel_record& channel, uint32_t frequency) {
    if (channel.frequency != frequency) channel_mark_unmeasured(channel);
    channel.frequency = frequency;
}

void channel_copy_demodulator(channel_record& to, const channel_record& from) {
    for (const live_field& field : kLiveFields)
        if (field.copy) field.copy(to, from);
}

void channel_live_clear(channel_record& channel, channel_clear_kind clear) {
    for (const live_field& field : kLiveFields)
        if (field.clears & clear) field.clear(channel);
}
